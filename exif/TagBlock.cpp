// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/TagBlock.h"

#include "exif/Exif.h"
#include "exif/ExifTags.h"
#include "exif/Jpeg.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined, which
// map to the C1 control of the same number so that every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighTable = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

std::string WithoutSeparators(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '|' && c != '\0')
            out += c;
    return out;
}

// A new EXIF segment after the APP0 segment, with the IFD0 tags the EXIF standard requires of a
// JPEG besides the description (little-endian; offsets from the TIFF start):
//   FF E1 <98+N> "Exif" 00 00
//    0 "II" 2A 00 08 00 00 00
//    8 05 00                     five entries, in tag order:
//   10 0E 01 02 00 <N:4> 5A 00 00 00   ImageDescription, ASCII, N bytes at 90
//   22 1A 01 05 00 01 00 00 00 4A 00 00 00   XResolution, RATIONAL, at 74
//   34 1B 01 05 00 01 00 00 00 52 00 00 00   YResolution, RATIONAL, at 82
//   46 28 01 03 00 01 00 00 00 02 00 00 00   ResolutionUnit 2 (inches)
//   58 13 02 03 00 01 00 00 00 01 00 00 00   YCbCrPositioning 1 (centred)
//   70 00 00 00 00               no next IFD
//   74 72/1, 82 72/1
//   90 block 00                  the last bytes of the segment
constexpr size_t kFreshTiffSize = 90; // TIFF data before the block
constexpr size_t kFreshSegmentHead = 10 + kFreshTiffSize; // FF E1, length, "Exif" 00 00, TIFF data

std::optional<std::vector<uint8_t>> InsertFreshSegment(std::span<const uint8_t> jpeg, std::string_view block)
{
    if (jpeg.size() < 6)
        return std::nullopt;
    const size_t app0Length = JpegU16(jpeg, 4);
    const size_t at = 4 + app0Length;
    const size_t n = block.size() + 1;
    if (app0Length < 2 || at > jpeg.size() || kFreshSegmentHead - 2 + n > kMaxSegmentLength)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + kFreshSegmentHead + n);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + ptrdiff_t(at));
    static constexpr std::array<uint8_t, 12> head = { 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I' };
    out.insert(out.end(), head.begin(), head.end());
    out.resize(at + kFreshSegmentHead);
    out.insert(out.end(), block.begin(), block.end());
    out.push_back(0);
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(at), jpeg.end());
    ByteWriter w(out, false);
    const size_t tiff = at + 10;
    w.Put16(tiff + 2, 42);
    w.Put32(tiff + 4, 8);
    w.Put16(tiff + 8, 5);
    w.PutEntry(tiff + 10, kTagImageDescription, kTypeAscii, uint32_t(n), uint32_t(kFreshTiffSize));
    w.PutEntry(tiff + 22, kTagXResolution, kTypeRational, 1, 74);
    w.PutEntry(tiff + 34, kTagYResolution, kTypeRational, 1, 82);
    w.PutEntry(tiff + 46, kTagResolutionUnit, kTypeShort, 1, 2);
    w.PutEntry(tiff + 58, kTagYCbCrPositioning, kTypeShort, 1, 1);
    w.Put32(tiff + 70, 0);
    for (const size_t rational : { tiff + 74, tiff + 82 }) {
        w.Put32(rational, 72);
        w.Put32(rational + 4, 1);
    }
    w.PutSegmentLength(at, kFreshSegmentHead - 2 + n);
    return out;
}

// The file bytes of the EXIF segment as read by TExif, with IFD0 wholly inside it.
bool Ifd0Usable(const TExif& x, size_t fileSize)
{
    if (!x.Valid || x.App1End > fileSize || x.Ifd0Pos == 0)
        return false;
    const size_t ifdEnd = size_t(x.Ifd0Pos) + 2 + 12 * size_t(x.Ifd0Count) + 4;
    return ifdEnd <= x.App1End;
}

// The first even offset from the TIFF start, at or after `from`, at which `length` bytes meet
// none of `past`: the values that damaged offsets place beyond the segment's end stay out of
// what the writer adds (zero bytes fill the gap, so they read as zeros, never as our bytes).
uint64_t FreeStart(uint64_t from, uint64_t length, const std::vector<ExifRange>& past)
{
    uint64_t at = from + from % 2;
    for (bool moved = true; moved;) {
        moved = false;
        for (const ExifRange& r : past) {
            if (r.From < at + length && at < r.To) {
                at = r.To + r.To % 2;
                moved = true;
            }
        }
    }
    return at;
}

