// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the cell store in settings.ini: sections, keys, photo numbering,
// notes and the settings section.
//
//   [settings]            storedir=<folder ending in '/'>  prefw=<int>  prefh=<int>
//   [<CellId>]            memo=<cell note>
//                         <CellId>_<n>=<full path of a photo>     n = 1..3999
//                         t_<CellId>_<n>=<note of that photo>
#include "cell/CellId.h"
#include "files/FileName.h"
#include "files/UserFile.h"
#include "store/StoreKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class TIniFile;

// Which photo of `cell` to show after `current` (full path, or empty for the first one).
// Opens its own TIniFile on `storePath`, prunes dead entries (and later duplicates of the
// result) as it goes, and returns the photo key, or empty when there is none.
// A key is live when it is a photo key whose value names an existing file (not a folder).
// Stepping starts after the first key whose value is `current` (else after the last key),
// goes on in file order and wraps to the start; that key itself is never the result.
// Then every photo key whose file is missing is removed with its "t_" note key. A path
// whose existence cannot be told (no permission, I/O error) counts as existing.
// Throws IniError when the store cannot be read or rewritten.
// The pruning is saved once, however many keys go.
std::string NextPhotoKey(const std::string& storePath, const std::string& cell, const std::string& current);
// The same on a model the caller holds (read from the store); the pruning is saved through it.
std::string NextPhotoKey(TIniFile& ini, const std::string& cell, const std::string& current);

// The key under which `path` is to be recorded in `cell`: the first n whose value is empty
// or equal to `path`. std::nullopt when the cell is full (3999 entries). Writes nothing.
std::optional<std::string> ClaimPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path);

// ClaimPhotoKey for many photos in a row (an import): the same keys on the same model, without
// scanning from number 1 for every photo. For each cell it keeps the first number whose value
// is empty and the values of the numbers before it. Between two calls the model may change only
// by entries written, with the claimed path, at keys this object gave.
class PhotoKeyClaims {
public:
    std::optional<std::string> Claim(const TIniFile& ini, const std::string& cell, const std::string& path);

private:
    struct CellSlots {
        int firstEmpty = 1;
        std::unordered_map<std::string, int> before; // value -> its first number below firstEmpty
    };
    std::unordered_map<std::string, CellSlots> m_cells;
};

// The key of `cell` whose value equals `path`, searching n = 1..3999; std::nullopt when none.
std::optional<std::string> LookupPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path);

// A new photo file, reserved in the store folder so that no other writer can take its name.
struct PhotoReservation {
    std::string Path; // CanonicalFolder(folder) + cell + "_" + m + extension; empty when none
    UniqueFd File; // the reserved file: new, empty, open for writing, close-on-exec
    int Error = 0; // errno when the folder cannot be used; 0 with no Path: every name is taken

    explicit operator bool() const { return !Path.empty(); }
};

// Reserves the first free name cell + "_" + m + extension, m = 1..4000, in `folder`, by creating
// that file exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0666 less the umask): a name at
// which anything already exists (a file, a folder, a link, dangling or not) is skipped, and two
// writers never get the same name. `extension` is the new file's, with its dot (".jpg" for a
// camera shot, a picture's own extension made small). The first error other than an existing
// name (a missing or unwritable folder, a full disk) ends the search and is returned.
PhotoReservation ReservePhotoPath(
    const std::string& folder, const std::string& cell, const std::string& extension);

// A run of reservations in one store folder (an import): the same names ReservePhotoPath gives,
// one after another, with the folder listed once instead of trying every number from 1 for
// each photo. The names taken are kept up to date as the run reserves and discards; a name
// someone else takes meanwhile is still never taken twice (the file is created exclusively).
class PhotoFolder {
public:
    explicit PhotoFolder(const std::string& folder);
    PhotoReservation Reserve(const std::string& cell, const std::string& extension);
    // DiscardReservation; the name of the latest reservation is then free again for this run.
    void Discard(PhotoReservation& reservation);

private:
    struct Reserved {
        std::string path;
        std::string prefix;
        int number = 0;
    };
    Reserved m_latest;
    std::string m_base;
    std::unordered_set<std::string> m_taken; // names in the folder
    std::unordered_map<std::string, int> m_first; // cell + extension: no free number below this
};

// Gives a reserved name back: closes the reserved file and removes it, but only while its name
// still refers to that same file (a file someone else put there meanwhile stays). Used when the
// photo could not be written, and by a shot just before the camera saves under the name.
void DiscardReservation(PhotoReservation& reservation);

// Deletes the photo file `path`: 0 when no file is left there (one already missing counts as
// deleted), else errno (a folder is never deleted).
int DeletePhotoFile(const std::string& path);

// Removing one photo of a cell (the "Remove photo" and "Delete Photo" menu items).
enum class PhotoRemoval {
    Removed, // the file is gone, and so are its entries and their notes
    NoEntry, // no photo key of the cell holds the path: nothing changed
    NotDeleted, // the file could not be deleted (errno in Error): its entries and notes stay
};
struct RemovedPhoto {
    PhotoRemoval Outcome = PhotoRemoval::NoEntry;
    int Error = 0;
};
// Removes the photo `path` from `cell` through `ini`: when a photo key of the cell holds `path`
// (ClassifyKey; a "memo" or "t_" key with that value is no photo entry), the file is deleted
// first, then every photo key holding `path` goes with its "t_" note key. Throws IniError when
// the store cannot be rewritten.
RemovedPhoto RemoveCellPhoto(TIniFile& ini, const std::string& cell, const std::string& path);

