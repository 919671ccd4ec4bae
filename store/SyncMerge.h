// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two devices, one store: merging the copies of settings.ini a folder synchroniser leaves when both
// devices changed the file before they met again ("settings.sync-conflict-YYYYMMDD-HHMMSS-ID.ini").
//
// The merge is per cell and per key, three-way where it can be. The base is the last merged
// state, kept by each device in its own `.ormelin-sync/base.ini` (the store folder's
// `.stignore`, written once, keeps that folder and the cell database off the other devices).
// Without a base every difference counts as changed on both sides, which loses nothing.
//
//   key kind        both the same / one side changed       changed on both sides
//   cell note,      that value (a removal counts as a      "ours [other device: theirs]"; a
//   photo note      change)                                removal on one side keeps the other text
//   photo entry     the entry stays unless both removed    ours keeps the key; theirs moves to the
//                   it; an entry one side removed stays    cell's next free key with its note
//   [settings]      ours: each device keeps its own folders and sizes
//   anything else   as for notes
#include <string>
#include <string_view>
#include <vector>

class TIniFile;

// The marker that joins two texts of a note changed on both devices.
inline constexpr std::string_view kOtherDeviceOpen = " [other device: ";
inline constexpr std::string_view kOtherDeviceClose = "]";

// Whether `name` (a file name, no folder) is a conflict copy of settings.ini:
// "settings.sync-conflict-" 8 digits "-" 6 digits "-" a device id of capitals and digits ".ini".
bool IsConflictCopyName(std::string_view name);

// Why `text` cannot be a store (a zero byte, text before the first section that is neither a
// comment nor blank, more than 64 MiB), or empty when it can.
std::string StoreTextProblem(std::string_view text);

// Merges `theirs` into `ours` (the model is changed, nothing is saved), using `base` as the last
// common state (nullptr: none). Photo keys that clash are renumbered with ClaimPhotoKey's rule.
// Merging the same `theirs` again with the same base changes nothing more.
void MergeStores(const TIniFile* base, TIniFile& ours, const TIniFile& theirs);

// What MergeConflictCopies did.
struct SyncMergeReport {
    std::vector<std::string> Merged; // conflict copies merged and moved into merged/
    std::vector<std::string> Rejected; // copies left where they are, each with why, one line each
    std::string Error; // the store itself could not be read or saved (nothing was moved)
};

// Finds every conflict copy of settings.ini in `storeFolder` (ending in '/'), merges each into
// settings.ini (saved atomically once), then moves it into `merged/` (never deleted; a name taken
// there gets a number). Writes the folder's `.stignore` when it has none, and the base.
SyncMergeReport MergeConflictCopies(const std::string& storeFolder);
