#pragma once
// Import of tagged photos: the JPEG files directly in a folder whose EXIF image description
// holds the tag block are copied into the store folder and recorded under the tag's cell
// with the tag's notes.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TagFields;

// True for names whose extension (from the last ".") is ".jpg" or ".jpeg" in any case.
bool IsJpegName(const QString& name);

// The names (no folder) of the JPEG files directly in `folder`, in the order the file system
// lists them: regular files only (or links to them); subfolders, FIFOs, sockets and devices are
// neither listed nor opened, and subfolders are not entered. `between` runs between entries
// (the screen keeps itself responsive there).
std::vector<QString> ScanFolder(const QString& folder, const std::function<void()>& between = {});

enum class ImportOutcome {
    Imported, // copied and recorded
    BadCell, // the tag's cell is not a CellId: nothing copied
    NoName, // all file numbers of the cell are taken in the store folder
    CellFull, // the cell holds 3999 photo entries: nothing copied
    CopyFailed, // the source vanished or the copy failed: nothing recorded
};

// Copies `source` (a regular file) into a new file reserved in the folder `storeDir` (created when
// missing; see ReservePhotoPath) as a new photo of the tag's cell and records it, with the tag's
// cell note and photo note, in the store at `storePath`. The copy gets mode 0666 less the umask.
// Throws IniError when the store cannot be read or written; a copy not yet recorded is removed.
ImportOutcome ImportPhoto(const std::string& storePath, const std::string& storeDir, const TagFields& tag,
    const std::string& source);

// Where the time of a folder import went, in nanoseconds (for measurements).
struct ImportTimes {
    int64_t scan = 0; // listing the folder
    int64_t exif = 0; // reading the EXIF data of every listed file
    int64_t copy = 0; // copying files into the store folder
    int64_t store = 0; // reading settings.ini, choosing file names and photo keys
    int64_t rewrite = 0; // rewriting settings.ini (three writes per photo)
};

struct ImportSummary {
    int imported = 0; // the count the user is told
    int refused = 0; // tagged files not imported (bad cell, no name, full cell, failed copy)
    std::string error; // a store error that stopped the import, naming the file
};

// Scans `folder` and imports every tagged photo in it, in scan order, reading settings.ini once
// (at the first tagged photo) and rewriting it up to three times per photo. A store error stops
// the run and is returned in `error`.
ImportSummary ImportFolder(const QString& folder, const std::string& storePath, const std::string& storeDir,
    const std::function<void()>& between = {}, ImportTimes* times = nullptr);
