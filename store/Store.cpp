// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Store.h"

#include "exif/TagBlock.h"
#include "files/NewFile.h"
#include "store/DeadEntryGrace.h"
#include "store/IniFile.h"
#include "text/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Runs `work` on the store; a store that cannot be read or saved becomes a failed Result.
template <typename Work> Result OnStore(Work&& work)
{
    try {
        work();
        return Result::Ok();
    } catch (const IniError& e) {
        return Result::Failed(EIO, e.what());
    }
}

template <typename T, typename Work> Valued<T> ValueOnStore(Work&& work)
{
    T value {};
    Result status = OnStore([&] { value = work(); });
    if (!status)
        return Valued<T>::Failed(std::move(status));
    return Valued<T>::Of(std::move(value));
}

void ListPhotos(const TIniFile& ini, CellRecord& record)
{
    std::vector<std::string> keys;
    ini.ListKeys(record.Cell, keys);
    std::unordered_set<std::string> seen;
    for (const std::string& key : keys) {
        if (ClassifyKey(key) != KeyKind::Photo || !seen.insert(AsciiLower(key)).second)
            continue;
        record.Photos.push_back(
            { key, ini.ReadText(record.Cell, key, ""), ReadPhotoNote(ini, record.Cell, key) });
    }
}

// The cell note goes in last, when one was chosen and it differs from the stored one.
void ReplaceCellNote(TIniFile& ini, const std::string& cell, const std::string& stored,
    const std::optional<std::string>& chosen, NotesRecord& record)
{
    if (chosen && stored != *chosen) {
        ::WriteCellNote(ini, cell, *chosen);
        record.CellNoteWritten = true;
    }
}

} // namespace

std::string UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME counts as unset; with HOME unset as well the base is
    // "/.local/share", giving "/.local/share/ormelin/".
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return WithSlash(base) + "ormelin/";
}

std::string DataFolderOf(const std::string& exeDir)
{
    // The writability test comes first, so a read-only executable folder is passed over even when
    // it holds a settings.ini.
    if (::access(exeDir.c_str(), W_OK) != 0)
        return UserDataFolder();
    // exeDir is expected to end in '/', so the store file name is appended directly.
    if (::access((exeDir + std::string(kStoreFileName)).c_str(), F_OK) == 0)
        return exeDir;
    return UserDataFolder();
}

Result MakeUserDataFolder(const std::string& folder)
{
    if (IsFolder(folder))
        return Result::Ok();
    // The search starts before the last byte, so a trailing '/' is skipped:
    // "/home/u/.local/share/ormelin/" gives the parent "/home/u/.local/share/".
    const std::string parent = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
    // Starting at 1 keeps the leading '/' from making an empty prefix; each prefix ending before a
    // '/' is created in turn ("/home", "/home/u", ...). Their errors are ignored, and a parent
    // that could not be made shows up in the final mkdir's errno.
    for (size_t i = 1; i <= parent.size(); ++i) {
        if (i == parent.size() || parent[i] == '/')
            ::mkdir(parent.substr(0, i).c_str(), 0755);
    }
    // EEXIST counts as success, as when the folder came into being after the IsFolder check.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return Result::Ok();
    return Result::Failed(errno);
}

std::vector<std::string> CellSections(const std::vector<std::string>& sections, SectionRule rule)
{
    std::vector<std::string> cells;
    std::unordered_set<std::string> seen;
    for (const std::string& section : sections) {
        // AsWritten keeps empty names, duplicates and any case variant of the settings name. For
        // example, ["A", "Settings", "a", ""] gives ["A", "Settings", "a", ""] here, but only
        // ["A"] under AsRead.
        if (rule == SectionRule::AsWritten) {
            if (section != kSettingsSection)
                cells.push_back(section);
            continue;
        }
        // An empty name is never found by a lookup, so it cannot be a readable cell.
        if (section.empty())
            continue;
        std::string folded = AsciiLower(section);
        // This matches the ASCII-only folding of TIniFile lookups, so only the section that
        // lookups actually reach is listed, under its own spelling.
        if (folded != kSettingsSection && seen.insert(std::move(folded)).second)
            cells.push_back(section);
    }
    return cells;
}

// m_path can use m_folder because m_folder is declared first and so is initialised first.
Store::Store(std::string folder)
    : m_folder(WithSlash(std::move(folder)))
    , m_path(m_folder + std::string(kStoreFileName))
{
}

