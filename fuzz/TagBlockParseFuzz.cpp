// SPDX-License-Identifier: GPL-3.0-or-later
// The tag-block parser, the CellId check and the code-page conversions on arbitrary text:
// no crash, and every Windows-1252 text survives the round trip through UTF-8.
#include "exif/TagBlock.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto fields = ParseTagBlock(text)) {
        // Each Windows-1252 byte becomes at most three UTF-8 bytes.
        if (fields->Cell.size() > 3 * size || fields->CellNote.size() > 3 * size
            || fields->PhotoNote.size() > 3 * size)
            std::abort();
    }
    IsValidCellId(text);
    if (Utf8ToCp1252(Cp1252ToUtf8(text)) != text)
        std::abort();
    Utf8ToCp1252(text);
    return 0;
}