std::optional<std::vector<uint8_t>> InsertIntoSegment(
    std::span<const uint8_t> jpeg, const TExif& x, std::string_view block)
{
    if (!Ifd0Usable(x, jpeg.size()))
        return std::nullopt;
    const size_t a = x.App1Start;
    const size_t tiffStart = a + 10;
    const size_t segEnd = x.App1End;
    const size_t n = block.size() + 1;
    const std::vector<ExifRange> past = ExifRangesPastSegment(jpeg, x);
    // Where the added bytes start (file offset), kept clear of `past`; nullopt past the largest
    // segment.
    const auto start = [&](size_t from, size_t length) -> std::optional<size_t> {
        const uint64_t at = FreeStart(from - tiffStart, length, past);
        if (at > kMaxSegmentLength)
            return std::nullopt;
        return tiffStart + size_t(at);
    };
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + n + 16 + 12 * size_t(x.Ifd0Count));

    if (x.DescriptionEntryPos != 0) {
        // Write into the existing entry. An earlier block is dropped only when its bytes are the
        // last bytes of the segment, as this writer leaves them; any other old value stays.
        size_t p = segEnd;
        const uint64_t valueEnd = uint64_t(tiffStart) + x.DescriptionOffset + x.DescriptionCount;
        const size_t ifd0End = size_t(x.Ifd0Pos) + 2 + 12 * size_t(x.Ifd0Count) + 4;
        if (x.ImageDescription.find(kTagBlockStart) != std::string::npos && x.DescriptionCount > 4
            && valueEnd == segEnd && segEnd - x.DescriptionCount >= ifd0End)
            p = segEnd - x.DescriptionCount;
        // Values start on an even offset; a pad byte keeps it so, and stays when the block is
        // replaced later.
        const std::optional<size_t> at = start(p, n);
        if (!at || *at - a - 2 + n > kMaxSegmentLength)
            return std::nullopt;
        const size_t pad = *at - p;
        out.insert(out.end(), jpeg.begin(), jpeg.begin() + p);
        out.resize(out.size() + pad);
        out.insert(out.end(), block.begin(), block.end());
        out.push_back(0);
        out.insert(out.end(), jpeg.begin() + segEnd, jpeg.end());
        ByteWriter w(out, x.BigEndian);
        w.PutEntry(x.DescriptionEntryPos, kTagImageDescription, kTypeAscii, uint32_t(n),
            uint32_t(p + pad - tiffStart));
        w.PutSegmentLength(a, p + pad - a - 2 + n);
        return out;
    }

    // No ImageDescription entry: a copy of IFD0 with the entry added in tag order, at the end of
    // the segment (on an even offset, as directories must be), then the block.
    const size_t count = size_t(x.Ifd0Count) + 1;
    const size_t ifdSize = 2 + 12 * count + 4;
    const std::optional<size_t> at = start(segEnd, ifdSize + n);
    if (!at)
        return std::nullopt;
    const size_t pad = *at - segEnd;
    const size_t ifdPos = *at;
    const size_t blockPos = ifdPos + ifdSize;
    if (count > 0xFFFF || blockPos + n - a - 2 > kMaxSegmentLength)
        return std::nullopt;
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + segEnd);
    out.resize(out.size() + pad + ifdSize);
    out.insert(out.end(), block.begin(), block.end());
    out.push_back(0);
    out.insert(out.end(), jpeg.begin() + segEnd, jpeg.end());

    ByteWriter w(out, x.BigEndian);
    w.Put16(ifdPos, uint16_t(count));
    const size_t oldEntries = size_t(x.Ifd0Pos) + 2;
    size_t to = ifdPos + 2;
    bool added = false;
    for (size_t i = 0; i < x.Ifd0Count; ++i) {
        const size_t from = oldEntries + 12 * i;
        if (!added && ByteReader(jpeg, x.BigEndian).U16(from) > kTagImageDescription) {
            w.PutEntry(to, kTagImageDescription, kTypeAscii, uint32_t(n), uint32_t(blockPos - tiffStart));
            to += 12;
            added = true;
        }
        std::copy_n(jpeg.begin() + from, 12, out.begin() + to);
        to += 12;
    }
    if (!added) {
        w.PutEntry(to, kTagImageDescription, kTypeAscii, uint32_t(n), uint32_t(blockPos - tiffStart));
        to += 12;
    }
    // The link to IFD1 (the thumbnail) stays as it was.
    std::copy_n(jpeg.begin() + oldEntries + 12 * x.Ifd0Count, 4, out.begin() + to);
    w.Put32(tiffStart + 4, uint32_t(ifdPos - tiffStart));
    w.PutSegmentLength(a, blockPos + n - a - 2);
    return out;
}

