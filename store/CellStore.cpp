// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/CellStore.h"

#include "files/NewFile.h"
#include "store/DeadEntryGrace.h"

#include "store/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Numbers of photo keys are 1..kKeyLimit-1; reaching kKeyLimit means full / not found.
constexpr int kKeyLimit = 4000;
// Numbers of photo file names are 1..kNameLimit.
constexpr int kNameLimit = 4000;
constexpr char kEscape = '\\';

// True when `path` names an existing file; a folder does not count. Only an answer that
// says the path is not there counts as missing, so a photo on a folder that cannot be
// looked at just now (no permission, I/O error) is not taken for a dead entry.
bool FileExists(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    return !(errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP);
}

std::string PhotoKey(const std::string& cell, int n)
{
    return cell + "_" + std::to_string(n);
}

} // namespace

std::optional<std::string> ClaimPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path)
{
    for (int n = 1; n < kKeyLimit; ++n) {
        std::string key = PhotoKey(cell, n);
        std::string value = ini.ReadText(cell, key, "");
        if (value.empty() || value == path)
            return key;
    }
    return std::nullopt;
}

std::optional<std::string> PhotoKeyClaims::Claim(
    const TIniFile& ini, const std::string& cell, const std::string& path)
{
    CellSlots& slots = m_cells[cell];
    // Entries written since the last call fill numbers from firstEmpty on: take them in.
    for (; slots.firstEmpty < kKeyLimit; ++slots.firstEmpty) {
        std::string value = ini.ReadText(cell, PhotoKey(cell, slots.firstEmpty), "");
        if (value.empty())
            break;
        slots.before.emplace(std::move(value), slots.firstEmpty);
    }
    if (const auto it = slots.before.find(path); it != slots.before.end())
        return PhotoKey(cell, it->second);
    if (slots.firstEmpty >= kKeyLimit)
        return std::nullopt;
    return PhotoKey(cell, slots.firstEmpty);
}

std::optional<std::string> LookupPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path)
{
    for (int n = 1; n < kKeyLimit; ++n) {
        std::string key = PhotoKey(cell, n);
        if (ini.ReadText(cell, key, "") == path)
            return key;
    }
    return std::nullopt;
}

PhotoReservation ReservePhotoPath(
    const std::string& folder, const std::string& cell, const std::string& extension)
{
    PhotoReservation reservation;
    const std::string base = CanonicalFolder(folder);
    for (int m = 1; m <= kNameLimit; ++m) {
        std::string path = base + PhotoKey(cell, m) + extension;
        // O_EXCL fails on any name that exists, a link included (dangling or not).
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            reservation.Path = std::move(path);
            reservation.File = std::move(fd);
            return reservation;
        }
        if (errno != EEXIST) {
            reservation.Error = errno;
            return reservation;
        }
    }
    return reservation;
}

PhotoFolder::PhotoFolder(const std::string& folder)
    : m_base(CanonicalFolder(folder))
{
    // A folder that cannot be listed lists nothing: each name is then tried as it comes.
    if (DIR* dir = ::opendir(m_base.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            m_taken.emplace(entry->d_name);
        ::closedir(dir);
    }
}

PhotoReservation PhotoFolder::Reserve(const std::string& cell, const std::string& extension)
{
    PhotoReservation reservation;
    int& first = m_first.try_emplace(cell + "/" + extension, 1).first->second;
    for (int m = first; m <= kNameLimit; ++m) {
        std::string name = PhotoKey(cell, m) + extension;
        if (m_taken.count(name))
            continue;
        std::string path = m_base + name;
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) {
            reservation.Error = errno;
            first = m;
            return reservation;
        }
        m_taken.insert(std::move(name));
        if (fd) {
            first = m + 1;
            m_latest = { path, cell + "/" + extension, m };
            reservation.Path = std::move(path);
            reservation.File = std::move(fd);
            return reservation;
        }
    }
    first = kNameLimit + 1;
    return reservation;
}

void PhotoFolder::Discard(PhotoReservation& reservation)
{
    const bool latest = !reservation.Path.empty() && reservation.Path == m_latest.path;
    DiscardReservation(reservation);
    struct stat st;
    if (!latest || ::lstat(m_latest.path.c_str(), &st) == 0)
        return; // still taken (by someone else's file)
    // The number is free again: the next reservation of its cell starts there.
    m_taken.erase(m_latest.path.substr(m_base.size()));
    int& first = m_first[m_latest.prefix];
    first = std::min(first, m_latest.number);
    m_latest = {};
}

