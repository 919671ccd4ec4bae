#pragma once
// The tag block: "<ormelin>|" + CellId + "|" + cell note + "|" + photo note + "|</ormelin>",
// Windows-1252, stored as a JPEG's EXIF ImageDescription.
#include <optional>
#include <string>
#include <string_view>

// Writes the block built from the UTF-8 texts into `targetPath` (a copy of `sourcePath`
// with the block; callers pass the same path twice). Every "|" is removed from the notes.
// Returns true when the block was written; false leaves `targetPath` untouched.
bool WriteTagBlock(const std::string& cellNote, const std::string& photoNote, const std::string& cellId,
                   const std::string& sourcePath, const std::string& targetPath);

// The fields of a tag block, converted to UTF-8.
struct TagFields {
    std::string Cell;
    std::string CellNote;
    std::string PhotoNote;
};
// Splits an ImageDescription holding "<ormelin>" at every "|": field 1 is the cell, 2 the cell
// note, 3 the photo note; missing fields are empty. std::nullopt when there is no "<ormelin>".
std::optional<TagFields> ParseTagBlock(std::string_view description);

// True when `text` is four unsigned decimal numbers (0..4294967295, no leading zeros)
// joined by "-".
bool IsValidCellId(std::string_view text);

// Conversions between UTF-8 and Windows-1252 ("?" for what 1252 lacks).
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);
