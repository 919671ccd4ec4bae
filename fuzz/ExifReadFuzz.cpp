// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader on arbitrary bytes: never reads outside the data, never hangs. The share copy
// on the same bytes: never reads outside them, leaves no GPS directory and no APP1 segment but
// the EXIF one, and is its own share copy.
#include "exif/Exif.h"
#include "exif/ShareCopy.h"
#include "exif/Xmp.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TExif x;
    x.ReadExif(std::span<const uint8_t>(data, size));
    // The positions it reports lie inside the data it was given, or name the segment's written end.
    if (x.Valid && (x.App1Start + 10 > size || x.App1End < x.App1Start + 10))
        std::abort();
    if (x.TextEntryPos != 0 && (x.TextEntryPos < x.App1Start || x.TextEntryPos + 12 > size))
        std::abort();
    if (const auto copy = MakeShareCopy(std::span<const uint8_t>(data, size))) {
        TExif c;
        c.ReadExif(*copy);
        if (c.GpsIfdOffset != 0)
            std::abort();
        for (const JpegSegment& s : ListJpegSegments(*copy))
            if (s.Marker == 0xE1 && !s.IsExif)
                std::abort();
        // Nothing in a share copy is left for another share copy to leave out.
        const auto again = MakeShareCopy(*copy);
        if (!again || *again != *copy)
            std::abort();
    }
    return 0;
}
