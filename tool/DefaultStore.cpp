#include "tool/DefaultStore.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    if (base.back() != '/')
        base += '/';
    return base + "ormelin/";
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
    if (::access((exeDir + "settings.ini").c_str(), F_OK) == 0 || !IsFolder(exeDir + "../share/ormelin"))
        return exeDir;
    return UserDataFolder();
}
