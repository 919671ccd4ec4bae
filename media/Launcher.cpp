// Placeholder so that the tree builds; replaced by the launcher.
#include "media/Launcher.h"

bool LaunchFile(const std::string&) { return false; }
