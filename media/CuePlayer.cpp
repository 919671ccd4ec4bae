// Placeholder so that the tree builds; replaced by the player.
#include "media/CuePlayer.h"

void PlayCue(const std::string&) { }
