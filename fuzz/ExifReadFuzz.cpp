// The EXIF reader on arbitrary bytes: never reads outside the data, never hangs. The share copy
// on the same bytes: never writes outside them, keeps their length, leaves no GPS directory.
#include "exif/Exif.h"
#include "exif/ShareCopy.h"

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
        if (copy->size() != size || c.GpsIfdOffset != 0)
            std::abort();
    }
    return 0;
}
