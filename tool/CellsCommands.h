// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ormelin-tool's commands on the offline cell database:
//   cells load FILE [--db FILE]   loads a cell database CSV (plain or gzip)
//   where MCC-MNC-LAC-CID [--db FILE] [--json]
//                                 the cell's position and range, or "unknown"
// Without --db the database is kCellDatabaseFileName in the per-user data folder.

// `ormelin-tool cells load ...` (argv[1] is "cells", argv[2] "load"). Exit status: 0 loaded,
// 1 the file was refused or the database could not be written (the old one is kept), 2 usage,
// 130 interrupted (SIGINT; 143 for SIGTERM), the old database kept.
int CellsLoadCommand(int argc, char** argv);

// `ormelin-tool where ...`. Exit status: 0 the position or "unknown" was printed, 1 no usable
// database or not a cell id, 2 usage.
int WhereCommand(int argc, char** argv);