void DiscardReservation(PhotoReservation& reservation)
{
    if (!reservation.Path.empty() && reservation.File) {
        struct stat ours { };
        if (::fstat(reservation.File.get(), &ours) == 0)
            RemoveIfSameFile(reservation.Path, ours.st_dev, ours.st_ino);
    }
    reservation.File.reset();
    reservation.Path.clear();
}

int DeletePhotoFile(const std::string& path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

RemovedPhoto RemoveCellPhoto(TIniFile& ini, const std::string& cell, const std::string& path)
{
    std::vector<std::string> keys;
    ini.ListKeys(cell, keys);
    std::vector<std::string> entries;
    for (const std::string& key : keys)
        if (ClassifyKey(key) == KeyKind::Photo && ini.ReadText(cell, key, "") == path)
            entries.push_back(key);
    RemovedPhoto result;
    if (entries.empty())
        return result;
    // The file goes first: a photo that cannot be deleted keeps its entries and notes.
    result.Error = DeletePhotoFile(path);
    if (result.Error != 0) {
        result.Outcome = PhotoRemoval::NotDeleted;
        return result;
    }
    for (const std::string& key : entries) {
        ini.RemoveKey(cell, key);
        ini.RemoveKey(cell, PhotoNoteKey(key));
    }
    result.Outcome = PhotoRemoval::Removed;
    return result;
}

ErasedCell EraseCell(const std::string& storePath, const std::string& cell)
{
    ErasedCell result;
    std::string previous;
    for (std::string key = NextPhotoKey(storePath, cell, {}); !key.empty();
         key = NextPhotoKey(storePath, cell, {})) {
        const std::string path = TIniFile(storePath).ReadText(cell, key, "");
        // A photo offered again was not really deleted: trying once more would never end.
        if (key == previous) {
            result.Undeleted = path;
            return result;
        }
        result.Error = DeletePhotoFile(path);
        if (result.Error != 0) {
            result.Undeleted = path;
            return result;
        }
        previous = key;
    }
    TIniFile(storePath).RemoveSection(cell);
    result.Erased = true;
    return result;
}

std::string StoredNoteForm(std::string_view note)
{
    // A model of its own, never saved: a batch that is not committed writes nothing.
    TIniFile model { std::string(), std::string_view() };
    IniBatch batch(model);
    WriteNote(model, "s", "k", note);
    return ReadNote(model, "s", "k");
}

int CountCellPhotos(const TIniFile& ini, const std::string& cell)
{
    std::vector<std::string> keys;
    ini.ListKeys(cell, keys);
    std::unordered_set<std::string> files;
    for (const std::string& key : keys) {
        const std::string path = ini.ReadText(cell, key, "");
        if (ClassifyKey(key) == KeyKind::Photo && FileExists(path))
            files.insert(path);
    }
    return int(files.size());
}

std::string NextPhotoKey(const std::string& storePath, const std::string& cell, const std::string& current)
{
    TIniFile ini(storePath);
    return NextPhotoKey(ini, cell, current);
}

std::string NextPhotoKey(TIniFile& ini, const std::string& cell, const std::string& current)
{
    std::vector<std::string> keys;
    ini.ListKeys(cell, keys);
    if (keys.empty())
        return {};

    auto value = [&](const std::string& key) { return ini.ReadText(cell, key, ""); };
    auto live = [&](const std::string& key) {
        return ClassifyKey(key) == KeyKind::Photo && FileExists(value(key));
    };

    IniBatch batch(ini); // every removal below, saved once
    std::string result;
    if (!current.empty()) {
        const size_t count = keys.size();
        size_t p = count - 1;
        for (size_t j = 0; j < count; ++j) {
            if (value(keys[j]) == current) {
                p = j;
                break;
            }
        }
        // The first live key after p is the result; later keys naming the same file go.
        auto scan = [&](size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) {
                if (!live(keys[j]))
                    continue;
                if (result.empty())
                    result = keys[j];
                else if (value(keys[j]) == value(result))
                    ini.RemoveKey(cell, keys[j]);
            }
        };
        scan(p + 1, count);
        if (result.empty() && p > 0)
            scan(0, p); // wrap around to the start of the section
    } else {
        for (const std::string& key : keys) {
            if (live(key)) {
                result = key;
                break;
            }
        }
    }

    // Dead entries go with their notes; so do the notes of duplicates removed above. In a synced
    // folder an entry waits until its file has had time to arrive.
    DeadEntryGrace grace(ini.Path());
    for (const std::string& key : keys) {
        if (ClassifyKey(key) != KeyKind::Photo)
            continue;
        const std::string photo = value(key);
        if (FileExists(photo)) {
            grace.Forget(photo);
        } else if (grace.MayPrune(photo)) {
            ini.RemoveKey(cell, key);
            ini.RemoveKey(cell, PhotoNoteKey(key));
        }
    }
    batch.Commit();
    grace.Save();
    return result;
}

