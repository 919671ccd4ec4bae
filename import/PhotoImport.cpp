// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/PhotoImport.h"

#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "exif/Xmp.h"
#include "files/AtomicFile.h"
#include "files/FileName.h"
#include "files/NewFile.h"
#include "files/UserFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "store/Store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
enum class ImportOutcome {
    Imported, // copied and recorded
    BadCell, // the tag's cell is not a CellId: nothing copied
    NoName, // all file numbers of the cell are taken in the store folder
    CellFull, // the cell holds 3999 photo entries: nothing copied
    CopyFailed, // the source vanished or the copy failed: nothing recorded
};

// A copy recorded in the model and not saved yet: removed again when the save fails.
struct UnsavedCopy {
    std::string path;
    dev_t device;
    ino_t inode;
};

// Removes `copy` when its name still refers to the copy made (never a file someone put there).
void RemoveCopy(const UnsavedCopy& copy)
{
    RemoveIfSameFile(copy.path, copy.device, copy.inode);
}

// The import journal: ".<settings.ini's name>.import" beside settings.ini, a line per copy the
// running import has made and not yet saved a record of, so that a killed import's copies can be
// found again (they are otherwise in the photo folder under taken names, named by nothing):
//   "reserved <device> <inode> <path>"          the new empty file is made
//   "copied <device> <inode> <size> <path>"     its bytes are in
// The path is the line's rest, "\\" and "\n" escaped. The file is emptied after each save of
// settings.ini and removed when the import ends. An import holds an exclusive lock on it
// (flock) from start to end; whoever takes the lock and finds lines there (a killed import's)
// recovers them first: a copy that is still the file made (same device and inode, and for a
// finished copy the same size) and that the store does not name is removed.
class ImportJournal {
public:
    explicit ImportJournal(const std::string& storePath)
    {
        const size_t slash = storePath.rfind('/');
        m_path = slash == std::string::npos
            ? "." + storePath + ".import"
            : storePath.substr(0, slash + 1) + "." + storePath.substr(slash + 1) + ".import";
        m_fd.reset(
            ::open(m_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat st { };
        if (m_fd
            && (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
                || ::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0))
            m_fd.reset(); // another import runs (or the name is not ours): it keeps its journal
    }
    ~ImportJournal()
    {
        if (m_fd && ::ftruncate(m_fd.get(), 0) == 0)
            ::unlink(m_path.c_str()); // still locked: an import that opened it meanwhile starts afresh
    }
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    bool Held() const { return bool(m_fd); }

    // Removes the copies a killed import left unrecorded (see above); `recorded` tells whether
    // the store names a path. Returns how many were removed; the journal is empty afterwards.
    int Recover(const std::function<bool(const std::string&)>& recorded)
    {
        if (!m_fd)
            return 0;
        std::string text;
        char buf[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd.get(), buf, sizeof buf, at);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
            at += n;
        }
        struct Entry {
            dev_t device = 0;
            ino_t inode = 0;
            long long size = -1; // -1: the copy was not finished
        };
        std::map<std::string, Entry> entries;
        for (size_t pos = 0; pos < text.size();) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                break; // a line cut short by the kill: its copy was not made
            std::istringstream line(text.substr(pos, end - pos));
            pos = end + 1;
            std::string kind;
            unsigned long long device = 0, inode = 0;
            long long size = -1;
            line >> kind >> device >> inode;
            if (kind == "copied")
                line >> size;
            if (!line || (kind != "reserved" && kind != "copied") || line.get() != ' ')
                continue;
            std::string path;
            std::getline(line, path);
            entries[Unescape(path)] = { dev_t(device), ino_t(inode), size };
        }
        int removed = 0;
        for (const auto& [path, e] : entries) {
            struct stat st { };
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == e.device
                && st.st_ino == e.inode && (e.size < 0 || st.st_size == e.size) && !recorded(path)
                && ::unlink(path.c_str()) == 0)
                ++removed;
        }
        Clear();
        return removed;
    }

    void Reserved(const std::string& path, const struct stat& st)
    {
        Append(
            "reserved " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + Escape(path));
    }
    void Copied(const std::string& path, const struct stat& st)
    {
        Append("copied " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " "
            + std::to_string(st.st_size) + " " + Escape(path));
    }
    // After a save: every copy in the journal is recorded.
    void Clear()
    {
        if (m_fd)
            (void)!::ftruncate(m_fd.get(), 0);
    }

private:
    void Append(const std::string& line)
    {
        if (m_fd)
            (void)WriteAll(m_fd.get(), (line + "\n").data(), line.size() + 1);
    }
    static std::string Escape(const std::string& path)
    {
        std::string out;
        for (const char c : path)
            out += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    }
    static std::string Unescape(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                out += text[++i] == 'n' ? '\n' : text[i];
                continue;
            }
            out += text[i];
        }
        return out;
    }

    std::string m_path;
    UniqueFd m_fd;
};

