// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo's tag as a whole: the tag block (exif/TagBlock.h) and the XMP packet beside it
// (exif/Xmp.h), written into photo files and read back from them.
#include "exif/TagBlock.h"
#include "files/AtomicFile.h"
#include "files/NewFile.h"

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

// What WriteTaggedCopy did: the copy, and the tag in it.
struct TaggedCopy {
    CopyOutcome Copy; // why the copy failed (the target then holds part of it at most)
    // Written: the copy holds the tag; NotTaggable: the copy holds the photo's bytes as they are;
    // Failed only with a failed copy.
    TagWriteResult Tag;
    explicit operator bool() const { return bool(Copy); }
    // A failed copy: why ("No space left on device", "not a regular file", "the photo changed
    // while it was being read", ...); otherwise empty.
    std::string Reason() const { return Copy ? std::string() : Tag.Reason; }
};
// Copies the photo `source` into `target`, a descriptor open for writing on a new, empty file of
// ours named `targetPath`, in one pass: the source is read once, and a photo WriteTagBlock would
// tag is written with the very bytes WriteTagBlock would give it; any other file (another
// extension, a JPEG without room for the tag) is copied as it is. The source is opened as
// OpenRegularFile does; a source that changes while it is read fails (EAGAIN). `target` is synced
// unless `flush` is false. On failure the target may hold part of the data: the caller removes
// the file it created.
TaggedCopy WriteTaggedCopy(const std::string& cellNote, const std::string& photoNote,
    const std::string& cellId, const std::string& source, int target, const std::string& targetPath,
    bool flush = true);

// What WriteTagBlock makes of the JPEG `jpeg` held whole: InsertTagBlock with MakeTagBlock's
// block, then InsertXmpTag. std::nullopt when either cannot be stored.
std::optional<std::vector<uint8_t>> TagJpeg(std::span<const uint8_t> jpeg, std::string_view cellNote,
    std::string_view photoNote, std::string_view cellId);

// The tag of the photo at `path` (read with `exif`): the tag block, with the notes of the photo's
// XMP packet when that packet names the same cell (a note the packet lacks comes from the block).
// std::nullopt when the photo holds no tag block.
std::optional<TagFields> ReadPhotoTag(const std::string& path, const TExif& exif);
// The same on the photo's open descriptor `fd` (the one `exif` was read from); its offset is not
// moved.
std::optional<TagFields> ReadPhotoTag(int fd, const TExif& exif);
