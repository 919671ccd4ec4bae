// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/DefaultStore.h"

#include "files/FileName.h"
#include "places/CellDatabase.h"
#include "store/Store.h"
#include "tool/Options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True only when `path` exists and is a folder, following symbolic links. Any stat failure gives
// false.
bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so n bytes are copied. When readlink fails or
    // returns nothing, the current folder "./" is used.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, size_t(n));
    // Keeps everything up to and including the last '/'; for example, "/usr/bin/ormelin-tool"
    // gives "/usr/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

std::string StoreFolder(const std::optional<std::string>& option, MissingFolder missing)
{
    if (option) {
        if (!IsFolder(*option)) {
            Complain(*option + ": no such folder");
            return "";
        }
        char real[PATH_MAX];
        // realpath resolves relative parts and links. If it fails, the option is used as given.
        return CanonicalFolder(::realpath(option->c_str(), real) ? std::string(real) : *option);
    }
    std::string folder = DataFolderOf(ExecutableDir());
    if (missing == MissingFolder::Make) {
        if (const Result made = MakeUserDataFolder(folder); !made) {
            Complain(folder + ": " + made.Reason);
            return "";
        }
    }
    return folder;
}

std::string CellDatabasePath(const std::optional<std::string>& option, MissingFolder missing)
{
    if (option)
        return *option;
    const std::string folder = UserDataFolder();
    if (missing == MissingFolder::Make)
        MakeUserDataFolder(folder);
    return folder + kCellDatabaseFileName;
}
