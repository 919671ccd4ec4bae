// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its files.
#include "store/Store.h"

#include <string>

// The executable's folder with a trailing '/'. The data folder's rule itself is the core's
// (DataFolderOf, store/Store.h); this side only knows where the executable and the installed
// files are.
std::string AppDir();
// The folder of settings.ini and the default shoots/ folder, with a trailing '/': AppDir() when
// it is writable and already holds a settings.ini (a portable copy, an older build tree's store),
// else the per-user data folder (UserDataDir), for an installed copy and a build tree alike.
std::string DataDir();
// The per-user data folder (UserDataFolder: honouring XDG_DATA_HOME), with a trailing '/'.
// Created when missing, the folder itself 0700 (its parents as usual); an existing folder keeps
// its mode.
std::string UserDataDir();
// The offline cell database: kCellDatabaseFileName (places/CellDatabase.h) in the per-user data
// folder, or in the folder OverrideDataDir names. The per-user folder is created (as UserDataDir
// does) only when `createFolder` is set: looking a cell up creates nothing.
std::string CellDatabasePath(bool createFolder = false);
// DataDir() + "settings.ini".
std::string StorePath();
// The store in DataDir().
Store ProgramStore();
// The folder of the cue sounds, with a trailing '/': AppDir() + "sounds/" (the build tree),
// else the installed ../share/ormelin/sounds/, else one in the data folders.
std::string SoundsDir();
// The folder of the program's translations (ormelin_<language>.qm), with a trailing '/':
// AppDir() + "translations/" (the build tree), else the installed ../share/ormelin/translations/.
std::string TranslationsDir();
// Tests point the program at a folder of their own (settings.ini and sounds/ inside).
void OverrideDataDir(const std::string& folder);