// True when `out` reads back with `block` as the value of its ImageDescription entry, stored as
// the last bytes of the first EXIF segment.
bool ReadsBack(std::span<const uint8_t> out, std::string_view block)
{
    TExif x;
    x.ReadExif(out);
    if (!x.Valid || x.DescriptionEntryPos == 0 || x.App1End > out.size()
        || x.DescriptionCount != block.size() + 1)
        return false;
    const uint64_t valueStart = uint64_t(x.App1Start) + 10 + x.DescriptionOffset;
    if (valueStart + x.DescriptionCount != x.App1End)
        return false;
    const auto stored = out.subspan(size_t(valueStart), block.size());
    return std::equal(block.begin(), block.end(), stored.begin(), [](char b, uint8_t o) {
        return static_cast<uint8_t>(b) == o;
    }) && out[size_t(valueStart) + block.size()] == 0;
}

} // namespace

std::string NotTaggableReason(std::span<const uint8_t> head)
{
    TExif x;
    x.ReadExif(head);
    if (x.Result == TExif::Outcome::NotJpeg)
        return "not a JPEG file";
    if (!x.Valid && x.App0End == 0)
        return "neither JFIF nor EXIF data";
    if (x.Valid && x.App1End > head.size())
        return "its EXIF data is damaged (the EXIF segment is cut off)";
    if (x.Valid && !Ifd0Usable(x, head.size()))
        return "its EXIF data is damaged (its first directory cannot be read)";
    return "no room for the tag block in its EXIF data";
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const long cp = NextCodePoint(utf8, i);
        if (cp < 0) {
            out += '?';
        } else if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
        } else if (cp <= 0x9F) {
            out += kHighTable[size_t(cp - 0x80)] == 0 ? char(cp)
                                                      : '?'; // undefined bytes keep their C1 stand-in
        } else {
            const auto it = cp <= 0xFFFF ? std::find(kHighTable.begin(), kHighTable.end(), char16_t(cp))
                                         : kHighTable.end();
            out += it != kHighTable.end() ? char(0x80 + (it - kHighTable.begin())) : '?';
        }
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 4);
    for (char ch : cp1252) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c <= 0x9F && kHighTable[c - 0x80] != 0)
            AppendUtf8(out, kHighTable[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

bool HasTagBlock(const TExif& exif)
{
    return exif.Valid && exif.ImageDescription.find(kTagBlockStart) != std::string::npos;
}

std::optional<TagFields> ParseTagBlock(std::string_view description)
{
    if (description.find(kTagBlockStart) == std::string_view::npos)
        return std::nullopt;
    std::array<std::string_view, 4> fields {};
    size_t index = 0;
    size_t start = 0;
    for (;;) {
        const size_t bar = description.find('|', start);
        const std::string_view piece
            = description.substr(start, bar == std::string_view::npos ? bar : bar - start);
        if (index < fields.size())
            fields[index] = piece;
        ++index;
        if (bar == std::string_view::npos || index >= fields.size())
            break;
        start = bar + 1;
    }
    // A last empty field (the text ends with "|") is dropped; fields past the third are not read.
    return TagFields { Cp1252ToUtf8(fields[1]), Cp1252ToUtf8(fields[2]), Cp1252ToUtf8(fields[3]) };
}

std::string MakeTagBlock(std::string_view cellNote, std::string_view photoNote, std::string_view cellId)
{
    return std::string(kTagBlockStart) + "|" + Utf8ToCp1252(WithoutSeparators(cellId)) + "|"
        + Utf8ToCp1252(WithoutSeparators(cellNote)) + "|" + Utf8ToCp1252(WithoutSeparators(photoNote)) + "|"
        + std::string(kTagBlockEnd);
}

std::optional<std::vector<uint8_t>> InsertTagBlock(std::span<const uint8_t> jpeg, std::string_view block)
{
    TExif x;
    x.ReadExif(jpeg);
    if (x.Result == TExif::Outcome::NotJpeg)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> out;
    if (x.Valid)
        out = InsertIntoSegment(jpeg, x, block);
    else if (x.App0End != 0)
        out = InsertFreshSegment(jpeg, block);
    if (out && !ReadsBack(*out, block))
        return std::nullopt;
    return out;
}

std::string BlockFormOf(std::string_view note)
{
    return Cp1252ToUtf8(Utf8ToCp1252(WithoutSeparators(note)));
}
