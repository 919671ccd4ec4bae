// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StoreSync.h"

#include "store/SyncMerge.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <cstdio>

// The watcher is made only when the folder exists at construction; without it, merges happen only
// when MergeNow is called.
StoreSync::StoreSync(const std::string& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
    // Each folder change restarts this 500 ms single-shot timer, so a burst merges once: changes
    // at 0, 200 and 400 ms merge at 900 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(500);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // Merged is emitted only for these timed merges that merged a copy.
        if (MergeNow())
            emit Merged();
    });
    if (QDir(QString::fromStdString(folder)).exists()) {
        m_watcher = new QFileSystemWatcher(this);
        m_watcher->addPath(QString::fromStdString(folder));
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    }
}

bool StoreSync::MergeNow()
{
    const SyncMergeReport report = MergeConflictCopies(m_folder);
    QStringList problems;
    // Each rejected line and the error become one line each, printed to stderr and sent joined as
    // a single Problem.
    for (const std::string& line : report.Rejected)
        problems << tr("Not merged: %1").arg(QString::fromStdString(line));
    if (!report.Error.empty())
        problems << tr("The store could not be merged: %1").arg(QString::fromStdString(report.Error));
    for (const QString& line : problems)
        std::fprintf(stderr, "ormelin: %s\n", line.toLocal8Bit().constData());
    if (!problems.isEmpty())
        emit Problem(problems.join('\n'));
    // Problems do not count: the result is true only when a copy was merged.
    return !report.Merged.empty();
}