// Erasing a cell (the "Remove Cell" and "Delete Cell" menu items).
struct ErasedCell {
    bool Erased = false; // every photo file of the cell is gone and its section erased
    std::string Undeleted; // otherwise: the photo that could not be deleted
    int Error = 0; // and why (errno; 0 when the file was still there after it was deleted)
};
// Deletes the photo files of `cell` one by one, as NextPhotoKey offers them on the store at
// `storePath` (each existing file once; the entries of deleted files are dropped as it goes),
// then erases the cell's section. A photo that cannot be deleted, or that is offered again
// after it was deleted, ends the erase: the section keeps it and every photo not yet deleted.
// Throws IniError when the store cannot be read or rewritten.
ErasedCell EraseCell(const std::string& storePath, const std::string& cell);
// The photo files that erasing `cell` would delete: the existing files named by its photo keys,
// each file once however many keys name it.
int CountCellPhotos(const TIniFile& ini, const std::string& cell);

// Notes (key "memo" and "t_" keys) may hold line breaks; they are stored on one line through a
// reversible escape: a backslash is stored as two backslashes, LF as backslash + 'n', CR as
// backslash + 'r'. A zero byte (text pasted or taken from a file) is dropped, the rest of the
// note kept: no line of the store can hold one. A one-line note without a backslash or a zero
// byte is stored unchanged. UnescapeNote keeps a
// backslash before any other byte as it is. Like every value, a note reads back trimmed of
// blanks at its ends and without one pair of enclosing quotes.
std::string EscapeNote(std::string_view note);
std::string UnescapeNote(std::string_view stored);
// `note` as the store gives it back once written (WriteNote, then ReadNote): without zero bytes,
// trimmed of blanks at its ends, without one pair of enclosing quotes. Touches no file.
std::string StoredNoteForm(std::string_view note);
// ReadText/WriteText of a note through the escape; an empty note removes the key.
std::string ReadNote(const TIniFile& ini, std::string_view section, std::string_view key);
void WriteNote(TIniFile& ini, std::string_view section, std::string_view key, std::string_view note);
// The cell note of `cell`, and the note of the photo recorded under `photoKey`, through the escape;
// an empty note removes its key.
std::string ReadCellNote(const TIniFile& ini, std::string_view cell);
void WriteCellNote(TIniFile& ini, std::string_view cell, std::string_view note);
std::string ReadPhotoNote(const TIniFile& ini, std::string_view cell, std::string_view photoKey);
void WritePhotoNote(TIniFile& ini, std::string_view cell, std::string_view photoKey, std::string_view note);

// Records `path` in `cell` under the key ClaimPhotoKey gives and, when `photoNote` is given,
// makes it the photo's note (an empty note removes an old one; a note already stored as it is is
// not written again). Without `photoNote` a note already stored for the key stays. Returns the
// key, or std::nullopt when the cell is full and nothing was written. Throws IniError when the
// store cannot be rewritten.
std::optional<std::string> RecordPhotoEntry(TIniFile& ini, const std::string& cell, const std::string& path,
    std::optional<std::string_view> photoNote = std::nullopt);

// What the store says about one cell, as the CellID action shows it.
struct CellView {
    std::string CellNote; // empty when none
    std::string PhotoKey; // the first live photo in file order; empty when none
    std::string Photo; // its full path; empty when none
    std::string PhotoNote; // its note
};
// Reads `cell` from the store at `storePath`, which is read once: the first live photo
// (NextPhotoKey, which drops dead entries from the file on the way, in one save), then the cell
// note, the photo's path and its note. Throws IniError when the store cannot be read or rewritten.
CellView ReadCellView(const std::string& storePath, const std::string& cell);
// The texts of `cell` on `ini` with `photoKey` (a live photo key, or empty) as the photo shown.
CellView CellViewOf(const TIniFile& ini, const std::string& cell, std::string photoKey);

// The values of the settings section as the program uses them.
struct StoreSettings {
    std::string StoreDir; // folder for photos; see ReadStoreSettings
    int32_t PreferredWidth = kDefaultPreferredWidth; // prefw
    int32_t PreferredHeight = kDefaultPreferredHeight; // prefh
};
// Reads [settings] of the store at `storePath`: StoreDir is CanonicalFolder(`storedir`) when it
// names an existing folder, else appDir + "shoots/"; either way it ends in one '/'. Writes nothing;
// a missing file gives the defaults. Throws IniError when the file cannot be read.
StoreSettings ReadStoreSettings(const std::string& storePath, const std::string& appDir);
// The settings exactly as `ini` holds them: StoreDir is CanonicalFolder(`storedir`), empty when
// none, whether or not the folder exists; missing or malformed numbers give the defaults.
StoreSettings ReadSavedSettings(const TIniFile& ini);
// Saves the settings section: `storeDir` as given (the settings screen's text, ending in '/'),
// then the two numbers. Throws IniError when the store cannot be rewritten (or `storeDir` holds a
// line break).
void WriteStoreSettings(
    TIniFile& ini, std::string_view storeDir, int32_t preferredWidth, int32_t preferredHeight);
