#pragma once
// The share copy: a new JPEG made from a photo without where it was taken and without our notes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The JPEG `jpeg` without the place and our notes:
//  - in the first EXIF segment, IFD0's ImageDescription entry is removed when its value holds our
//    tag block ("<ormelin>"), and every "<ormelin>" text in the segment (an older, unreferenced
//    block too) is overwritten with zero bytes up to its terminating zero;
//  - the GPS pointer entries of IFD0, the Exif directory and IFD1 are removed, and the GPS
//    directories with their values are overwritten with zero bytes;
//  - every further EXIF segment is left out;
//  - the XMP packet loses our properties (and dc:description's x-default entry, our photo note,
//    when it held them) and the GPS properties of the EXIF schema; a packet that cannot be read
//    is left out. Extended XMP segments are kept.
// An entry is removed in place: the entries after it and the next-directory offset move up by
// 12 bytes and the 12 bytes freed at the directory's end become zeros, so no offset changes and
// the segment keeps its length. A plain ImageDescription, the other segments and the scan data
// are kept as they are. std::nullopt when `jpeg` is not a JPEG, or its EXIF data is damaged (a
// copy that might still carry the place is never made).
std::optional<std::vector<uint8_t>> MakeShareCopy(std::span<const uint8_t> jpeg);

// What WriteShareCopy did.
enum class ShareOutcome {
    Written, // the copy is at the target
    NotShareable, // the source is not a JPEG or its EXIF data is damaged: nothing written
    Exists, // something is already at the target: nothing written, nothing replaced
    Failed, // the source could not be read or the target written (Error, Reason)
};
struct ShareCopyResult {
    ShareOutcome Outcome = ShareOutcome::Failed;
    std::string Reason; // why, for the user ("not a JPEG", "No space left on device"); empty when written
    int Error = 0; // Failed, Exists: the errno value
    explicit operator bool() const { return Outcome == ShareOutcome::Written; }
};

// Reads the photo `source` (a regular file, never changed) and writes its share copy
// (MakeShareCopy) as the new file `target`: written beside it under a temporary name, synced,
// then given the name only when nothing is at `target` (RenameNoReplace); the temporary file is
// removed on any failure. The copy's mode is 0666 less the umask.
ShareCopyResult WriteShareCopy(const std::string& source, const std::string& target);

// The same into `folder`, under a name of its own: "shared-N.jpg" with the first free N
// (1..9999), since a store's file names carry the cell. `written` is the copy's path when made.
ShareCopyResult WriteShareCopyInFolder(
    const std::string& source, const std::string& folder, std::string& written);
