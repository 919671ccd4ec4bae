// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SyncMerge.h"

#include "files/AtomicFile.h"
#include "files/Io.h"
#include "files/UserFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 64 × 2^20 bytes, the one size limit that both ReadCopy and StoreTextProblem apply to a copy.
constexpr size_t kMaxStoreBytes = size_t(64) << 20;
constexpr const char* kSyncFolder = ".ormelin-sync";
constexpr const char* kMergedFolder = "merged";

// Only ASCII A to Z are lowered, so keys and section names compare without case while every other
// byte stays as it is.
std::string Folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// The keys of `section` in `ini` as name -> value, the first of duplicates winning, with their
// spelling and order kept in `order` (folded names already there are not added again).
using Values = std::map<std::string, std::string>; // folded key -> value
Values ReadSection(const TIniFile* ini, const std::string& section, std::vector<std::string>* order)
{
    Values values;
    if (ini == nullptr)
        return values;
    std::vector<std::string> keys;
    ini->ListKeys(section, keys);
    for (const std::string& key : keys) {
        if (key.empty())
            continue;
        const std::string folded = Folded(key);
        if (values.count(folded) != 0)
            continue;
        values.emplace(folded, ini->ReadText(section, key, ""));
        // MergeCell reads ours, theirs and base in that order into one shared `order`, so this
        // scan keeps the spelling seen first across all three.
        if (order != nullptr && std::none_of(order->begin(), order->end(), [&](const std::string& k) {
                return Folded(k) == folded;
            }))
            order->push_back(key);
    }
    return values;
}

