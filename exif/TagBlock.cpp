// Placeholder so that the tree builds; replaced by the writer and parser.
#include "exif/TagBlock.h"

bool WriteTagBlock(const std::string&, const std::string&, const std::string&, const std::string&,
                   const std::string&)
{
    return false;
}
std::optional<TagFields> ParseTagBlock(std::string_view) { return std::nullopt; }
bool IsValidCellId(std::string_view) { return false; }
std::string Utf8ToCp1252(std::string_view utf8) { return std::string(utf8); }
std::string Cp1252ToUtf8(std::string_view cp1252) { return std::string(cp1252); }
