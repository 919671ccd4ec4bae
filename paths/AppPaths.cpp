#include "paths/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {
std::string g_override;

std::string WithSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder.toStdString();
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
    if (QFileInfo(app).isWritable())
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
    const QString shared
        = QStandardPaths::locate(QStandardPaths::AppDataLocation, "sounds", QStandardPaths::LocateDirectory);
    return shared.isEmpty() ? WithSlash(app) : WithSlash(shared);
}

void OverrideDataDir(const std::string& folder)
{
    g_override = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
