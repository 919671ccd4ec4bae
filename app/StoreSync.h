// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store kept in step with another device by a folder synchroniser: the conflict copies of
// settings.ini it leaves are merged at start-up and whenever the store's folder changes, and
// the window then shows what the store holds.
#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

class StoreSync : public QObject {
    Q_OBJECT
public:
    // Watches `folder` (the folder of settings.ini, ending in '/').
    explicit StoreSync(const std::string& folder, QObject* parent = nullptr);

    // Merges the conflict copies there now. True when any was merged.
    bool MergeNow();

signals:
    // Copies were merged into settings.ini: what is on show may be out of date.
    void Merged();
    // Copies that could not be merged, or why the store could not be saved, one line each.
    void Problem(const QString& text);

private:
    std::string m_folder;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle; // a synchroniser writes several files in a row: merge once they settle
};