// "exports/copy.ini" gives the folder "exports/", and a bare "copy.ini" gives "./". The
// constructor's default path is then replaced by `path`.
Store Store::OfFile(std::string path)
{
    const std::string::size_type slash = path.rfind('/');
    Store store(slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
    store.m_path = std::move(path);
    return store;
}

Valued<CellView> Store::ViewCell(const std::string& cell) const
{
    return ValueOnStore<CellView>([&] { return ReadCellView(m_path, cell); });
}

Valued<CellView> Store::NextPhoto(const std::string& cell, const std::string& current) const
{
    return ValueOnStore<CellView>([&] {
        // The model is not const, since NextPhotoKey may drop dead entries and save.
        TIniFile ini(m_path);
        // The pruning only removes entries: the key chosen and its texts are still in the model.
        std::string key = NextPhotoKey(ini, cell, current);
        return CellViewOf(ini, cell, std::move(key));
    });
}

Valued<StoredNotes> Store::ReadNotes(const std::string& cell, const std::string& photo) const
{
    return ValueOnStore<StoredNotes>([&] {
        // A const model: this call only reads and never saves.
        const TIniFile ini(m_path);
        StoredNotes stored;
        stored.CellNote = ReadCellNote(ini, cell);
        if (!photo.empty()) {
            // PhotoRecorded is set only when the photo has an entry; its note may still be empty.
            if (const auto key = LookupPhotoKey(ini, cell, photo)) {
                stored.PhotoNote = ReadPhotoNote(ini, cell, *key);
                stored.PhotoRecorded = true;
            }
        }
        return stored;
    });
}

Valued<std::vector<CellRecord>> Store::Cells(WithPhotos photos, SectionRule rule) const
{
    return ValueOnStore<std::vector<CellRecord>>([&] {
        const TIniFile ini(m_path);
        std::vector<std::string> sections;
        ini.ListSections(sections);
        std::vector<CellRecord> cells;
        for (const std::string& section : CellSections(sections, rule)) {
            CellRecord record;
            record.Cell = section;
            record.Note = ReadCellNote(ini, section);
            if (photos == WithPhotos::Yes)
                ListPhotos(ini, record);
            cells.push_back(std::move(record));
        }
        return cells;
    });
}

Valued<int> Store::CountPhotos(const std::string& cell) const
{
    // The model is a temporary that lives only for this call.
    return ValueOnStore<int>([&] { return CountCellPhotos(TIniFile(m_path), cell); });
}

Result Store::WriteCellNote(const std::string& cell, const std::string& note)
{
    return OnStore([&] {
        // One fresh read; the free WriteCellNote changes this model and saves it.
        TIniFile ini(m_path);
        ::WriteCellNote(ini, cell, note);
    });
}

NotesRecord Store::WriteNotes(const PhotoNotes& notes, const ChooseCellNote& choose)
{
    NotesRecord record;
    record.Status = OnStore([&] {
        TIniFile ini(m_path);
        // Without an entry the lambda returns early: Status is Ok, Recorded stays false, and
        // neither the store nor the tag is touched.
        const auto key = LookupPhotoKey(ini, notes.Cell, notes.Photo);
        if (!key)
            return;
        record.Recorded = true;
        WritePhotoNote(ini, notes.Cell, *key, notes.PhotoNote);
        // The stored note is read only when choose is given, so choose is called at most once.
        const std::string stored = choose ? ReadCellNote(ini, notes.Cell) : std::string();
        const std::optional<std::string> chosen = choose ? std::optional(choose(stored)) : std::nullopt;
        // The tag is written before the cell note is saved, so if that save throws, Status fails
        // while Recorded and Tag are already set.
        record.Tag = WriteTagBlock(
            chosen.value_or(notes.CellNote), notes.PhotoNote, notes.Cell, notes.Photo, notes.Photo);
        ReplaceCellNote(ini, notes.Cell, stored, chosen, record);
    });
    return record;
}

NotesRecord Store::RecordPhoto(
    const PhotoNotes& notes, const ChooseCellNote& choose, const TagWriteResult* tagged)
{
    NotesRecord record;
    record.Status = OnStore([&] {
        TIniFile ini(m_path);
        const std::string stored = ReadCellNote(ini, notes.Cell);
        const std::optional<std::string> chosen = choose ? std::optional(choose(stored)) : std::nullopt;
        // The tag goes in before the entry is claimed and before the note is stored.
        record.Tag = tagged
            ? *tagged
            : WriteTagBlock(chosen.value_or(notes.CellNote), {}, notes.Cell, notes.Photo, notes.Photo);
        // The photo's bytes reach the disk before the record that names it. A failed flush leaves
        // the file as the system holds it, and the record still goes in.
        FlushFile(notes.Photo);
        // If this save throws, the tag is already written and Recorded stays false.
        if (!RecordPhotoEntry(ini, notes.Cell, notes.Photo))
            return; // the cell is full: nothing recorded
        record.Recorded = true;
        ReplaceCellNote(ini, notes.Cell, stored, chosen, record);
    });
    return record;
}

Valued<RemovedPhoto> Store::RemovePhoto(const std::string& cell, const std::string& path)
{
    return ValueOnStore<RemovedPhoto>([&] {
        TIniFile ini(m_path);
        return RemoveCellPhoto(ini, cell, path);
    });
}

Valued<ErasedCell> Store::EraseCell(const std::string& cell)
{
    // The :: picks the free function; unqualified, the name would find this member.
    return ValueOnStore<ErasedCell>([&] { return ::EraseCell(m_path, cell); });
}

Valued<int> Store::PruneDeadEntries()
{
    return ValueOnStore<int>([&] {
        TIniFile ini(m_path);
        // The :: picks the free function rather than this member; its result is the count it
        // returns.
        return ::PruneDeadEntries(ini);
    });
}

namespace {
// OnStore for a batch: a message that does not name the file it is about gets its name.
template <typename Work> Result OnBatch(Work&& work)
{
    try {
        work();
        return Result::Ok();
    } catch (const IniError& e) {
        std::string reason = e.what();
        // A message is extended only when the error carries a path that the message lacks. For
        // example, "cannot save" with path "/d/settings.ini" becomes "cannot save
        // (/d/settings.ini)".
        if (!e.path().empty() && reason.find(e.path()) == std::string::npos)
            reason += " (" + e.path() + ")";
        return Result::Failed(EIO, std::move(reason));
    }
}
} // namespace

// Both optionals start empty and are filled in Open(). batch is open on *ini, so ini must outlive
// it.
struct StoreBatch::Impl {
    std::string path;
    std::optional<TIniFile> ini;
    std::optional<IniBatch> batch;
};

StoreBatch::StoreBatch(const Store& store)
    : m_impl(std::make_unique<Impl>())
{
    // Only the path is copied; nothing is read until Open().
    m_impl->path = store.Path();
}

StoreBatch::~StoreBatch()
{
    m_impl->batch.reset(); // before the model it is open on
}

Result StoreBatch::Open()
{
    // Once a model exists, further calls return Ok without reading again.
    if (m_impl->ini)
        return Result::Ok();
    return OnBatch([&] {
        // If reading throws, emplace leaves ini empty, so IsOpen() stays false and Open() can be
        // tried again.
        m_impl->ini.emplace(m_impl->path);
        m_impl->batch.emplace(*m_impl->ini);
    });
}

bool StoreBatch::IsOpen() const
{
    return m_impl->ini.has_value();
}

const TIniFile& StoreBatch::Model() const
{
    return *m_impl->ini;
}

Result StoreBatch::Record(const std::string& cell, const std::string& key, const std::string& path,
    const std::string& cellNote, const std::string& photoNote)
{
    return OnBatch([&] {
        TIniFile& ini = *m_impl->ini;
        // With the batch open this changes only the model; a value holding CR, LF or a zero byte
        // throws and becomes a failed Result. An empty path removes the key.
        ini.WriteText(cell, key, path);
        const std::string storedCellNote = ReadCellNote(ini, cell);
        // The cell note is read back after the photo's key is written, and a stored note is kept
        // when either it or its block form already equals cellNote.
        if (storedCellNote != cellNote && BlockFormOf(storedCellNote) != cellNote)
            WriteCellNote(ini, cell, cellNote);
        if (ReadPhotoNote(ini, cell, key) != photoNote)
            WritePhotoNote(ini, cell, key, photoNote);
    });
}

Result StoreBatch::Save()
{
    return OnBatch([&] {
        // Before a successful Open() there is no batch, and this returns Ok without writing.
        if (m_impl->batch)
            m_impl->batch->Save();
    });
}

Result StoreBatch::Commit()
{
    return OnBatch([&] {
        if (m_impl->batch)
            m_impl->batch->Commit();
    });
}

Valued<StoreSettings> Store::Settings() const
{
    // ReadStoreSettings reads the file itself; m_folder is the base for the default photo folder.
    return ValueOnStore<StoreSettings>([&] { return ReadStoreSettings(m_path, m_folder); });
}

Valued<StoreSettings> Store::WriteSettings(
    std::string_view storeDir, int32_t preferredWidth, int32_t preferredHeight)
{
    return ValueOnStore<StoreSettings>([&] {
        TIniFile ini(m_path);
        WriteStoreSettings(ini, storeDir, preferredWidth, preferredHeight);
        // The settings are read back from the same model just saved, without a second disk read.
        return ReadSavedSettings(ini);
    });
}
