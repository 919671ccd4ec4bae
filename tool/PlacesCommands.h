// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ormelin-tool's places and reminders: `places` (list, learn, add, remove, note) and `watch`.
// Each returns the tool's exit status; argv[1] is the command's name.
int PlacesCommand(int argc, char** argv);
int WatchCommand(int argc, char** argv);
