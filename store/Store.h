// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store as the program and the tool use it: one object opened on the data folder, offering
// each thing a screen or a command does with settings.ini. Every call reads the store afresh (so
// that a change made elsewhere, by another screen or a sync, is seen) and returns what happened;
// nothing here throws for a store that cannot be read or saved. Where a call fails, Reason is the
// store's own message ("cannot save settings file \"...\": No space left on device"), the store's
// file stays as it was last saved, and Error is EIO.
//
// Where the data folder is, without Qt:
//  - the executable's own folder when it is writable and already holds a settings.ini (a portable
//    copy, or a build tree that holds a store);
//  - else the per-user data folder: $XDG_DATA_HOME/ormelin/ when XDG_DATA_HOME is an absolute
//    path, else $HOME/.local/share/ormelin/.
#include "exif/PhotoTag.h"
#include "files/Result.h"
#include "store/CellStore.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kStoreFileName = "settings.ini";

// The per-user data folder, with a trailing '/' (not created here).
std::string UserDataFolder();
// The data folder of a copy of the program whose executable lies in `exeDir` (with a trailing
// '/'), by the rule above.
std::string DataFolderOf(const std::string& exeDir);
// Makes the per-user data folder `folder` when it is no folder yet: its parents as usual (0755),
// the folder itself the user's alone (0700), since cells with notes are a diary of where the user
// has been. An existing folder keeps its mode.
Result MakeUserDataFolder(const std::string& folder);

// Which of the store's sections are cells.
//  - AsRead: the cells lookups can read: every section with a name but the settings section (its
//    name in any letter case), each name once (letter case folded, the first in file order, since
//    lookups take the first match and a later section of the same name is never read). The tool,
//    the export and the reminders list these.
//  - AsWritten: every section but those named exactly "settings", as the file spells them (the
//    browse screen's list, which also shows a later "[Settings]" or a second section of a name).
enum class SectionRule { AsRead, AsWritten };
std::vector<std::string> CellSections(
    const std::vector<std::string>& sections, SectionRule rule = SectionRule::AsRead);

// One photo of a cell as listed: its key, its path and its note.
struct CellPhoto {
    std::string Key;
    std::string Path;
    std::string Note;
};
// One cell as listed: its name, its note and (when asked for) its photo keys in file order, the
// first of each key name (a later key of the same name is never read).
struct CellRecord {
    std::string Cell;
    std::string Note;
    std::vector<CellPhoto> Photos;
};
enum class WithPhotos { No, Yes };

// The notes the store holds for a cell and for the photo on show.
struct StoredNotes {
    std::string CellNote;
    std::string PhotoNote; // empty when the photo has no entry in the cell
    bool PhotoRecorded = false; // the photo has an entry in the cell
};

// Notes to record for a photo of a cell, and to put in the photo's tag.
struct PhotoNotes {
    std::string Cell;
    std::string Photo; // full path
    std::string CellNote; // the cell note the tag carries when no ChooseCellNote is given
    std::string PhotoNote;
};
// Asked with the cell note the store holds: the cell note the photo's tag carries and the store
// keeps (the typed one, or the stored one when the user keeps it).
using ChooseCellNote = std::function<std::string(const std::string& stored)>;

// What recording notes or a photo did.
struct NotesRecord {
    bool Recorded = false; // WriteNotes: the photo has an entry; RecordPhoto: the entry was made
    TagWriteResult Tag; // the photo's tag, when it was written
    bool CellNoteWritten = false; // the typed cell note replaced the stored one
    Result Status; // the store could not be read or saved (Recorded says how far it came)
};

class Store {
public:
    // The store in `folder` (a trailing '/' is added when missing).
    explicit Store(std::string folder);
    // The store kept in the file `path` (a store under another name than settings.ini, as a test
    // or an export of a copy has it); Folder() is the folder of `path`.
    static Store OfFile(std::string path);

    const std::string& Folder() const { return m_folder; }
    // Folder() + "settings.ini", or the file OfFile named.
    const std::string& Path() const { return m_path; }

