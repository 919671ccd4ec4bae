// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths/AppPaths.h"

#include "files/FileName.h"
#include "places/CellDatabase.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty until OverrideDataDir sets it. While it is set, DataDir, CellDatabasePath and SoundsDir
// build their paths inside it and create nothing. Names are appended to it directly, so it must
// end in '/', which CanonicalFolder provides.
std::string g_override;

// The installed layout: the executable in bin/ and the program's data in ../share/ormelin/.
QString InstalledDataDir()
{
    // cleanPath folds the "bin/.." step. An executable in /opt/x/bin gives /opt/x/share/ormelin.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/ormelin");
}

std::string WithSlash(const QString& folder)
{
    // An empty folder string becomes "/" rather than an empty path.
    return CanonicalFolder(folder.isEmpty() ? "/" : folder.toStdString());
}
} // namespace

std::string AppDir()
{
    return WithSlash(QCoreApplication::applicationDirPath());
}

std::string DataDir()
{
    if (!g_override.empty())
        return g_override;
    // DataFolderOf picks either the executable's folder or another one. Only that other folder is
    // created; the executable's folder is used as it is.
    const std::string app = AppDir();
    std::string folder = DataFolderOf(app);
    if (folder != app)
        MakeUserDataFolder(folder);
    return folder;
}

std::string UserDataDir()
{
    std::string folder = UserDataFolder();
    MakeUserDataFolder(folder);
    return folder;
}

std::string CellDatabasePath(bool createFolder)
{
    if (!g_override.empty())
        return g_override + kCellDatabaseFileName;
    // Without createFolder, UserDataFolder only names the folder, so a lookup on a fresh account
    // leaves the disk untouched.
    return (createFolder ? UserDataDir() : UserDataFolder()) + kCellDatabaseFileName;
}

std::string StorePath()
{
    return DataDir() + std::string(kStoreFileName);
}

Store ProgramStore()
{
    return Store(DataDir());
}

std::string SoundsDir()
{
    // The override's sounds/ wins only when it exists as a folder; otherwise the usual search goes
    // on.
    if (!g_override.empty() && QFileInfo(QString::fromStdString(g_override + "sounds")).isDir())
        return g_override + "sounds/";
    const QString app = QCoreApplication::applicationDirPath() + "/sounds";
    if (QFileInfo(app).isDir())
        return WithSlash(app);
    const QString installed = InstalledDataDir() + "/sounds";
    if (QFileInfo(installed).isDir())
        return WithSlash(installed);
    const QString shared
        = QStandardPaths::locate(QStandardPaths::AppDataLocation, "sounds", QStandardPaths::LocateDirectory);
    // When no candidate exists, the build-tree path is returned anyway, so callers still get a
    // path ending in '/'.
    return shared.isEmpty() ? WithSlash(app) : WithSlash(shared);
}

std::string TranslationsDir()
{
    const QString app = QCoreApplication::applicationDirPath() + "/translations";
    if (QFileInfo(app).isDir())
        return WithSlash(app);
    // The installed path is returned without checking that it exists.
    return WithSlash(InstalledDataDir() + "/translations");
}

void OverrideDataDir(const std::string& folder)
{
    g_override = CanonicalFolder(folder);
}
