// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules for file names that every part of the program shares.
#include <string>
#include <string_view>

// `folder` ending in exactly one '/': "/a", "/a/" and "/a//" all give "/a/", "//" gives "/".
// The empty text stays empty. Every path made of a folder and a file name is this followed by
// the name (every photo path in the store is).
std::string CanonicalFolder(std::string_view folder);

// The extension of the file named by `path`, from the last '.' of its last component, the dot
// included, with the letters A-Z made small (no other byte changes); empty when there is none.
std::string LowerExtension(std::string_view path);

// True when LowerExtension(path) is ".jpg" or ".jpeg": the files that carry a tag block.
bool HasJpegExtension(std::string_view path);

// True when a photo file name ending in `extension` can be recorded in the store and read back
// as it was written: no control character (a byte below 0x20, or 0x7F; a line break cannot be
// stored at all) and no blank at its end (a value reads back without one). A picture whose
// extension fails this is refused before anything is copied.
bool IsStorableExtension(std::string_view extension);
