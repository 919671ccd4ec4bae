// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP reader and rewriter on arbitrary text: no crash, no hang; a packet that reads is
// rewritten into one that reads back with our tag, and stripped into one without it.
#include "exif/Xmp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseXmp(text);
    if (const auto tagged = SetXmpTag(text, "1-2-3-4", "cell \xCE\xB1", "photo \xF0\x9F\x98\x80")) {
        const auto back = ParseXmp(*tagged);
        if (!back || back->Cell != "1-2-3-4" || back->CellNote != "cell \xCE\xB1"
            || back->PhotoNote != "photo \xF0\x9F\x98\x80")
            std::abort();
        bool changed = false;
        const auto stripped = StripXmp(*tagged, changed);
        if (!stripped || !changed || ParseXmp(*stripped))
            std::abort();
    }
    return 0;
}