// Whether any photo entry of `storePath` names `path`. A store that cannot be read names
// everything, so that nothing is removed on its account.
std::function<bool(const std::string&)> StoreNames(const std::string& storePath)
{
    auto paths = std::make_shared<std::optional<std::set<std::string>>>();
    return [storePath, paths](const std::string& path) {
        if (!*paths) {
            try {
                const TIniFile ini(storePath);
                std::set<std::string> names;
                std::vector<std::string> sections, keys;
                ini.ListSections(sections);
                for (const std::string& cell : sections) {
                    ini.ListKeys(cell, keys);
                    for (const std::string& key : keys)
                        if (ClassifyKey(key) == KeyKind::Photo)
                            names.insert(ini.ReadText(cell, key, ""));
                }
                *paths = std::move(names);
            } catch (const std::exception&) {
                return true;
            }
        }
        return (*paths)->count(path) > 0;
    };
}

// The photos recorded under each cell, with their sizes, to tell a photo the store holds already.
// A cell's entries are looked at once, when a photo of the cell first comes; its photos imported
// in this run are added as they are recorded.
class StoredPhotos {
public:
    // True when a photo recorded under `cell` has the bytes of `source` (open as `fd`).
    bool Holds(const TIniFile& ini, const std::string& cell, const std::string& source, int fd)
    {
        struct stat st { };
        if (::fstat(fd, &st) != 0)
            return false;
        for (const auto& [path, size] : Of(ini, cell))
            if (size == st.st_size && SameFileBytes(source, path))
                return true;
        return false;
    }
    void Add(const TIniFile& ini, const std::string& cell, const std::string& path, off_t size)
    {
        Of(ini, cell).emplace_back(path, size);
    }

private:
    std::vector<std::pair<std::string, off_t>>& Of(const TIniFile& ini, const std::string& cell)
    {
        const auto [it, added] = m_cells.try_emplace(cell);
        if (added) {
            std::vector<std::string> keys;
            ini.ListKeys(cell, keys);
            for (const std::string& key : keys) {
                struct stat st { };
                const std::string path = ini.ReadText(cell, key, "");
                if (ClassifyKey(key) == KeyKind::Photo && ::stat(path.c_str(), &st) == 0
                    && S_ISREG(st.st_mode))
                    it->second.emplace_back(path, st.st_size);
            }
        }
        return it->second;
    }
    std::unordered_map<std::string, std::vector<std::pair<std::string, off_t>>> m_cells;
};

// The records go into `batch`, saved by the caller; a store error is left in `status`.
// `source` is the photo's path, `sourceFd` the descriptor it was read from.
ImportOutcome ImportPhoto(StoreBatch& batch, PhotoFolder& folder, PhotoKeyClaims& keys, const TagFields& tag,
    const std::string& source, int sourceFd, std::vector<UnsavedCopy>& unsaved, ImportJournal& journal,
    Result& status)
{
    const TIniFile& ini = batch.Model();
    PhotoReservation reserved = folder.Reserve(tag.Cell, LowerExtension(source));
    if (!reserved)
        return reserved.Error == 0 ? ImportOutcome::NoName : ImportOutcome::CopyFailed;
    const std::string copy = reserved.Path;
    if (struct stat made {}; ::fstat(reserved.File.get(), &made) == 0)
        journal.Reserved(copy, made);

    const std::optional<std::string> key = keys.Claim(ini, tag.Cell, copy);
    if (!key) {
        folder.Discard(reserved);
        return ImportOutcome::CellFull;
    }

    // Flushed with the others of the batch, before the batch's records are saved.
    struct stat st { };
    if (!CopyOpenFile(sourceFd, reserved.File.get(), false) || ::fstat(reserved.File.get(), &st) != 0) {
        folder.Discard(reserved); // only the file reserved above: never another one
        return ImportOutcome::CopyFailed;
    }
    unsaved.push_back({ copy, st.st_dev, st.st_ino });
    journal.Copied(copy, st);
    reserved.File.reset();
    // A note that is already stored as it is (the cell note of the cell's earlier photos, an
    // empty note of a new photo) is not written again, nor is the block's form of the stored one
    // ("?" for what Windows-1252 lacks), which a photo without our XMP packet carries.
    status = batch.Record(tag.Cell, *key, copy, tag.CellNote, tag.PhotoNote);
    return ImportOutcome::Imported;
}

// Counts a photo that was not imported under its reason.
void CountRefused(ImportSummary& summary, ImportOutcome outcome)
{
    switch (outcome) {
    case ImportOutcome::Imported:
        return;
    case ImportOutcome::BadCell:
        ++summary.badCell;
        break;
    case ImportOutcome::NoName:
        ++summary.noName;
        break;
    case ImportOutcome::CellFull:
        ++summary.cellFull;
        break;
    case ImportOutcome::CopyFailed:
        ++summary.copyFailed;
        break;
    }
    ++summary.refused;
}
} // namespace

int RecoverInterruptedImport(const std::string& storePath)
{
    ImportJournal journal(storePath);
    return journal.Recover(StoreNames(storePath));
}

