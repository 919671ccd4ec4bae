#pragma once
// Where ormelin-tool finds the program's own store when no --store is given, by the rule the
// program itself follows, without Qt.
#include <string>

// The folder of settings.ini, with a trailing '/', for an executable in `exeDir` (with a
// trailing '/'):
//  - `exeDir` itself when it is writable and either holds a settings.ini or is not an installed
//    copy's bin/ (an installed copy has ../share/ormelin/ beside it): the build tree and a
//    portable copy keep their store beside the executables;
//  - else the per-user data folder: $XDG_DATA_HOME/ormelin/ when XDG_DATA_HOME is an absolute
//    path, else $HOME/.local/share/ormelin/.
std::string DefaultDataDir(const std::string& exeDir);

// The per-user data folder above, with a trailing '/' (not created here).
std::string UserDataFolder();

// The folder of the running executable, with a trailing '/'.
std::string ExecutableDir();
