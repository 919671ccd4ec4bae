// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo actions that the main screen and the browse screen share: edit a photo (open it in
// the user's application), remove one photo, erase a whole cell. Each asks and reports in the
// program's message boxes and leaves the work to the store (store/CellStore.h); the screen
// checks its own preconditions first and updates what it shows through the callbacks.
#include <functional>
#include <string>

// How a screen words a photo file that could not be deleted; ": " + the reason follows when known.
enum class NotDeletedWording {
    CouldNotDelete, // the main screen: "Could not delete the photo <path>"
    UnableDelete, // the browse screen: "Unable delete photo\n<path>"
};

// Edit photo: "No current image to edit" when `photo` is empty; else `photo` is opened with the
// application for its type, and "Problem launching file" tells when that could not be started.
void EditPhotoFile(const std::string& photo);

// The photo a screen shows after a removal: the cell's first photo whose file exists and its
// note; Path is empty when none is left.
struct PhotoOnShow {
    std::string Path;
    std::string Note;
};

// Remove photo, for the photo on show: asks "Are you sure ?", then names the cell, how many photos
// go and the photo's file name (Enter answers No); on Yes removes `photo` from `cell`
// (RemoveCellPhoto: the file, its entries and their notes), hands the cell's first live photo to
// `show`, then reports "Photo deleted !". No entry of `cell` holding `photo`: "Unable delete
// photo"; a file that could not be deleted is reported in `wording`; `show` is then not called.
// Store errors are reported as Guarded does.
void RemovePhotoAsked(const std::string& cell, std::string photo, NotDeletedWording wording,
    const std::function<void(const PhotoOnShow&)>& show);

// Erase cell: "No active cell. Try push CellId button" when `cell` is empty; else asks "All data
// for this cell will be erased ? Are you sure ?", then names the cell and how many photo files go
// (CountCellPhotos; Enter answers No), and on Yes erases the cell (EraseCell: its photo
// files, then its section). Once it is gone: `beforeReport`, the message "Cell Section Id " + cell
// + " erased", `afterReport` (either may be empty). A photo that could not be deleted is reported
// in `wording`, and the cell keeps what is left of it. Store errors are reported as Guarded does.
void EraseCellAsked(const std::string& cell, NotDeletedWording wording,
    const std::function<void()>& beforeReport, const std::function<void()>& afterReport);
