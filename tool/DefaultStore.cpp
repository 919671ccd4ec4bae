// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/DefaultStore.h"

#include "files/FileName.h"
#include "places/CellDatabase.h"
#include "tool/Options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `folder` when it is no folder yet. False, with errno set, when it could not be made.
bool MakeUserDataFolder(const std::string& folder)
{
    if (IsFolder(folder))
        return true;
    const std::string parent = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
    for (size_t i = 1; i <= parent.size(); ++i) {
        if (i == parent.size() || parent[i] == '/')
            ::mkdir(parent.substr(0, i).c_str(), 0755);
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return CanonicalFolder(base) + "ormelin/";
}

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string DefaultDataDir(const std::string& exeDir)
{
    if (::access(exeDir.c_str(), W_OK) != 0)
        return UserDataFolder();
    if (::access((exeDir + "settings.ini").c_str(), F_OK) == 0)
        return exeDir;
    return UserDataFolder();
}

std::string StoreFolder(const std::optional<std::string>& option, MissingFolder missing)
{
    if (option) {
        if (!IsFolder(*option)) {
            Complain(*option + ": no such folder");
            return "";
        }
        char real[PATH_MAX];
        return CanonicalFolder(::realpath(option->c_str(), real) ? std::string(real) : *option);
    }
    const std::string folder = DefaultDataDir(ExecutableDir());
    if (missing == MissingFolder::Make && !MakeUserDataFolder(folder)) {
        Complain(folder + ": " + std::strerror(errno));
        return "";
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
