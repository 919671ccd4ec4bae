// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Import of tagged photos: the JPEG files directly in a folder whose EXIF image description
// holds the tag block are copied into the store folder and recorded under the tag's cell with
// the tag's notes. Standard library and the core libraries only.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Progress of an import, so that a screen can repaint and answer while it runs. Called between
// the entries of the folder listing (done: entries looked at so far, total: 0, not known yet),
// then before each listed file is read and imported (done: files handled so far, total: files
// listed). It may not touch the store.
using ImportProgress = std::function<void(std::size_t done, std::size_t total)>;

// The names (no folder) of the JPEG files directly in `folder` (HasJpegExtension), in the order
// the file system lists them: regular files only (or links to them); subfolders, FIFOs, sockets
// and devices are neither listed nor opened, and subfolders are not entered. A folder that cannot
// be listed gives no names.
std::vector<std::string> ListJpegFiles(const std::string& folder, const ImportProgress& progress = {});

struct ImportSummary {
    int imported = 0; // the count the user is told
    int refused = 0; // tagged files not imported: the sum of the four counts below
    int badCell = 0; // the tag names no valid CellId
    int noName = 0; // every file name of the cell is taken in the store folder
    int cellFull = 0; // the cell holds 3999 photo entries
    int copyFailed = 0; // the photo could not be read, or copied into the store folder
    int alreadyStored = 0; // the same photo (same bytes) is recorded under its cell already
    int untagged = 0; // JPEG files without the tag block
    std::string error; // a store error that stopped the import, naming the file
};

// Lists `folder` (ListJpegFiles) and imports every tagged photo in it, in listing order, into the
// store at `storePath` with the photo files in `storeDir` (created when missing). For each photo:
// the tag's cell must be a CellId (else refused); a photo whose bytes equal those of a photo
// recorded under the tag's cell (one imported earlier, or earlier in this run) is skipped and
// counted in alreadyStored, with nothing copied or written; the notes come from the photo's XMP packet when
// it names the same cell, else from the block (ReadPhotoTag); a new file name is reserved in `storeDir`
// (ReservePhotoPath's name, found through one listing of the folder: PhotoFolder; the source's
// extension made small; refused when every name is taken or the folder cannot be used); the
// cell must have a free photo key (refused when full); the file is copied byte for byte (mode
// 0666 less the umask; refused when the copy fails, leaving nothing); then the path is recorded
// and the tag's cell note and photo note are written, each only when it differs from what is
// stored. settings.ini is read once, at the first tagged photo (a folder without any leaves it
// alone), and the records are made in that model and saved together (IniBatch): at most once a
// second while the import runs, and once at the end, each save after one flush of the copies
// made since the last one, so that no record names a photo whose bytes are not on the disk. The
// file is the same as with one save per change. A store error (or a failed flush) stops the run
// and is returned in `error`; the copies whose records were not saved are removed and not
// counted. The copies made and not yet recorded are listed in a journal beside settings.ini
// (".settings.ini.import"), emptied at each save and removed at the end; after a crash or a kill,
// the next import (or RecoverInterruptedImport at start-up) removes those copies, each only when
// it is still the file made (device, inode and size) and no record names it. Importing the
// folder again copies and records those photos afresh, so none is recorded twice.
ImportSummary ImportFolder(const std::string& folder, const std::string& storePath,
    const std::string& storeDir, const ImportProgress& progress = {});

// Removes the copies an import that was killed or crashed made and did not record (see
// ImportFolder), unless an import into `storePath` is running now. Returns how many.
int RecoverInterruptedImport(const std::string& storePath);
