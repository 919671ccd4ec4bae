#include "import/PhotoImport.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "files/FileName.h"
#include "files/NewFile.h"
#include "files/UserFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {
enum class ImportOutcome {
    Imported, // copied and recorded
    BadCell, // the tag's cell is not a CellId: nothing copied
    NoName, // all file numbers of the cell are taken in the store folder
    CellFull, // the cell holds 3999 photo entries: nothing copied
    CopyFailed, // the source vanished or the copy failed: nothing recorded
};

// `ini` is the store's model: every write saves the whole file, so the model stays what a fresh
// read of the file would give, and one model serves a whole run.
ImportOutcome ImportPhoto(
    TIniFile& ini, const std::string& storeFolder, const TagFields& tag, const std::string& source)
{
    // The cell becomes a section name and part of a file name: only a real CellId may.
    if (!IsValidCellId(tag.Cell))
        return ImportOutcome::BadCell;
    std::error_code ignored;
    std::filesystem::create_directories(storeFolder, ignored);
    PhotoReservation reserved = ReservePhotoPath(storeFolder, tag.Cell, LowerExtension(source));
    if (!reserved)
        return reserved.Error == 0 ? ImportOutcome::NoName : ImportOutcome::CopyFailed;
    const std::string copy = reserved.Path;

    const std::optional<std::string> key = ClaimPhotoKey(ini, tag.Cell, copy);
    if (!key) {
        DiscardReservation(reserved);
        return ImportOutcome::CellFull;
    }

    if (!CopyRegularFile(source, reserved.File.get())) {
        DiscardReservation(reserved); // only the file reserved above: never another one
        return ImportOutcome::CopyFailed;
    }

    try {
        ini.WriteText(tag.Cell, *key, copy);
    } catch (...) {
        DiscardReservation(reserved); // not recorded: leave no stray copy behind
        throw;
    }
    reserved.File.reset();
    // Each write rewrites the whole file: a note that is already stored as it is (the cell note
    // of the cell's earlier photos, an empty note of a new photo) is not written again.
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
    TExif exif;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (progress)
            progress(i, names.size());
        const std::string source = base + names[i];
        exif.ReadExif(source);
        const std::optional<TagFields> tag
            = exif.Valid ? ParseTagBlock(exif.ImageDescription) : std::optional<TagFields>();
        if (!tag)
            continue;
        try {
            // Read the store once, at the first tagged photo: a folder without any leaves it alone.
            if (!ini)
                ini.emplace(storePath);
            if (ImportPhoto(*ini, storeDir, *tag, source) == ImportOutcome::Imported)
                ++summary.imported;
            else
                ++summary.refused;
        } catch (const IniError& e) {
            summary.error = e.what();
            if (!e.path().empty() && summary.error.find(e.path()) == std::string::npos)
                summary.error += " (" + e.path() + ")";
            break;
        }
    }
    return summary;
}
