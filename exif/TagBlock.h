// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tag block: "<ormelin>|" + CellId + "|" + cell note + "|" + photo note + "|</ormelin>",
// Windows-1252, stored as a JPEG's EXIF ImageDescription.
#include "files/AtomicFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TExif;

// What WriteTagBlock did.
enum class TagOutcome {
    Written, // the block is in the file
    NotTaggable, // not a ".jpg"/".jpeg" name, not a JPEG, no room for the block or the XMP packet:
                 // the file is untouched
    Failed, // the file could not be read or replaced (full disk, read-only file, ...): untouched
};
struct TagWriteResult {
    TagOutcome Outcome = TagOutcome::Failed;
    std::string Path; // the target path as given
    // NotTaggable: what the file lacks; Failed: the system's reason ("No space left on device").
    std::string Reason;
    int Error = 0; // Failed: the errno value
    // Written: the photo's XMP packet cannot be read (it is kept as it was), so the notes are
    // stored only in the block, which lacks some of their characters (BlockFormOf).
    bool NotesAltered = false;

    explicit operator bool() const { return Outcome == TagOutcome::Written; }
    // Failed: "Cannot rewrite <path>: <reason>", for the user; otherwise empty.
    std::string FailureText() const;
    // NotesAltered: the line that tells the user so; otherwise empty.
    std::string NotesText() const;
};

// Writes the block built from the UTF-8 texts into `targetPath` (a copy of `sourcePath` with the
// block; callers pass the same path twice, and then the photo is read from the very descriptor
// that is replaced). Every "|" is removed from the block's notes. In the same rewrite the photo's
// XMP packet gets the cell and the notes as given, in UTF-8 (InsertXmpTag, exif/Xmp.h); a packet
// that would not fit into its segment makes the photo NotTaggable, as a block would, and one
// that cannot be read is kept, the notes then only in the block (NotesAltered says when that
// changed them).
// Only ".jpg"/".jpeg" files (any letter case) that start with an APP0 segment or hold EXIF data
// are tagged. The new file goes through AtomicFile (files/AtomicFile.h): the target is opened
// with O_NOFOLLOW in its folder, so a target that is a symbolic link fails (ELOOP); its
// permissions (and owner, where allowed) are kept, a new target takes the source's permission
// bits; a read-only target is not replaced. Nothing else in the EXIF data is lost or moved.
// `Unsynced` skips the syncs of the file and folder (for measurements and tools that sync
// themselves).
TagWriteResult WriteTagBlock(const std::string& cellNote, const std::string& photoNote,
    const std::string& cellId, const std::string& sourcePath, const std::string& targetPath,
    Durability durability = Durability::Synced);

// The tag block for the UTF-8 texts, in Windows-1252, without its zero byte. Every "|" and zero
// byte is removed from the three texts, so the block always splits into five fields.
std::string MakeTagBlock(std::string_view cellNote, std::string_view photoNote, std::string_view cellId);

// The JPEG `jpeg` with `block` (8-bit text, its zero byte added here) as the value of IFD0's
// ImageDescription entry, stored as the last bytes of the EXIF segment:
//  - no EXIF segment anywhere before the start of scan, but an APP0 first: a new 100 + N byte
//    EXIF segment after the APP0, whose IFD0 also holds the tags the EXIF standard requires
//    (XResolution and YResolution 72/1, ResolutionUnit 2, YCbCrPositioning 1);
//  - an ImageDescription entry: the entry points at the block; an earlier block that ends the
//    segment is replaced, any other old value stays in place, unreferenced;
//  - no ImageDescription entry: a copy of IFD0 with the entry added in tag order goes to the end
//    of the segment, followed by the block, and the TIFF header points at the copy.
// No other byte of the file moves, so every offset in the EXIF data stays valid.
// std::nullopt when the block cannot be stored: not a JPEG, neither APP0 nor EXIF data, EXIF
// data cut off or without a readable IFD0, or a segment that would pass 65535 bytes.
std::optional<std::vector<uint8_t>> InsertTagBlock(std::span<const uint8_t> jpeg, std::string_view block);

// True when the EXIF record `exif` holds a tag block: its ImageDescription carries "<ormelin>".
bool HasTagBlock(const TExif& exif);

// The fields of a tag block, converted to UTF-8.
struct TagFields {
    std::string Cell;
    std::string CellNote;
    std::string PhotoNote;
};
// Splits an ImageDescription holding "<ormelin>" at every "|": field 1 is the cell, 2 the cell
// note, 3 the photo note; missing fields are empty. std::nullopt when there is no "<ormelin>".
std::optional<TagFields> ParseTagBlock(std::string_view description);

// True when `text` is four unsigned decimal numbers without leading zeros joined by "-": the
// first three up to 2^32 - 1, the cell id up to 2^36 - 1 (cell/CellId.h).
bool IsValidCellId(std::string_view text);

// What a note read back from the block alone is: without "|" and zero bytes, "?" for what
// Windows-1252 lacks.
std::string BlockFormOf(std::string_view note);

// Conversions between UTF-8 and Windows-1252 ("?" for what 1252 lacks).
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);
