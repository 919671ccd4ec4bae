// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TIniFile: reader and writer of settings.ini.
// The whole file is read and parsed when the object is created; every change
// (WriteText, WriteNumber, RemoveSection, RemoveKey) rewrites the whole file at once, unless an
// IniBatch is open on the object: then the changes are made to the model and saved together.
// Text is 8-bit (UTF-8 on Linux) and passed through unchanged.
//
// Text form. A line ends at CR LF, a lone CR or a lone LF; every byte <= 0x20 is trimmed
// from both ends of a line and empty lines are skipped.
//   ;comment            before the first header: a comment section named by the line;
//                       inside a section: a comment entry (ident = the line, no value)
//   [name]              a section header; the name is taken untrimmed ("[]" is allowed)
//   key = value         split at the first '='; both sides trimmed, then one pair of
//                       enclosing '"' or '\'' is removed from the value
//   anything else       inside a section: an entry with an empty ident; before: dropped
// Names are looked up with ASCII letters folded (a-z = A-Z, no other byte folded); an empty
// name or one that begins with ';' is never found; with duplicates the first in file order
// wins. Saved form: "[name]" or the comment line, then "ident=value" or the comment line,
// every line ending in CR LF, one empty line between sections (none after a comment
// section, none at the end).
//
// A UTF-8 byte-order mark at the start of the file is skipped when reading; saves write none.
//
// Saving never truncates the file in place: it goes through AtomicFile (files/AtomicFile.h).
// A symbolic link is followed once, when the save opens the file, and stays a link; the file's
// permission bits (and owner, where allowed) are kept; a new file is created 0600, less the
// umask; a file the user may not write is not replaced. A failed save leaves the previous file
// byte for byte as it was, removes the temporary file and throws IniError; the object still
// holds the change.
#include "files/AtomicFile.h"
#include "store/StoreError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
public:
    // Reads and parses `path`; a missing file gives an empty model. Throws IniError
    // when the file exists but cannot be read.
    explicit TIniFile(std::string path);
    // Parses `text` as if it were the content of `path`, without touching the disk;
    // later saves go to `path`.
    TIniFile(std::string path, std::string_view text);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& Path() const;

    // The value (trimmed and unquoted) of the first `key` in the first `section`, else `def`.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view def) const;
    // Replaces the value in place or appends the key (and the section) at the end; an empty
    // value removes the key but keeps the section. With an empty section or key name nothing
    // changes. Always saves. Throws IniError when the save fails, and before any change when
    // the section, key or value holds a CR, an LF or a zero byte (no caller can add a line).
    void WriteText(std::string_view section, std::string_view key, std::string_view value);
    // ReadText converted: optional blanks/tabs, optional sign, optional base prefix ("$", "x",
    // "X", "0x", "0X" = 16, "%" = 2, "&" = 8), then digits to the end. Decimal must fit in
    // int32; other bases may use all 32 bits (two's complement). Anything else gives `def`.
    int32_t ReadNumber(std::string_view section, std::string_view key, int32_t def) const;
    // WriteText of the value in decimal.
    void WriteNumber(std::string_view section, std::string_view key, int32_t value);
    // Clears `list`, then the idents of the section's entries in file order, comments left out.
    void ListKeys(std::string_view section, std::vector<std::string>& list) const;
    // Clears `list`, then every section name in file order, comment sections left out.
    void ListSections(std::vector<std::string>& list) const;
    // Removes the first matching section with all its lines and saves; nothing when not found.
    void RemoveSection(std::string_view section);
    // Removes the first matching key and saves; a section left with only comments (or
    // nothing) goes too. Nothing happens when the section or key is not found.
    void RemoveKey(std::string_view section, std::string_view key);

    // The exact bytes the next save would write for the current model.
    std::string SavedText() const;

    // Whether this object's saves sync the file and its folder (Synced unless changed). Only
    // benchmarks and fuzzers turn it off.
    void SetDurability(Durability durability);

private:
    friend class IniBatch;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Several changes, one save. While a batch is open on a TIniFile, its changes are made to the
// model only (lookups see them at once, as a fresh read of the saved file would give them);
// Save() writes them all in one rewrite, Commit() saves and ends the batch. A batch that ends
// without Commit() (an error on the way) saves nothing new: the file keeps what was last
// saved, the model keeps the changes. A batch opened inside another saves nothing itself: the
// outer one saves. A failed save throws IniError and leaves the changes pending.
class IniBatch {
public:
    explicit IniBatch(TIniFile& ini);
    ~IniBatch();
    IniBatch(const IniBatch&) = delete;
    IniBatch& operator=(const IniBatch&) = delete;

    // Whether changes wait to be saved.
    bool Pending() const;
    // Writes the waiting changes now (nothing when there are none); the batch stays open.
    void Save();
    // Save(), then the batch ends.
    void Commit();

private:
    TIniFile* m_ini;
};
