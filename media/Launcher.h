#pragma once
// Opens a file with the desktop's default application for its type.
#include <string>

// Starts the application without waiting for it; false when none is associated or the
// start fails. The path never goes through a shell.
bool LaunchFile(const std::string& path);
