// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share copy: a new JPEG made from a photo without where it was taken and without our notes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The share copy of the JPEG `jpeg`, made only of what says nothing of where it was taken and
// nothing of our notes: the first image's picture (its tables, frame and scans, byte for byte, up
// to its end of image), a new EXIF segment in the photo's byte order with the tags of IFD0, the
// Exif and interoperability directories and IFD1 that describe the picture, the camera, the
// exposure, the time, the author and the copyright (values copied as they are), the EXIF
// thumbnail's picture alone, the JFIF segment with its thumbnail, the ICC profile when all its
// chunks are there, and the Adobe segment. Everything else is left out (ShareCopy.cpp lists
// it). std::nullopt when `jpeg` is not a JPEG, its EXIF data is damaged, or its first image is
// cut off or a segment is out of place.
std::optional<std::vector<uint8_t>> MakeShareCopy(std::span<const uint8_t> jpeg);

// What WriteShareCopy did.
enum class ShareOutcome {
    Written, // the copy is at the target
    NotShareable, // not a JPEG, damaged EXIF data, a damaged or cut-off picture: nothing written
    Exists, // something is already at the target: nothing written, nothing replaced
    Failed, // the source could not be read or the target written (Error, Reason)
};
struct ShareCopyResult {
    ShareOutcome Outcome = ShareOutcome::Failed;
    // Why, for the user: "not a JPEG", "damaged EXIF data", "the picture is cut off", "damaged
    // JPEG data at byte N", "No space left on device", ...; empty when written.
    std::string Reason;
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
