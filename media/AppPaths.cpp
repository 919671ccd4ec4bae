/*
 * Finds the folders the program uses: the data folder that holds settings.ini and the sounds
 * folder. A folder set by OverrideDataDir takes precedence in DataDir and SoundsDir, so it must be
 * set before they are called, and every returned folder ends in a slash.
 */
#include "media/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty means no override; otherwise it always ends in '/'.
std::string g_override;

std::string WithSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder.toStdString();
}
} // namespace

std::string AppDir() { return WithSlash(QCoreApplication::applicationDirPath()); }

std::string DataDir()
{
    if (!g_override.empty())
        return g_override;
    const QString app = QCoreApplication::applicationDirPath();
    if (QFileInfo(app).isWritable())
        return WithSlash(app);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(user);
    return WithSlash(user);
}

std::string StorePath() { return DataDir() + "settings.ini"; }

std::string SoundsDir()
{
    if (!g_override.empty() && QFileInfo(QString::fromStdString(g_override + "sounds")).isDir())
        return g_override + "sounds/";
    const QString app = QCoreApplication::applicationDirPath() + "/sounds";
    if (QFileInfo(app).isDir())
        return WithSlash(app);
    const QString shared
        = QStandardPaths::locate(QStandardPaths::AppDataLocation, "sounds", QStandardPaths::LocateDirectory);
    // When no sounds folder exists anywhere, the application folder's sounds path is returned
    // anyway.
    return shared.isEmpty() ? WithSlash(app) : WithSlash(shared);
}

void OverrideDataDir(const std::string& folder)
{
    // An empty folder clears the override; "data" becomes "data/".
    g_override = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
