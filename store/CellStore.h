#pragma once
// The rules of the cell store in settings.ini: sections, keys, photo numbering,
// notes and the settings section.
//
//   [settings]            storedir=<folder ending in '/'>  prefw=<int>  prefh=<int>
//   [<CellId>]            memo=<cell note>
//                         <CellId>_<n>=<full path of a photo>     n = 1..3999
//                         t_<CellId>_<n>=<note of that photo>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TIniFile;

// Kind of a key of a cell section: first byte 't' = photo note, 'm' = cell note,
// empty = nothing, anything else = photo key (only the small letters count).
enum class KeyKind { Empty, PhotoNote, CellNote, Photo };
KeyKind ClassifyKey(std::string_view key);

// Which photo of `cell` to show after `current` (full path, or empty for the first one).
// Opens its own TIniFile on `storePath`, prunes dead entries (and later duplicates of the
// result) as it goes, and returns the photo key, or empty when there is none.
// A key is live when it is a photo key whose value names an existing file (not a folder).
// Stepping starts after the first key whose value is `current` (else after the last key),
// goes on in file order and wraps to the start; that key itself is never the result.
// Then every photo key whose file is missing is removed with its "t_" note key. A path
// whose existence cannot be told (no permission, I/O error) counts as existing.
// Throws IniError when the store cannot be read or rewritten.
std::string NextPhotoKey(const std::string& storePath, const std::string& cell, const std::string& current);

// The key under which `path` is to be recorded in `cell`: the first n whose value is empty
// or equal to `path`. std::nullopt when the cell is full (3999 entries). Writes nothing.
std::optional<std::string> ClaimPhotoKey(const TIniFile& ini, const std::string& cell, const std::string& path);

// The key of `cell` whose value equals `path`, searching n = 1..3999; std::nullopt when none.
std::optional<std::string> LookupPhotoKey(const TIniFile& ini, const std::string& cell, const std::string& path);

// A file name (without folder and extension) cell + "_" + m, the first m = 1..4000 for which
// nothing exists at folder + name + extension (a file, a folder or a link all count as
// taken); `folder` is put in front as given. std::nullopt when all 4000 are taken: the
// caller refuses the photo, so no existing file is ever overwritten.
std::optional<std::string> NewPhotoName(const std::string& folder, const std::string& cell,
                                        const std::string& extension);

// Notes (key "memo" and "t_" keys) may hold line breaks; they are stored on one line through a
// reversible escape: a backslash is stored as two backslashes, LF as backslash + 'n', CR as
// backslash + 'r'. A one-line note without a backslash is stored unchanged. UnescapeNote keeps a
// backslash before any other byte as it is. Like every value, a note reads back trimmed of
// blanks at its ends and without one pair of enclosing quotes.
std::string EscapeNote(std::string_view note);
std::string UnescapeNote(std::string_view stored);
// ReadText/WriteText of a note through the escape; an empty note removes the key.
std::string ReadNote(const TIniFile& ini, std::string_view section, std::string_view key);
void WriteNote(TIniFile& ini, std::string_view section, std::string_view key, std::string_view note);

// The values of the settings section as the program uses them.
struct StoreSettings {
    std::string StoreDir;         // folder for photos; see ReadStoreSettings
    int32_t PreferredWidth = 320; // prefw
    int32_t PreferredHeight = 240; // prefh
};
// Reads [settings] of the store at `storePath`: StoreDir is `storedir` when it names an
// existing folder (unchanged, no '/' added), else appDir + "shoots/". Writes nothing;
// a missing file gives the defaults. Throws IniError when the file cannot be read.
StoreSettings ReadStoreSettings(const std::string& storePath, const std::string& appDir);
