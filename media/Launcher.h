// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a file with the desktop's default application for its type, or a URI with the
// default handler of its scheme.
#include <string>

// Starts the application without waiting for it; false when none is associated or the
// start fails. The path never goes through a shell.
bool LaunchFile(const std::string& path);

// Starts the default handler of the URI's scheme (geo:, for a map application) with the URI,
// without waiting for it; false when the text has no scheme, none is associated or the start
// fails. The URI never goes through a shell.
bool LaunchUri(const std::string& uri);
