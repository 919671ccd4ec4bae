// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths/AppPaths.h"

#include "files/FileName.h"
#include "places/CellDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {
std::string g_override;

// The installed layout: the executable in bin/ and the program's data in ../share/ormelin/.
QString InstalledDataDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/ormelin");
}

std::string WithSlash(const QString& folder)
{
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
    const QString app = QCoreApplication::applicationDirPath();
    if (!QFileInfo(app).isWritable())
        return UserDataDir();
    // A store beside the executable is kept and used (a portable copy, a build tree that already
    // holds one); otherwise every copy, the build tree's too, keeps the user's data in the user's
    // folder, where cleaning a build or replacing the program cannot take it.
    if (QFileInfo::exists(app + "/settings.ini"))
        return WithSlash(app);
    return UserDataDir();
}

std::string UserDataDir()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QFileInfo::exists(user)) {
        // Cells with notes are a diary of where the user has been: a new folder is the user's
        // alone (an existing one keeps its mode). Its parents are made as usual.
        QDir().mkpath(QFileInfo(user).absolutePath());
        ::mkdir(QFile::encodeName(user).constData(), 0700);
    }
    return WithSlash(user);
}

std::string CellDatabasePath(bool createFolder)
{
    if (!g_override.empty())
        return g_override + kCellDatabaseFileName;
    if (createFolder)
        return UserDataDir() + kCellDatabaseFileName;
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        + kCellDatabaseFileName;
}

std::string StorePath()
{
    return DataDir() + "settings.ini";
}

std::string SoundsDir()
{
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
    return shared.isEmpty() ? WithSlash(app) : WithSlash(shared);
}

std::string TranslationsDir()
{
    const QString app = QCoreApplication::applicationDirPath() + "/translations";
    if (QFileInfo(app).isDir())
        return WithSlash(app);
    return WithSlash(InstalledDataDir() + "/translations");
}

void OverrideDataDir(const std::string& folder)
{
    g_override = CanonicalFolder(folder);
}