// An empty value counts as absent, so a missing key and a key written as "" (how a merge records a
// removal) compare equal in the three-way step.
std::optional<std::string> Find(const Values& values, const std::string& key)
{
    auto it = values.find(Folded(key));
    if (it == values.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Both texts of a note changed on both devices, ours first; a text that already carries theirs
// stays as it is.
std::string JoinNotes(const std::string& ours, const std::string& theirs)
{
    // With ours "Bench" and theirs "Tree" the result is "Bench [other device: Tree]"; merging the
    // same theirs again finds that tail and returns ours unchanged.
    const std::string tail = std::string(kOtherDeviceOpen) + theirs + std::string(kOtherDeviceClose);
    if (ours == theirs || EndsWith(ours, tail))
        return ours;
    return ours + tail;
}

// o0 is a snapshot of ours taken before any write, so the three-way step below compares against
// our text as it was, not as the photo step left it.
void MergeCell(const TIniFile* base, TIniFile& ours, const TIniFile& theirs, const std::string& cell)
{
    std::vector<std::string> order;
    const Values o0 = ReadSection(&ours, cell, &order);
    const Values t = ReadSection(&theirs, cell, &order);
    // Base is read last, so keys that only the base still has also enter `order` and can be merged
    // as removals.
    const Values b = ReadSection(base, cell, &order);

    // Photo entries first: an entry is never lost, clashing keys are renumbered.
    std::set<std::string> restored; // folded keys whose entry (and note) come from theirs
    std::set<std::string> moved; // folded keys whose entry on their side went elsewhere
    for (const std::string& key : order) {
        if (ClassifyKey(key) != KeyKind::Photo)
            continue;
        const std::optional<std::string> theirsPath = Find(t, key);
        if (!theirsPath)
            continue; // only ours has it, or neither: ours stays as it is
        // Read from ours itself, not from o0, so a key written by an earlier pass of this loop is
        // seen as taken.
        const std::string oursPath = ours.ReadText(cell, key, "");
        if (oursPath == *theirsPath)
            continue;
        // When LookupPhotoKey finds theirs' path already recorded under some key of our cell, the
        // photo is not added a second time.
        const bool haveIt = LookupPhotoKey(ours, cell, *theirsPath).has_value();
        // The base is not consulted for photo entries, so an entry removed on one side comes back
        // under the same key.
        if (oursPath.empty() && !haveIt) {
            ours.WriteText(cell, key, *theirsPath); // removed on our side only: the photo stays
            restored.insert(Folded(key));
            continue;
        }
        // Another photo of ours sits at this key, so theirs' note at this key belongs to a
        // different photo and the note step must leave ours alone.
        if (!oursPath.empty())
            moved.insert(Folded(key));
        if (haveIt)
            continue;
        // Theirs' photo is new to us: it goes to the key ClaimPhotoKey gives, and its note is
        // copied from theirs' old key to that key's note.
        const std::optional<std::string> free = ClaimPhotoKey(ours, cell, *theirsPath);
        if (!free)
            continue; // a full cell: ours stays
        ours.WriteText(cell, *free, *theirsPath);
        WriteNote(ours, cell, PhotoNoteKey(*free), ReadNote(theirs, cell, PhotoNoteKey(key)));
    }

    // Notes and any other key: three-way on the text.
    for (const std::string& key : order) {
        const KeyKind kind = ClassifyKey(key);
        if (kind == KeyKind::Photo || kind == KeyKind::Empty)
            continue;
        if (kind == KeyKind::PhotoNote) {
            // Strips the "t_" that PhotoNoteKey adds, so "t_p1" gives the photo key "p1".
            const std::string photo = Folded(key.substr(2));
            if (moved.count(photo) != 0)
                continue; // ours keeps the note of its own photo at that key
            // The entry came back from theirs, so its note is taken from theirs too, when theirs
            // has a non-empty one.
            if (restored.count(photo) != 0) {
                if (auto note = Find(t, key))
                    ours.WriteText(cell, key, *note);
                continue;
            }
        }
        const std::optional<std::string> ov = Find(o0, key);
        const std::optional<std::string> tv = Find(t, key);
        // Without a base, bv stays absent and the next two branches are skipped, so any difference
        // counts as changed on both sides.
        const std::optional<std::string> bv = base != nullptr ? Find(b, key) : std::nullopt;
        if (ov == tv)
            continue;
        std::optional<std::string> result;
        // Base "A", ours "A", theirs "B" gives "B"; with theirs removed instead, the removal wins
        // and "" is written.
        if (base != nullptr && ov == bv) {
            result = tv; // only theirs changed
        } else if (base != nullptr && tv == bv) { // NOLINT(bugprone-branch-clone): ours kept, as below
            result = ov; // only ours changed
        } else if (!ov || !tv) {
            result = ov ? ov : tv; // a removal against a change keeps the text
        } else if (kind == KeyKind::PhotoNote || kind == KeyKind::CellNote) {
            // Two different texts are unescaped, joined and escaped again, so the marker is part
            // of the note's plain text.
            result = EscapeNote(JoinNotes(UnescapeNote(*ov), UnescapeNote(*tv)));
        } else {
            result = ov;
        }
        // Only differences from our snapshot are written; an absent result is written as an empty
        // value, which Find treats as removed.
        if (result != ov)
            ours.WriteText(cell, key, result.value_or(""));
    }
}

// Reads a copy: a regular file of at most kMaxStoreBytes, or why not.
std::optional<std::string> ReadCopy(const std::string& path, std::string& why)
{
    OpenedFile file = OpenRegularFile(path);
    if (!file) {
        why = file.Reason();
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return read(file.Fd.get(), buffer, sizeof buffer); });
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
        // The check follows each append, so reading stops at most one 64 KiB chunk past the limit
        // instead of loading the whole file.
        if (text.size() > kMaxStoreBytes) {
            why = "larger than 64 MiB";
            return std::nullopt;
        }
    }
    return text;
}

