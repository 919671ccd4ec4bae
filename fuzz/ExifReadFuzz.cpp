// The EXIF reader on arbitrary bytes: never reads outside the data, never hangs. The share copy
// on the same bytes: never writes outside them, leaves no GPS directory, no XMP property of ours
// and the scan data as it was.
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
        const auto rest = [](std::span<const uint8_t> jpeg) {
            const std::vector<JpegSegment> s = ListJpegSegments(jpeg);
            return jpeg.subspan(s.empty() ? std::min<size_t>(2, jpeg.size()) : s.back().End);
        };
        const auto a = rest({ data, size });
        const auto b = rest(*copy);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
            std::abort();
        for (const JpegSegment& s : ListJpegSegments(*copy))
            if (s.IsXmp && ParseXmp(XmpPacketOf(*copy, s)))
                std::abort();
    }
    return 0;
}
