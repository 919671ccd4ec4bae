// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where ormelin-tool finds the store and the cell database: the folder --store and the file --db
// name, or the program's own by the rule the program itself follows, without Qt; and the per-user
// data folder it makes.
#include <optional>
#include <string>

// The folder of the running executable, with a trailing '/'.
std::string ExecutableDir();

// Whether StoreFolder and CellDatabasePath make the per-user data folder when it is missing, for
// a command that writes into it: its parents as usual (0755), the folder itself the user's alone
// (0700), since cells with notes are a diary of where the user has been.
enum class MissingFolder { Leave, Make };

// The store's folder, with a trailing '/': the real path of `option` (the value of --store), or
// the program's data folder, DataFolderOf(ExecutableDir()) (store/Store.h), when no --store was
// given. Empty, after a message on stderr,
// when `option` names no folder or the per-user data folder could not be made (a file of its
// name in the way is met when the store is used).
std::string StoreFolder(const std::optional<std::string>& option, MissingFolder missing);

// The cell database: `option` (the value of --db) as given, or kCellDatabaseFileName in the
// per-user data folder. A folder that cannot be made is left to the caller, who meets it when
// it writes the database.
std::string CellDatabasePath(const std::optional<std::string>& option, MissingFolder missing);
