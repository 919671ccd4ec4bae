// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `ormelin-tool export`: the store's places as GPX, GeoJSON or CSV (places/PlaceExport.h).

// Runs `ormelin-tool export ...` with main's arguments (argv[1] is "export"); the tool's exit
// status: 0 done, 1 a file could not be used, 2 usage error.
int ExportCommand(int argc, char** argv);