// A 64-bit FNV-1a of the bytes, as 16 hex digits: how a device remembers the copies it merged.
std::string Fingerprint(std::string_view bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    // %016llx zero-pads to exactly 16 hex digits; `out` holds them plus the terminating zero.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// Moves `name` from `folder` into folder + "merged/", numbering the name when it is taken there.
bool MoveAside(const std::string& folder, const std::string& name)
{
    // `folder` ends in '/', so `into` is its merged subfolder; an existing one is reused.
    const std::string into = folder + kMergedFolder;
    if (mkdir(into.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Tries name, then name.2, name.3 up to name.999; RENAME_NOREPLACE makes a taken target fail
    // with EEXIST instead of being overwritten.
    for (int n = 1; n < 1000; ++n) {
        std::string target = into + "/" + name;
        if (n > 1)
            target += "." + std::to_string(n);
        if (renameat2(AT_FDCWD, (folder + name).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // Any other error ends the attempt with errno still set, which MergeConflictCopies puts
        // into its report.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void WriteIgnoreOnce(const std::string& folder)
{
    // The cell database (places/CellDatabase.h names it) is per device, as is the merge state.
    const std::string text
        = std::string("// Kept by each device on its own: Ormelin's merge state and its cell database.\n")
        + kSyncFolder + "\ncell-positions.sqlite*\n";
    // O_EXCL leaves an existing .stignore untouched and O_NOFOLLOW refuses a symbolic link at that
    // name; a failed write is ignored.
    const UniqueFd fd(
        open((folder + ".stignore").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd)
        (void)WriteAll(fd.get(), text.data(), text.size());
}

} // namespace

bool IsConflictCopyName(std::string_view name)
{
    constexpr std::string_view head = "settings.sync-conflict-";
    constexpr std::string_view tail = ".ini";
    // The shortest name is the head, 8 digits, '-', 6 digits, '-', one id character and ".ini": 23
    // + 17 + 4 = 44 characters.
    if (name.size() < head.size() + 8 + 1 + 6 + 1 + 1 + tail.size() || name.substr(0, head.size()) != head
        || !EndsWith(name, tail))
        return false;
    std::string_view rest = name.substr(head.size(), name.size() - head.size() - tail.size());
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Positions 0 to 7 and 9 to 14 must be digits and 8 and 15 dashes; the device id starts at 16.
    if (rest.size() < 17 || !digits(rest.substr(0, 8)) || rest[8] != '-' || !digits(rest.substr(9, 6))
        || rest[15] != '-')
        return false;
    // The id must be 1 to 64 capitals or digits, so a lower-case letter or any other character
    // rejects the name.
    const std::string_view device = rest.substr(16);
    return !device.empty() && device.size() <= 64 && std::all_of(device.begin(), device.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string StoreTextProblem(std::string_view text)
{
    if (text.size() > kMaxStoreBytes)
        return "larger than 64 MiB";
    if (text.find('\0') != std::string_view::npos)
        return "holds a zero byte: not a text file";
    // A UTF-8 byte order mark at the start is skipped before the first line is examined.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size()) {
        // CR and LF both end a line, so a CRLF ending yields an empty line that counts as blank.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Bytes up to 0x20 are dropped from the front, so an indented section header still counts.
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
            line.remove_prefix(1);
        // The first section header ends the check and nothing after it is examined; a text of only
        // blank or ';' lines also passes.
        if (!line.empty() && line.front() == '[')
            return {};
        if (!line.empty() && line.front() != ';')
            return "text before the first section: not a store";
        start = end + 1;
    }
    return {};
}

void MergeStores(const TIniFile* base, TIniFile& ours, const TIniFile& theirs)
{
    IniBatch batch(ours); // saved by the caller's batch, or never
    std::vector<std::string> sections;
    ours.ListSections(sections);
    std::vector<std::string> theirSections;
    theirs.ListSections(theirSections);
    std::set<std::string> seen;
    std::vector<std::string> all;
    // Ours' sections come first, then theirs', each kept once whatever its case; empty names and
    // names starting with ';' are left out, and sections that only the base has are not visited.
    for (const auto* list : { &sections, &theirSections }) {
        for (const std::string& s : *list) {
            if (!s.empty() && s[0] != ';' && seen.insert(Folded(s)).second)
                all.push_back(s);
        }
    }
    for (const std::string& section : all) {
        // kSettingsSection is lower case, so every spelling of the settings section is skipped.
        if (Folded(section) == kSettingsSection)
            continue; // each device keeps its own settings
        MergeCell(base, ours, theirs, section);
    }
}

SyncMergeReport MergeConflictCopies(const std::string& storeFolder)
{
    SyncMergeReport report;
    const std::string folder = CanonicalFolder(storeFolder);
    std::vector<std::string> copies;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsConflictCopyName(entry->d_name))
                copies.emplace_back(entry->d_name);
        }
        closedir(dir);
    } else {
        report.Error = folder + ": " + std::strerror(errno);
        return report;
    }
    // Written even when there are no copies, so a folder gets its .stignore on the first run.
    WriteIgnoreOnce(folder);
    if (copies.empty())
        return report;
    // Sorting by name makes the merge order the same on every run, whatever order readdir returns.
    std::sort(copies.begin(), copies.end());

    const std::string syncFolder = folder + kSyncFolder + "/";
    const std::string basePath = syncFolder + "base.ini";
    const std::string mergedList = syncFolder + "merged";
    try {
        std::unique_ptr<TIniFile> base;
        if (IsRegularFile(basePath))
            base = std::make_unique<TIniFile>(basePath);
        std::string why;
        // The fingerprints of copies already merged, one per line; a missing or unreadable list
        // means none are known.
        std::string known = ReadCopy(mergedList, why).value_or("");

        // Opening settings.ini or base.ini can throw IniError, which ends the run with Error set
        // and nothing moved.
        TIniFile ours(folder + "settings.ini");
        IniBatch batch(ours);
        std::vector<std::string> done;
        std::string fingerprints;
        for (const std::string& name : copies) {
            const std::optional<std::string> text = ReadCopy(folder + name, why);
            if (!text) {
                report.Rejected.push_back(name + ": " + why);
                continue;
            }
            const std::string problem = StoreTextProblem(*text);
            if (!problem.empty()) {
                report.Rejected.push_back(name + ": " + problem);
                continue;
            }
            const std::string print = Fingerprint(*text);
            // A listed copy (merged before, but not moved) is not merged again, yet it is still
            // moved aside with the others.
            if (known.find(print + "\n") == std::string::npos) {
                // Built from the bytes just read and fingerprinted, so the merged text is exactly
                // the one recorded.
                const TIniFile theirs(folder + name, *text);
                MergeStores(base.get(), ours, theirs);
                fingerprints += print + "\n";
            }
            done.push_back(name);
        }
        // settings.ini is saved once here, after every copy is merged and before the base is
        // written.
        batch.Commit();

        if (mkdir(syncFolder.c_str(), 0700) != 0 && errno != EEXIST) {
            report.Error = syncFolder + ": " + std::strerror(errno);
            return report;
        }
        const AtomicFileOptions options { LinkRule::Refuse, 0600, Durability::Synced };
        if (!done.empty()) {
            // The merged state becomes the base for the next conflict, and the list gains this
            // run's fingerprints.
            FileResult saved = ReplaceFileWith(basePath, ours.SavedText(), options);
            if (saved)
                saved = ReplaceFileWith(mergedList, known + fingerprints, options);
            // On failure nothing is moved, so the copies stay where they are and the next run
            // handles them again.
            if (!saved) {
                report.Error = syncFolder + ": " + saved.Reason;
                return report;
            }
        }
        // A copy is moved only after both saves; a failed move is reported as rejected though its
        // content is already merged.
        for (const std::string& name : done) {
            if (MoveAside(folder, name))
                report.Merged.push_back(name);
            else
                report.Rejected.push_back(
                    name + ": merged, but could not be moved into merged/: " + std::strerror(errno));
        }
    } catch (const IniError& e) {
        report.Error = e.what();
    }
    return report;
}
