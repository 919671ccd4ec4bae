// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tag block: "<ormelin>|" + CellId + "|" + cell note + "|" + photo note + "|</ormelin>",
// Windows-1252, stored as a JPEG's EXIF ImageDescription. Writing it into a photo file, with the
// XMP packet beside it, is exif/PhotoTag.h's. The cell it names must be a key as the program
// writes them: IsValidCellId (cell/CellId.h).
#include "cell/CellId.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TExif;

// The marks that open and close the block.
inline constexpr std::string_view kTagBlockStart = "<ormelin>";
inline constexpr std::string_view kTagBlockEnd = "</ormelin>";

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

// Why InsertTagBlock refuses `jpeg` (the head ReadJpegHead reads is enough), for the user: "not a
// JPEG file", "neither JFIF nor EXIF data", ...
std::string NotTaggableReason(std::span<const uint8_t> jpeg);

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

// What a note read back from the block alone is: without "|" and zero bytes, "?" for what
// Windows-1252 lacks.
std::string BlockFormOf(std::string_view note);

// Conversions between UTF-8 and Windows-1252 ("?" for what 1252 lacks).
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);