    // A cell's view: its first live photo (dead entries dropped, as NextPhotoKey does), its note,
    // the photo's note (ReadCellView).
    Valued<CellView> ViewCell(const std::string& cell) const;
    // The photo after `current` in `cell` (the first when `current` is empty), dead entries
    // dropped on the way (NextPhotoKey), with the cell's and the photo's notes; Photo is empty
    // when the cell has no live photo.
    Valued<CellView> NextPhoto(const std::string& cell, const std::string& current) const;
    // The stored cell note of `cell` and the note of `photo` (none when `photo` is empty or has
    // no entry in the cell).
    Valued<StoredNotes> ReadNotes(const std::string& cell, const std::string& photo) const;
    // The cells in file order (CellSections), with their notes and, when asked, photos.
    Valued<std::vector<CellRecord>> Cells(
        WithPhotos photos = WithPhotos::No, SectionRule rule = SectionRule::AsRead) const;
    // The existing photo files that erasing `cell` would delete (CountCellPhotos).
    Valued<int> CountPhotos(const std::string& cell) const;

    // Records `note` as the cell note of `cell` (an empty note removes it).
    Result WriteCellNote(const std::string& cell, const std::string& note);
    // The notes of a photo on show, in this order: the photo note is stored under the photo's
    // entry (nothing at all when the photo has no entry in the cell: Recorded false), then, when
    // `choose` is given, it is asked with the stored cell note; the photo is tagged with the
    // photo note and the cell note (the chosen one, else notes.CellNote); last the chosen cell
    // note replaces the stored one when it differs. Without `choose` the stored cell note stays.
    NotesRecord WriteNotes(const PhotoNotes& notes, const ChooseCellNote& choose);
    // A new photo of a cell, in this order: `choose` is asked with the stored cell note, the
    // photo is tagged with the chosen cell note (no photo note) unless `tagged` says how a copy
    // was already written with its tag, its bytes are flushed to the disk, its entry is recorded (Recorded
    // false, with Status fine, when the cell is full: nothing more is written), and last the chosen cell note
    // replaces the stored one when it differs.
    NotesRecord RecordPhoto(
        const PhotoNotes& notes, const ChooseCellNote& choose, const TagWriteResult* tagged = nullptr);
    // Removes the photo `path` of `cell`: the file, then its entries and their notes
    // (RemoveCellPhoto).
    Valued<RemovedPhoto> RemovePhoto(const std::string& cell, const std::string& path);
    // Deletes every photo file of `cell`, then its section (EraseCell).
    Valued<ErasedCell> EraseCell(const std::string& cell);
    // Drops now the entries of missing photos, however recently they went (PruneDeadEntries).
    Valued<int> PruneDeadEntries();

    // The settings as the program uses them; a missing or unusable photo folder gives the data
    // folder's "shoots/" (ReadStoreSettings).
    Valued<StoreSettings> Settings() const;
    // Saves the settings section (WriteStoreSettings) and gives them back as saved
    // (ReadSavedSettings: the folder ends in one '/', whether or not it exists).
    Valued<StoreSettings> WriteSettings(
        std::string_view storeDir, int32_t preferredWidth, int32_t preferredHeight);

private:
    std::string m_folder;
    std::string m_path;
};

class TIniFile;

// Many records in one run on a store (an import): the store is read once, at Open(), the records
// are made in that model and saved together, at Save(), in one rewrite each. Nothing throws: a
// store that cannot be read or saved gives a failed Result (Error EIO, Reason the store's message)
// (naming the file) and the file keeps what was last saved. A batch dropped without Commit() saves nothing
// new.
class StoreBatch {
public:
    explicit StoreBatch(const Store& store);
    ~StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    // Reads the store; later calls do nothing.
    Result Open();
    bool IsOpen() const;
    // The model the records are made in, for lookups between them (only after a good Open()).
    const TIniFile& Model() const;
    // Records `path` under `key` of `cell`, then the cell note and the photo note, each only when
    // it differs from the stored one (a stored cell note whose block form equals `cellNote`, as
    // a photo without an XMP packet carries it, is kept). Made in the model: Save() writes them.
    Result Record(const std::string& cell, const std::string& key, const std::string& path,
        const std::string& cellNote, const std::string& photoNote);
    // Writes the waiting records now (nothing when there are none).
    Result Save();
    // Save(), then the batch ends.
    Result Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
