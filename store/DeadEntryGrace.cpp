// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DeadEntryGrace.h"

#include "files/AtomicFile.h"
#include "files/UserFile.h"
#include "store/IniFile.h"
#include "store/StoreKeys.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// Returns the directory part with its trailing slash, or "./" when there is none;
// "a/b/settings.ini" gives "a/b/".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symlink still counts as present.
    struct stat st { };
    return lstat(path.c_str(), &st) == 0;
}

bool IsSettingsSection(std::string_view name)
{
    if (name.size() != kSettingsSection.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Only ASCII capitals are lowered before comparing, so kSettingsSection must be lower-case
        // for any match.
        const char c = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] - 'A' + 'a') : name[i];
        if (c != kSettingsSection[i])
            return false;
    }
    return true;
}

} // namespace

DeadEntryGrace::DeadEntryGrace(const std::string& storePath, time_t now)
    : m_now(now)
{
    const std::string folder = FolderOf(storePath);
    // Outside a folder holding `.stfolder` nothing is loaded, and MayPrune always answers true.
    m_active = Exists(folder + ".stfolder");
    if (!m_active)
        return;
    m_listPath = folder + ".ormelin-sync/missing";
    std::ifstream in(m_listPath);
    std::string line;
    while (std::getline(in, line)) {
        // Each line is split at its first blank only, so a path may itself hold blanks; "12 a
        // b.jpg" gives time 12 and path "a b.jpg".
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0)
            continue;
        char* end = nullptr;
        const long long since = std::strtoll(line.c_str(), &end, 10);
        // Skips the line unless the digits reach exactly up to the blank.
        if (end != line.c_str() + blank)
            continue;
        // On a duplicate path, the first line's time is kept.
        m_missing.emplace(line.substr(blank + 1), time_t(since));
    }
}

bool DeadEntryGrace::MayPrune(const std::string& photo)
{
    if (!m_active)
        return true;
    // The first sighting records m_now and refuses. A later check prunes once the wait reaches the
    // grace: first seen at 0, now 86400 gives 86400, not below the limit, so the entry goes.
    auto [it, added] = m_missing.emplace(photo, m_now);
    if (added) {
        m_changed = true;
        return false;
    }
    if (m_now - it->second < kDeadEntryGraceSeconds)
        return false;
    m_missing.erase(it);
    m_changed = true;
    return true;
}

void DeadEntryGrace::Forget(const std::string& photo)
{
    if (m_missing.erase(photo) != 0)
        m_changed = true;
}

void DeadEntryGrace::Save()
{
    if (!m_active || !m_changed)
        return;
    std::ostringstream out;
    for (const auto& [photo, since] : m_missing)
        out << static_cast<long long>(since) << ' ' << photo << '\n';
    const std::string folder = FolderOf(m_listPath);
    // If the folder cannot be made, m_changed stays set so a later Save retries.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    (void)ReplaceFileWith(
        m_listPath, out.str(), AtomicFileOptions { LinkRule::Refuse, 0600, Durability::Unsynced });
    m_changed = false;
}

int PruneDeadEntries(TIniFile& ini)
{
    int pruned = 0;
    // The batch turns the many RemoveKey saves into one write at Commit.
    IniBatch batch(ini);
    std::vector<std::string> sections;
    ini.ListSections(sections);
    std::vector<std::string> keys;
    for (const std::string& cell : sections) {
        if (IsSettingsSection(cell))
            continue;
        ini.ListKeys(cell, keys);
        for (const std::string& key : keys) {
            if (ClassifyKey(key) != KeyKind::Photo)
                continue;
            const std::string photo = ini.ReadText(cell, key, "");
            // Empty values are kept; relative paths resolve against the working directory.
            if (photo.empty() || Exists(photo))
                continue;
            ini.RemoveKey(cell, key);
            ini.RemoveKey(cell, PhotoNoteKey(key));
            ++pruned;
        }
    }
    batch.Commit();
    return pruned;
}