std::string EscapeNote(std::string_view note)
{
    std::string out;
    out.reserve(note.size());
    for (char c : note) {
        switch (c) {
        case kEscape:
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            break; // a line of the store cannot hold a zero byte: the rest of the note is kept
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeNote(std::string_view stored)
{
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        if (c == kEscape && i + 1 < stored.size()) {
            char next = stored[i + 1];
            if (next == kEscape || next == 'n' || next == 'r') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : kEscape;
                ++i;
                continue;
            }
        }
        out += c; // an escape character before anything else stands for itself
    }
    return out;
}

std::string ReadNote(const TIniFile& ini, std::string_view section, std::string_view key)
{
    return UnescapeNote(ini.ReadText(section, key, ""));
}

void WriteNote(TIniFile& ini, std::string_view section, std::string_view key, std::string_view note)
{
    ini.WriteText(section, key, EscapeNote(note));
}

StoreSettings ReadStoreSettings(const std::string& storePath, const std::string& appDir)
{
    TIniFile ini(storePath);
    StoreSettings s = ReadSavedSettings(ini);
    struct stat st;
    if (s.StoreDir.empty() || stat(s.StoreDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        s.StoreDir = CanonicalFolder(appDir) + "shoots/";
    return s;
}

StoreSettings ReadSavedSettings(const TIniFile& ini)
{
    StoreSettings s;
    s.StoreDir = CanonicalFolder(ini.ReadText(kSettingsSection, kStoreDirKey, ""));
    s.PreferredWidth = ini.ReadNumber(kSettingsSection, kPreferredWidthKey, kDefaultPreferredWidth);
    s.PreferredHeight = ini.ReadNumber(kSettingsSection, kPreferredHeightKey, kDefaultPreferredHeight);
    return s;
}

void WriteStoreSettings(
    TIniFile& ini, std::string_view storeDir, int32_t preferredWidth, int32_t preferredHeight)
{
    ini.WriteText(kSettingsSection, kStoreDirKey, storeDir);
    ini.WriteNumber(kSettingsSection, kPreferredWidthKey, preferredWidth);
    ini.WriteNumber(kSettingsSection, kPreferredHeightKey, preferredHeight);
}

std::string ReadCellNote(const TIniFile& ini, std::string_view cell)
{
    return ReadNote(ini, cell, kCellNoteKey);
}

void WriteCellNote(TIniFile& ini, std::string_view cell, std::string_view note)
{
    WriteNote(ini, cell, kCellNoteKey, note);
}

std::string ReadPhotoNote(const TIniFile& ini, std::string_view cell, std::string_view photoKey)
{
    return ReadNote(ini, cell, PhotoNoteKey(photoKey));
}

void WritePhotoNote(TIniFile& ini, std::string_view cell, std::string_view photoKey, std::string_view note)
{
    WriteNote(ini, cell, PhotoNoteKey(photoKey), note);
}

std::optional<std::string> RecordPhotoEntry(TIniFile& ini, const std::string& cell, const std::string& path,
    std::optional<std::string_view> photoNote)
{
    std::optional<std::string> key = ClaimPhotoKey(ini, cell, path);
    if (!key)
        return std::nullopt;
    ini.WriteText(cell, *key, path);
    if (photoNote && ReadPhotoNote(ini, cell, *key) != *photoNote)
        WritePhotoNote(ini, cell, *key, *photoNote);
    return key;
}

CellView ReadCellView(const std::string& storePath, const std::string& cell)
{
    // The photo is chosen first: NextPhotoKey may rewrite the store, dropping dead entries.
    // The cell's texts are then read from the model as saved; the key chosen is live, so it
    // and its note are still there.
    TIniFile ini(storePath);
    std::string key = NextPhotoKey(ini, cell, {});
    return CellViewOf(ini, cell, std::move(key));
}

CellView CellViewOf(const TIniFile& ini, const std::string& cell, std::string photoKey)
{
    CellView view;
    view.PhotoKey = std::move(photoKey);
    view.CellNote = ReadCellNote(ini, cell);
    if (!view.PhotoKey.empty())
        view.Photo = ini.ReadText(cell, view.PhotoKey, "");
    if (!view.Photo.empty())
        view.PhotoNote = ReadPhotoNote(ini, cell, view.PhotoKey);
    return view;
}
