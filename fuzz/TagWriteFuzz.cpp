// SPDX-License-Identifier: GPL-3.0-or-later
// The tag writer on arbitrary bytes. The first byte sets the note length, the rest is the file.
// Either the file is refused, or the result reads back with exactly the block written, keeps
// every byte before the EXIF segment (or the APP0 end) and after the old segment end, and can be
// tagged again with the old block replaced, not kept. With the XMP packet (TagJpeg): the block is
// the same, and the first XMP packet, when it can be read, names our cell.
#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "exif/Xmp.h"

#include <algorithm>
#include <cstdlib>

namespace {
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t noteLength = data[0] % 64;
    const std::span<const uint8_t> jpeg(data + 1, size - 1);
    const std::string block = MakeTagBlock(std::string(noteLength, 'n'), "p\xC3\xA8", "1-2-3-4");
    const auto out = InsertTagBlock(jpeg, block);
    if (!out)
        return 0;

    TExif before;
    before.ReadExif(jpeg);
    TExif after;
    after.ReadExif(*out);
    Check(after.Valid && after.ImageDescription == block);
    size_t keepFront, keepBack;
    if (before.Valid) {
        keepFront = before.App1Start;
        keepBack = before.App1End;
    } else {
        keepFront = keepBack = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
    }
    Check(keepFront <= keepBack && keepBack <= jpeg.size()
        && out->size() >= keepFront + jpeg.size() - keepBack);
    Check(std::equal(jpeg.begin(), jpeg.begin() + ptrdiff_t(keepFront), out->begin()));
    Check(std::equal(
        jpeg.begin() + ptrdiff_t(keepBack), jpeg.end(), out->end() - ptrdiff_t(jpeg.size() - keepBack)));

    const std::string shorter = MakeTagBlock(std::string(noteLength / 2, 'm'), "", "1-2-3-4");
    const auto again = InsertTagBlock(*out, shorter);
    Check(again.has_value());
    Check(again->size() == out->size() - block.size() + shorter.size());
    TExif third;
    third.ReadExif(*again);
    Check(third.ImageDescription == shorter);

    if (const auto both = TagJpeg(jpeg, std::string(noteLength, 'n'), "p\xC3\xA8", "1-2-3-4")) {
        TExif x;
        x.ReadExif(*both);
        Check(x.ImageDescription == block);
        for (const JpegSegment& s : ListJpegSegments(*both)) {
            if (!s.IsXmp)
                continue;
            const std::string_view packet = XmpPacketOf(*both, s);
            if (SetXmpTag(packet, "1-2-3-4", "", "")) {
                const auto tag = ParseXmp(packet);
                Check(tag && tag->Cell == "1-2-3-4" && tag->PhotoNote == "p\xC3\xA8");
            }
            break;
        }
    }
    return 0;
}
