// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths/Reminders.h"

#include "paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// ormelin-tool beside the program (the build tree, an installed copy), else by the PATH.
QString ToolPath()
{
    const QString beside = QString::fromStdString(AppDir()) + "ormelin-tool";
    // The bare name is left to a PATH lookup, both in the Exec line below and by startDetached.
    return QFileInfo(beside).isExecutable() ? beside : QString("ormelin-tool");
}

} // namespace

QString RemindersEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + "/autostart/org.ormelin.Ormelin.Reminders.desktop";
}

bool RemindersOn()
{
    return QFileInfo::exists(RemindersEntryPath());
}

QString SetReminders(bool on)
{
    const QString path = RemindersEntryPath();
    if (!on) {
        // Removing an entry that is not there counts as success. Only a failed removal of an
        // existing entry is reported.
        if (QFile::exists(path) && !QFile::remove(path))
            return path + ": could not be removed";
        return {};
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QFileInfo(path).absolutePath() + ": could not be made";
    QString exec = ToolPath();
    // Exec splits its arguments at blanks, so without the quotes a path with a space would become
    // two words.
    if (exec.contains(' '))
        exec = '"' + exec + '"';
    // Passed only to the watcher started now, as --store. The autostart line itself names no
    // store.
    const QString store = QString::fromStdString(DataDir());
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves the old entry, or none, in place.
    QSaveFile entry(path);
    if (!entry.open(QIODevice::WriteOnly))
        return path + ": " + entry.errorString();
    QString text = "[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Ormelin reminders\n"
                   "Comment=Tells you the note of a place when you arrive there\n"
                   "Exec="
        + exec
        + " watch --autostart\n"
          "Icon=org.ormelin.Ormelin\n"
          "Terminal=false\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n";
    entry.write(text.toUtf8());
    if (!entry.commit())
        return path + ": " + entry.errorString();
    // Now, too, not only from the next session on. A second watcher of the same store leaves.
    QProcess::startDetached(ToolPath(), { "watch", "--autostart", "--store", store });
    // The result depends only on the entry being committed; whether the watcher started now does
    // not change it.
    return {};
}
