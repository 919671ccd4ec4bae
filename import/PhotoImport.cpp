#include "import/PhotoImport.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "exif/Xmp.h"
#include "files/FileName.h"
#include "files/NewFile.h"
#include "files/UserFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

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
    struct stat there { };
    if (::lstat(copy.path.c_str(), &there) == 0 && there.st_dev == copy.device && there.st_ino == copy.inode)
        ::unlink(copy.path.c_str());
}

// The photos recorded under each cell, with their sizes, to tell a photo the store holds already.
// A cell's entries are looked at once, when a photo of the cell first comes; its photos imported
// in this run are added as they are recorded.
class StoredPhotos {
public:
    // True when a photo recorded under `cell` has the bytes of `source`.
    bool Holds(const TIniFile& ini, const std::string& cell, const std::string& source)
    {
        struct stat st { };
        if (::stat(source.c_str(), &st) != 0)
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

// `ini` is the store's model, in a batch: the changes are saved by the caller.
ImportOutcome ImportPhoto(TIniFile& ini, PhotoFolder& folder, PhotoKeyClaims& keys, const TagFields& tag,
    const std::string& source, std::vector<UnsavedCopy>& unsaved)
{
    PhotoReservation reserved = folder.Reserve(tag.Cell, LowerExtension(source));
    if (!reserved)
        return reserved.Error == 0 ? ImportOutcome::NoName : ImportOutcome::CopyFailed;
    const std::string copy = reserved.Path;

    const std::optional<std::string> key = keys.Claim(ini, tag.Cell, copy);
    if (!key) {
        folder.Discard(reserved);
        return ImportOutcome::CellFull;
    }

    // Flushed with the others of the batch, before the batch's records are saved.
    struct stat st { };
    if (!CopyRegularFile(source, reserved.File.get(), false) || ::fstat(reserved.File.get(), &st) != 0) {
        folder.Discard(reserved); // only the file reserved above: never another one
        return ImportOutcome::CopyFailed;
    }
    unsaved.push_back({ copy, st.st_dev, st.st_ino });
    reserved.File.reset();
    ini.WriteText(tag.Cell, *key, copy);
    // A note that is already stored as it is (the cell note of the cell's earlier photos, an
    // empty note of a new photo) is not written again.
    if (ReadCellNote(ini, tag.Cell) != tag.CellNote)
        WriteCellNote(ini, tag.Cell, tag.CellNote);
    if (ReadPhotoNote(ini, tag.Cell, *key) != tag.PhotoNote)
        WritePhotoNote(ini, tag.Cell, *key, tag.PhotoNote);
    return ImportOutcome::Imported;
}
} // namespace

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
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    const std::vector<std::string> names = ListJpegFiles(base, progress);

    ImportSummary summary;
    std::optional<TIniFile> ini;
    std::optional<IniBatch> batch;
    std::optional<PhotoFolder> photoFolder;
    PhotoKeyClaims keys;
    StoredPhotos stored;
    std::vector<UnsavedCopy> unsaved;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSave = Clock::now();
    // The copies reach the disk before the records that name them: one flush of the store
    // folder's file system, then one save of settings.ini.
    auto save = [&] {
        if (const int err = unsaved.empty() ? 0 : FlushFileSystem(storeDir); err != 0)
            throw IniError(
                storeDir, "cannot flush the photos copied to \"" + storeDir + "\": " + std::strerror(err));
        batch->Save();
        unsaved.clear();
        lastSave = Clock::now();
    };
    TExif exif;
    try {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (progress)
                progress(i, names.size());
            const std::string source = base + names[i];
            exif.ReadExif(source);
            // The notes of the photo's XMP packet (UTF-8) when it names the block's cell.
            const std::optional<TagFields> tag = ReadPhotoTag(source, exif);
            if (!tag) {
                ++summary.untagged;
                continue;
            }
            // Read the store once, at the first tagged photo: a folder without any leaves it alone.
            if (!ini) {
                ini.emplace(storePath);
                batch.emplace(*ini);
            }
            // The cell becomes a section name and part of a file name: only a real CellId may.
            if (!IsValidCellId(tag->Cell)) {
                ++summary.badCell;
                ++summary.refused;
                continue;
            }
            if (stored.Holds(*ini, tag->Cell, source)) {
                ++summary.alreadyStored;
                continue;
            }
            std::error_code ignored;
            std::filesystem::create_directories(storeDir, ignored);
            if (!photoFolder)
                photoFolder.emplace(storeDir);
            switch (ImportPhoto(*ini, *photoFolder, keys, *tag, source, unsaved)) {
            case ImportOutcome::Imported: {
                ++summary.imported;
                struct stat st { };
                if (::stat(unsaved.back().path.c_str(), &st) == 0)
                    stored.Add(*ini, tag->Cell, unsaved.back().path, st.st_size);
                break;
            }
            case ImportOutcome::BadCell:
                ++summary.badCell;
                ++summary.refused;
                break;
            case ImportOutcome::NoName:
                ++summary.noName;
                ++summary.refused;
                break;
            case ImportOutcome::CellFull:
                ++summary.cellFull;
                ++summary.refused;
                break;
            case ImportOutcome::CopyFailed:
                ++summary.copyFailed;
                ++summary.refused;
                break;
            }
            // At most one save a second while the import runs: a crash loses a second of records.
            if (Clock::now() - lastSave >= std::chrono::seconds(1))
                save();
        }
        if (batch) {
            save();
            batch->Commit();
        }
    } catch (const IniError& e) {
        // The copies whose records were not saved are not in the store: they go.
        for (const UnsavedCopy& copy : unsaved)
            RemoveCopy(copy);
        summary.imported -= int(unsaved.size());
        summary.error = e.what();
        if (!e.path().empty() && summary.error.find(e.path()) == std::string::npos)
            summary.error += " (" + e.path() + ")";
    }
    return summary;
}
