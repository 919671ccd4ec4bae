// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A photo named in the store whose file is missing is a dead entry, dropped when the cell is
// stepped through. In a folder kept in step by a synchroniser (one that holds `.stfolder`), a
// missing file may simply not have arrived yet: there an entry is dropped only once its file has
// been missing for longer than a sync takes (a day), or when the user asks (PruneDeadEntries).
// When each file was first seen missing is kept in the device's own `.ormelin-sync/missing`
// ("<seconds since 1970> <path>" per line).
#include <ctime>
#include <map>
#include <string>

class TIniFile;

inline constexpr time_t kDeadEntryGraceSeconds = 24 * 60 * 60;

class DeadEntryGrace {
public:
    // For the store whose settings.ini is `storePath`; `now` is the time the check counts from.
    explicit DeadEntryGrace(const std::string& storePath, time_t now = time(nullptr));

    // Whether the store's folder is kept in step by a synchroniser.
    bool Active() const { return m_active; }
    // Whether the entry of `photo`, whose file is missing, may go now (always outside a synced
    // folder). Notes the first time it was seen missing.
    bool MayPrune(const std::string& photo);
    // `photo` exists (again), or its entry went: forgets it.
    void Forget(const std::string& photo);
    // Writes what changed (never throws; an unwritable list only means a longer wait).
    void Save();

private:
    std::string m_listPath;
    std::map<std::string, time_t> m_missing;
    time_t m_now;
    bool m_active = false;
    bool m_changed = false;
};

// Drops every photo entry whose file is missing (with its note) from every cell of `ini`, now,
// whatever the grace; returns how many went. Throws IniError when the store cannot be rewritten.
int PruneDeadEntries(TIniFile& ini);
