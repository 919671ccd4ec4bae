#pragma once
// Cues: short WAV sounds played synchronously.
#include <string>

// Plays SoundsDir() + name and returns when the sound has ended. Without a sound server,
// or for a file that cannot be played, gives the default beep and returns at once.
void PlayCue(const std::string& name);
