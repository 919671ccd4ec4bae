// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cues: short WAV sounds played synchronously.
#include <functional>
#include <string>

// Plays SoundsDir() + name and returns when the sound has ended. Without a sound server,
// or for a file that cannot be played, gives the default beep and returns at once.
void PlayCue(const std::string& name);

// The same for a full path; true when the sound was played to its end, false when the
// default sound was given instead.
bool PlayCueFile(const std::string& path);

// Replaces the default sound (the desktop's beep); an empty function restores it.
void SetDefaultSound(std::function<void()> sound);