std::vector<std::string> ListJpegFiles(const std::string& folder, const ImportProgress& progress)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    std::size_t seen = 0;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (progress)
            progress(seen, 0);
        ++seen;
        const std::filesystem::path& entry = it->path();
        const std::string name = entry.filename().string();
        // Regular files only (links to them included): a FIFO, a socket or a device named x.jpg
        // is no photo, and opening a FIFO would wait for a writer forever.
        if (HasJpegExtension(name) && IsRegularFile(entry.string()))
            names.push_back(name);
    }
    return names;
}

ImportSummary ImportFolder(const std::string& folder, const std::string& storePath,
    const std::string& storeDir, const ImportProgress& progress)
{
    const std::string base = CanonicalFolder(folder.empty() ? "/" : folder);
    const std::vector<std::string> names = ListJpegFiles(base, progress);

    ImportSummary summary;
    ImportJournal journal(storePath);
    journal.Recover(StoreNames(storePath));
    StoreBatch batch(Store::OfFile(storePath));
    std::optional<PhotoFolder> photoFolder;
    PhotoKeyClaims keys;
    StoredPhotos stored;
    std::vector<UnsavedCopy> unsaved;
    int saved = 0; // photos whose records are in the saved store
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSave = Clock::now();
    // The time to the next save: a second, or four times what the last save (at first, the load)
    // took when that is longer, so that a large store's saves take at most a fifth of the import.
    Clock::duration saveGap = std::chrono::seconds(1);
    // The copies reach the disk before the records that name them: one flush of the store
    // folder's file system, then one save of settings.ini.
    auto save = [&]() -> Result {
        if (const Result flushed = unsaved.empty() ? Result::Ok() : FlushFileSystem(storeDir); !flushed)
            return Result::Failed(
                flushed.Error, "cannot flush the photos copied to \"" + storeDir + "\": " + flushed.Reason);
        const Clock::time_point started = Clock::now();
        if (Result done = batch.Save(); !done)
            return done;
        journal.Clear();
        saved += int(unsaved.size());
        unsaved.clear();
        lastSave = Clock::now();
        saveGap = std::max<Clock::duration>(std::chrono::seconds(1), 4 * (lastSave - started));
        return Result::Ok();
    };
    TExif exif;
    Result status;
    for (std::size_t i = 0; status && i < names.size(); ++i) {
        if (progress)
            progress(i, names.size());
        const std::string source = base + names[i];
        // Opened once: its tag is read and its bytes copied from the same descriptor.
        const OpenedFile file = OpenRegularFile(source);
        exif.ReadExif(file);
        // The notes of the photo's XMP packet (UTF-8) when it names the block's cell.
        const std::optional<TagFields> tag
            = file ? ReadPhotoTag(file.Fd.get(), exif) : std::optional<TagFields>();
        if (!tag) {
            ++summary.untagged;
            continue;
        }
        // Read the store once, at the first tagged photo: a folder without any leaves it alone.
        if (!batch.IsOpen()) {
            const Clock::time_point started = Clock::now();
            if (status = batch.Open(); !status)
                break;
            // The records start now; a save costs about what the load took.
            lastSave = Clock::now();
            saveGap = std::max<Clock::duration>(std::chrono::seconds(1), 4 * (lastSave - started));
        }
        // The cell becomes a section name and part of a file name: only a real CellId may.
        if (!IsValidCellId(tag->Cell)) {
            CountRefused(summary, ImportOutcome::BadCell);
            continue;
        }
        if (stored.Holds(batch.Model(), tag->Cell, source, file.Fd.get())) {
            ++summary.alreadyStored;
            continue;
        }
        std::error_code ignored;
        std::filesystem::create_directories(storeDir, ignored);
        if (!photoFolder)
            photoFolder.emplace(storeDir);
        const ImportOutcome outcome
            = ImportPhoto(batch, *photoFolder, keys, *tag, source, file.Fd.get(), unsaved, journal, status);
        if (outcome != ImportOutcome::Imported) {
            CountRefused(summary, outcome);
        } else if (status) {
            ++summary.imported;
            struct stat st { };
            if (::stat(unsaved.back().path.c_str(), &st) == 0)
                stored.Add(batch.Model(), tag->Cell, unsaved.back().path, st.st_size);
        }
        // At most one save a second while the import runs: a crash loses a second of records
        // (on a store whose save takes longer than a quarter second, four saves' time).
        if (status && Clock::now() - lastSave >= saveGap)
            status = save();
    }
    if (status && batch.IsOpen()) {
        status = save();
        if (status)
            status = batch.Commit();
    }
    if (!status) {
        // The copies whose records were not saved are not in the store: they go.
        for (const UnsavedCopy& copy : unsaved)
            RemoveCopy(copy);
        journal.Clear();
        // A copy made for a photo whose record then failed counts neither.
        summary.imported = saved;
        summary.error = status.Reason;
    }
    return summary;
}
