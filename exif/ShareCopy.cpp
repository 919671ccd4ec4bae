// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/ShareCopy.h"

#include "exif/Exif.h"
#include "exif/ExifTags.h"
#include "exif/Jpeg.h"
#include "files/FileName.h"
#include "files/Io.h"
#include "files/NewFile.h"
#include "files/UserFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// How the share copy is made
//
// The copy is built from what is known to say nothing of the place, never by removing from the
// photo what is known to leak: another tool's segment, a vendor's XMP schema or a second picture
// appended to the file would otherwise travel along unseen. The copy is, in this order:
//
//   FF D8                                start of image
//   APP0 "JFIF" 00                       rebuilt from its fixed fields and its RGB thumbnail
//   APP1 "Exif" 00 00                    a new TIFF structure (below), in the photo's byte order
//   APP2 "ICC_PROFILE" 00 <seq> <n> ...  the colour profile, when its n chunks are all there
//   APP14 "Adobe"                        rebuilt from its fixed fields (the colour transform)
//   the picture                          every table, frame and scan segment of the first image
//                                        in its order, each scan's entropy-coded data byte for
//                                        byte, up to and including the image's FF D9
//
// Everything else is left out: the XMP packet and its extension, IPTC (APP13), comments, the
// multi-picture index and every other APPn, further EXIF segments (also those under a variant
// signature), fill bytes and other bytes between segments, and all that follows the first
// image's end (the further pictures of multi-picture and motion-photo files).
//
// The new TIFF structure holds IFD0, the Exif directory, the interoperability directory and
// IFD1, each with only the tags of kKept*: the picture's geometry and colour, the camera and the
// exposure. Their values are copied byte for byte. The GPS directory, SubIFDs, IFD2 and later,
// the maker note, the user comment, the description and the time-zone offsets are not written,
// and since nothing is written in place, no byte another directory shares with the GPS
// directory is ever lost. The thumbnail, a JPEG, goes through the same picture filter, so only
// its own picture comes along.

namespace {

constexpr uint8_t kSoi = kMarkerSoi;
constexpr uint8_t kEoi = kMarkerEoi;
constexpr uint8_t kSos = kMarkerSos;
constexpr size_t kMaxPayload = kMaxSegmentLength - 2; // a segment's bytes after its length field

using Bytes = std::vector<uint8_t>;

// A byte range of the photo, [From, To).
struct Range {
    size_t From = 0;
    size_t To = 0;
};

// The parts of one JPEG that the copy is made of.
struct JpegParts {
    std::vector<Range> Picture; // coding segments and scan data in order, FF D9 last
    std::optional<Range> Jfif; // payloads: the bytes after the length field
    std::optional<Range> Adobe;
    std::vector<Range> Icc;
};

bool StartsWith(std::span<const uint8_t> data, Range r, std::string_view text)
{
    return r.To - r.From >= text.size()
        && std::equal(text.begin(), text.end(), data.begin() + ptrdiff_t(r.From));
}

// Segments that code the picture: frames and Huffman and arithmetic-coding tables (C0..CF but
// the reserved C8), quantisation tables, the line count, the restart interval, the hierarchical
// progression and its expansion.
bool IsPictureSegment(uint8_t marker)
{
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || marker == 0xDB || marker == 0xDC
        || marker == 0xDD || marker == 0xDE || marker == 0xDF;
}

// Where the entropy-coded data starting at `from` ends: at the first marker that is not a
// restart marker (fill bytes FF in front of it belong to the marker). std::nullopt when the data
// ends first.
std::optional<size_t> ScanEnd(std::span<const uint8_t> jpeg, size_t from)
{
    size_t i = from;
    while (true) {
        const auto ff = std::find(jpeg.begin() + ptrdiff_t(i), jpeg.end(), uint8_t(0xFF));
        if (ff == jpeg.end())
            return std::nullopt;
        const size_t at = size_t(ff - jpeg.begin());
        size_t next = at + 1;
        while (next < jpeg.size() && jpeg[next] == 0xFF)
            ++next;
        if (next >= jpeg.size())
            return std::nullopt;
        const uint8_t m = jpeg[next];
        if (m != 0x00 && !(m >= 0xD0 && m <= 0xD7))
            return at;
        i = next + 1;
    }
}

// How a walk through the first image ended.
struct Walked {
    enum Kind {
        Whole, // at its end of image
        CutOff, // the data ends first
        Damaged, // at `where`, a segment runs past the data or another image starts
        NoFrame, // the scan at `where` follows no frame this walk knows
    };
    Kind kind = Whole;
    size_t where = 0;
};

bool IsFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Sorts one segment that is no scan into `parts`.
void SortSegment(
    std::span<const uint8_t> jpeg, const JpegSegment& s, bool scanned, bool& framed, JpegParts& parts)
{
    const Range segment { s.Start, s.End };
    const Range payload { s.Start + 4, s.End };
    if (IsPictureSegment(s.Marker)) {
        framed = framed || IsFrame(s.Marker);
        parts.Picture.push_back(segment);
    } else if (!scanned) {
        if (s.Marker == kMarkerApp0 && !parts.Jfif
            && StartsWith(jpeg, payload, std::string_view("JFIF\0", 5)))
            parts.Jfif = payload;
        else if (s.Marker == kMarkerApp14 && !parts.Adobe && StartsWith(jpeg, payload, "Adobe"))
            parts.Adobe = payload;
        else if (s.Marker == kMarkerApp2 && StartsWith(jpeg, payload, std::string_view("ICC_PROFILE\0", 12)))
            parts.Icc.push_back(payload);
    }
}

// Walks `jpeg` from its start of image to the first image's end and sorts what it meets into
// `parts`; only segments before the first scan give the JFIF, Adobe and ICC parts (the EXIF
// segment is the one the EXIF reader found). Bytes other than FF in front of a marker are
// skipped, as decoders skip them.
// The segment walk of the EXIF layer (exif/Jpeg.h) up to each scan; each scan's data is passed
// here and the walk goes on behind it.
Walked WalkJpeg(std::span<const uint8_t> jpeg, JpegParts& parts)
{
    SegmentWalk walk;
    bool framed = false, scanned = false;
    JpegSegment s;
    while (true) {
        if (walk.Next(jpeg, 0, true, s) == SegmentWalk::Step::Segment) {
            if (s.End > jpeg.size())
                return { Walked::Damaged, s.Start };
            SortSegment(jpeg, s, scanned, framed, parts);
            continue;
        }
        const size_t pos = walk.Pos();
        if (pos + 1 >= jpeg.size())
            return { Walked::CutOff, jpeg.size() };
        const uint8_t marker = jpeg[pos + 1];
        if (marker == kEoi && scanned) {
            parts.Picture.push_back({ pos, pos + 2 });
            return { Walked::Whole, pos };
        }
        if (marker == kSoi || marker == kEoi)
            return { Walked::Damaged, pos };
        if (jpeg.size() - pos < 4)
            return { Walked::CutOff, jpeg.size() };
        const size_t length = JpegU16(jpeg, pos + 2);
        if (marker != kSos || length < 2 || length > jpeg.size() - pos - 2)
            return { Walked::Damaged, pos };
        if (!framed)
            return { Walked::NoFrame, pos };
        const std::optional<size_t> end = ScanEnd(jpeg, pos + 2 + length);
        if (!end)
            return { Walked::CutOff, jpeg.size() };
        parts.Picture.push_back({ pos, *end });
        scanned = true;
        walk.GoTo(*end);
    }
}

void Append(Bytes& out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A segment FF <marker> holding `payload`.
void AppendSegment(Bytes& out, uint8_t marker, std::span<const uint8_t> payload)
{
    const size_t length = payload.size() + 2;
    out.insert(out.end(), { 0xFF, marker, uint8_t(length >> 8), uint8_t(length) });
    Append(out, payload);
}

// APP0 "JFIF" 00: version (2), units (1), densities (2 + 2), thumbnail width and height (1 + 1)
// and the thumbnail's RGB samples, 3 per pixel; a thumbnail that is not all there is left out.
void AppendJfif(Bytes& out, std::span<const uint8_t> payload)
{
    constexpr size_t kFixed = 14;
    if (payload.size() < kFixed)
        return;
    Bytes jfif(payload.begin(), payload.begin() + kFixed);
    const size_t thumbnail = 3 * size_t(payload[12]) * payload[13];
    if (thumbnail <= payload.size() - kFixed) {
        jfif.insert(jfif.end(), payload.begin() + kFixed, payload.begin() + ptrdiff_t(kFixed + thumbnail));
    } else {
        jfif[12] = 0;
        jfif[13] = 0;
    }
    AppendSegment(out, 0xE0, jfif);
}

// APP14 "Adobe": version (2), flags (2 + 2) and the colour transform (1), which tells a decoder
// how to read the components.
void AppendAdobe(Bytes& out, std::span<const uint8_t> payload)
{
    constexpr size_t kFixed = 12;
    if (payload.size() >= kFixed)
        AppendSegment(out, 0xEE, payload.first(kFixed));
}

// APP2 "ICC_PROFILE" 00 <seq 1..n> <n> <data>: the chunks in order, when each of 1..n is there
// (the first of each number counts); else nothing, as a reader would ignore a partial profile.
void AppendIcc(Bytes& out, std::span<const uint8_t> jpeg, const std::vector<Range>& chunks)
{
    constexpr size_t kHead = 14;
    if (chunks.empty())
        return;
    std::array<std::optional<Range>, 256> bySeq;
    size_t total = 0;
    for (const Range& c : chunks) {
        if (c.To - c.From < kHead)
            return;
        const uint8_t seq = jpeg[c.From + 12], count = jpeg[c.From + 13];
        if (seq == 0 || count == 0 || seq > count || (total != 0 && count != total))
            return;
        total = count;
        if (!bySeq[seq])
            bySeq[seq] = c;
    }
    for (size_t seq = 1; seq <= total; ++seq)
        if (!bySeq[seq])
            return;
    for (size_t seq = 1; seq <= total; ++seq)
        AppendSegment(out, 0xE2, jpeg.subspan(bySeq[seq]->From, bySeq[seq]->To - bySeq[seq]->From));
}

// ---- The new TIFF structure.

constexpr uint16_t kExifPointer = kTagExifIfd;
constexpr uint16_t kInteropPointer = kTagInteropIfd;
constexpr uint16_t kThumbnailOffset = kTagThumbnailOffset;
constexpr uint16_t kThumbnailLength = kTagThumbnailLength;

// IFD0: the picture's geometry and colour, its orientation, the camera, the time, the author.
constexpr auto kKeptIfd0 = std::to_array<uint16_t>(
    { 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010F, 0x0110, 0x0112, 0x0115, 0x011A, 0x011B, 0x011C, 0x0128,
        0x012D, 0x0131, 0x0132, 0x013B, 0x013E, 0x013F, 0x0211, 0x0212, 0x0213, 0x0214, 0x8298 });
// The Exif directory: the exposure, the lens and the camera's settings, the times without their
// zone, the image's size and colour space. Not the maker note, the user comment, serial numbers,
// the owner's name, the time-zone offsets, or the ambient readings (pressure and water depth
// give the height).
constexpr auto kKeptExif = std::to_array<uint16_t>({ 0x829A, 0x829D, 0x8822, 0x8824, 0x8827, 0x8830, 0x8831,
    0x8832, 0x8833, 0x8834, 0x8835, 0x9000, 0x9003, 0x9004, 0x9101, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204,
    0x9205, 0x9206, 0x9207, 0x9208, 0x9209, 0x920A, 0x9214, 0x9290, 0x9291, 0x9292, 0xA000, 0xA001, 0xA002,
    0xA003, 0xA20B, 0xA20E, 0xA20F, 0xA210, 0xA214, 0xA215, 0xA217, 0xA300, 0xA301, 0xA302, 0xA401, 0xA402,
    0xA403, 0xA404, 0xA405, 0xA406, 0xA407, 0xA408, 0xA409, 0xA40A, 0xA40C, 0xA432, 0xA433, 0xA434, 0xA500 });
// The interoperability directory: its index and version.
constexpr auto kKeptInterop = std::to_array<uint16_t>({ 0x0001, 0x0002 });
// IFD1, the thumbnail's: its geometry and colour (its offset and length are written anew).
constexpr auto kKeptIfd1 = std::to_array<uint16_t>(
    { 0x0100, 0x0101, 0x0103, 0x0106, 0x0112, 0x011A, 0x011B, 0x0128, 0x0211, 0x0212, 0x0213, 0x0214 });

// The TIFF data of the photo's EXIF segment, read with bounds checks.
using TiffIn = ByteReader;

// One entry of a new directory; `value` holds its bytes in the photo's byte order.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes value;
};

// One directory read from the photo: the entries whose tags `kept` names (the first of each tag,
// those whose value lies whole inside the TIFF data), the values of the pointer tags `pointers`
// asks for, and the next-directory offset (0 when there is none or it is cut off).
struct DirectoryIn {
    std::vector<Entry> kept;
    std::vector<std::pair<uint16_t, uint32_t>> pointers;
    uint32_t next = 0;
};

DirectoryIn ReadDirectory(const TiffIn& t, uint32_t offset, std::span<const uint16_t> kept,
    std::initializer_list<uint16_t> pointers)
{
    DirectoryIn d;
    if (offset < 8 || !t.Has(offset, 2))
        return d;
    const size_t count = t.U16(offset);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = offset + 2 + 12 * i;
        if (!t.Has(entry, 12))
            return d;
        const uint16_t tag = t.U16(entry), type = t.U16(entry + 2);
        const uint32_t n = t.U32(entry + 4);
        if (std::find(pointers.begin(), pointers.end(), tag) != pointers.end()) {
            if ((type == kTypeLong || type == kTypeIfd) && n == 1)
                d.pointers.emplace_back(tag, t.U32(entry + 8));
            continue;
        }
        if (std::find(kept.begin(), kept.end(), tag) == kept.end()
            || std::any_of(d.kept.begin(), d.kept.end(), [&](const Entry& e) { return e.tag == tag; }))
            continue;
        const uint64_t size = uint64_t(ExifTypeSize(type)) * n;
        if (size == 0 || size > kMaxPayload)
            continue;
        const size_t at = size <= 4 ? entry + 8 : t.U32(entry + 8);
        if (!t.Has(at, size_t(size)))
            continue;
        d.kept.push_back({ tag, type, n,
            Bytes(t.Bytes().begin() + ptrdiff_t(at), t.Bytes().begin() + ptrdiff_t(at + size)) });
    }
    if (t.Has(offset + 2 + 12 * count, 4))
        d.next = t.U32(offset + 2 + 12 * count);
    return d;
}

std::optional<uint32_t> PointerOf(const DirectoryIn& d, uint16_t tag)
{
    for (const auto& [t, value] : d.pointers)
        if (t == tag)
            return value;
    return std::nullopt;
}

// The new TIFF data, written in the photo's byte order.
class TiffOut {
public:
    explicit TiffOut(bool be)
        : m_bigEndian(be)
    {
    }
    Bytes Long(uint32_t v) const
    {
        Bytes out;
        ByteWriter(out, m_bigEndian).Append32(v);
        return out;
    }
    // The bytes a directory of `entries` takes with its long values, each on an even offset.
    static size_t Size(const std::vector<Entry>& entries)
    {
        size_t n = 2 + 12 * entries.size() + 4;
        for (const Entry& e : entries)
            if (e.value.size() > 4)
                n += e.value.size() + (e.value.size() & 1);
        return n;
    }
    // Writes the directory of `entries` (sorted by tag here) at the end of `out`, its long values
    // right behind it, and `next` as the next directory's offset.
    void Write(Bytes& out, std::vector<Entry> entries, uint32_t next) const
    {
        std::sort(
            entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        size_t values = out.size() + 2 + 12 * entries.size() + 4;
        Bytes area;
        ByteWriter w(out, m_bigEndian);
        w.Append16(uint16_t(entries.size()));
        for (const Entry& e : entries) {
            w.Append16(e.tag);
            w.Append16(e.type);
            w.Append32(e.count);
            if (e.value.size() <= 4) {
                Append(out, e.value);
                out.insert(out.end(), 4 - e.value.size(), 0);
            } else {
                w.Append32(uint32_t(values + area.size()));
                Append(area, e.value);
                if (area.size() & 1)
                    area.push_back(0);
            }
        }
        w.Append32(next);
        Append(out, area);
    }

private:
    bool m_bigEndian;
};

std::optional<Bytes> PictureOnly(std::span<const uint8_t> jpeg);

// The thumbnail of IFD1 as the picture filter leaves it; std::nullopt when IFD1 holds no
// readable JPEG thumbnail.
std::optional<Bytes> ThumbnailOf(const TiffIn& t, uint32_t ifd1)
{
    const DirectoryIn d = ReadDirectory(t, ifd1, {}, { kThumbnailOffset, kThumbnailLength });
    // The offset and the length are LONG values; some writers put the length as a SHORT.
    std::optional<uint32_t> offset = PointerOf(d, kThumbnailOffset), length = PointerOf(d, kThumbnailLength);
    if (!length) {
        const size_t count = t.Has(ifd1, 2) ? t.U16(ifd1) : 0;
        for (size_t i = 0; i < count && t.Has(ifd1 + 2 + 12 * i, 12); ++i) {
            const size_t entry = ifd1 + 2 + 12 * i;
            if (t.U16(entry) == kThumbnailLength && t.U16(entry + 2) == 3 && t.U32(entry + 4) == 1)
                length = t.U16(entry + 8);
        }
    }
    if (!offset || !length || !t.Has(*offset, *length))
        return std::nullopt;
    return PictureOnly(t.Bytes().subspan(*offset, *length));
}

// The new TIFF data for the photo's TIFF data `tiff` (from the byte-order mark on); empty when
// nothing of it is kept. The thumbnail is left out when the segment would pass its size limit.
Bytes RebuildTiff(std::span<const uint8_t> tiff)
{
    if (tiff.size() < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M')))
        return {};
    const TiffIn in(tiff, tiff[0] == 'M');
    if (in.U16(2) != 42)
        return {};
    const TiffOut out(in.BigEndian());

    const DirectoryIn ifd0 = ReadDirectory(in, in.U32(4), kKeptIfd0, { kExifPointer });
    const std::optional<uint32_t> exifAt = PointerOf(ifd0, kExifPointer);
    const DirectoryIn exif
        = exifAt ? ReadDirectory(in, *exifAt, kKeptExif, { kInteropPointer }) : DirectoryIn {};
    const std::optional<uint32_t> interopAt = PointerOf(exif, kInteropPointer);
    const DirectoryIn interop = interopAt ? ReadDirectory(in, *interopAt, kKeptInterop, {}) : DirectoryIn {};
    const DirectoryIn ifd1 = ifd0.next ? ReadDirectory(in, ifd0.next, kKeptIfd1, {}) : DirectoryIn {};
    // IFD1 is written only with its thumbnail, a JPEG (strips of samples are left out with it).
    const std::optional<Bytes> thumbnail = ifd0.next ? ThumbnailOf(in, ifd0.next) : std::nullopt;

    for (bool withThumbnail : { true, false }) {
        if (!withThumbnail && !thumbnail)
            break;
        const bool thumb = withThumbnail && thumbnail;
        std::vector<Entry> e0 = ifd0.kept, eExif = exif.kept, eInterop = interop.kept, e1 = ifd1.kept;
        if (!eInterop.empty())
            eExif.push_back({ kInteropPointer, kTypeLong, 1, {} });
        if (!eExif.empty())
            e0.push_back({ kExifPointer, kTypeLong, 1, {} });
        if (thumb) {
            e1.push_back({ kThumbnailOffset, kTypeLong, 1, {} });
            e1.push_back({ kThumbnailLength, kTypeLong, 1, out.Long(uint32_t(thumbnail->size())) });
        }
        if (e0.empty() && !thumb)
            return {};
        const size_t at0 = 8;
        const size_t atExif = at0 + TiffOut::Size(e0);
        const size_t atInterop = atExif + (eExif.empty() ? 0 : TiffOut::Size(eExif));
        const size_t at1 = atInterop + (eInterop.empty() ? 0 : TiffOut::Size(eInterop));
        const size_t atThumbnail = at1 + (thumb ? TiffOut::Size(e1) : 0);
        const size_t end = atThumbnail + (thumb ? thumbnail->size() : 0);
        if (end + 6 > kMaxPayload)
            continue;
        const auto point = [&](std::vector<Entry>& entries, uint16_t tag, size_t at) {
            for (Entry& e : entries)
                if (e.tag == tag)
                    e.value = out.Long(uint32_t(at));
        };
        point(e0, kExifPointer, atExif);
        point(eExif, kInteropPointer, atInterop);
        point(e1, kThumbnailOffset, atThumbnail);

        Bytes t
            = in.BigEndian() ? Bytes { 'M', 'M', 0, 42, 0, 0, 0, 8 } : Bytes { 'I', 'I', 42, 0, 8, 0, 0, 0 };
        out.Write(t, e0, thumb ? uint32_t(at1) : 0);
        if (!eExif.empty())
            out.Write(t, eExif, 0);
        if (!eInterop.empty())
            out.Write(t, eInterop, 0);
        if (thumb) {
            out.Write(t, e1, 0);
            Append(t, *thumbnail);
        }
        return t;
    }
    return {};
}

// The picture of `jpeg` alone: its coding segments and scans, with the Adobe segment that says
// how to read them; std::nullopt when it is cut off or damaged. For the thumbnail.
std::optional<Bytes> PictureOnly(std::span<const uint8_t> jpeg)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != kSoi)
        return std::nullopt;
    JpegParts parts;
    if (WalkJpeg(jpeg, parts).kind != Walked::Whole)
        return std::nullopt;
    Bytes out = { 0xFF, kSoi };
    if (parts.Adobe)
        AppendAdobe(out, jpeg.subspan(parts.Adobe->From, parts.Adobe->To - parts.Adobe->From));
    for (const Range& r : parts.Picture)
        Append(out, jpeg.subspan(r.From, r.To - r.From));
    return out;
}

// The copy, or why there is none.
struct Made {
    std::optional<Bytes> copy;
    std::string reason;
};

Made Make(std::span<const uint8_t> jpeg)
{
    TExif exif;
    exif.ReadExif(jpeg);
    if (exif.Result == TExif::Outcome::NotJpeg)
        return { std::nullopt, "not a JPEG" };
    if (exif.Result == TExif::Outcome::Damaged)
        return { std::nullopt, "damaged EXIF data" };
    JpegParts parts;
    const Walked walked = WalkJpeg(jpeg, parts);
    switch (walked.kind) {
    case Walked::Whole:
        break;
    case Walked::CutOff:
        return { std::nullopt, "the picture is cut off" };
    case Walked::Damaged:
        return { std::nullopt, "damaged JPEG data at byte " + std::to_string(walked.where) };
    case Walked::NoFrame:
        return { std::nullopt,
            "a picture coding that cannot be copied (scan at byte " + std::to_string(walked.where) + ")" };
    }
    const auto of = [&](const Range& r) { return jpeg.subspan(r.From, r.To - r.From); };
    Bytes out = { 0xFF, kSoi };
    if (parts.Jfif)
        AppendJfif(out, of(*parts.Jfif));
    if (exif.Valid && exif.App1End <= jpeg.size() && exif.App1Start + 10 <= exif.App1End) {
        const Bytes tiff = RebuildTiff(jpeg.subspan(exif.App1Start + 10, exif.App1End - exif.App1Start - 10));
        if (!tiff.empty()) {
            Bytes payload = { 'E', 'x', 'i', 'f', 0, 0 };
            Append(payload, tiff);
            AppendSegment(out, 0xE1, payload);
        }
    }
    AppendIcc(out, jpeg, parts.Icc);
    if (parts.Adobe)
        AppendAdobe(out, of(*parts.Adobe));
    for (const Range& r : parts.Picture)
        Append(out, of(r));
    return { std::move(out), {} };
}

} // namespace

std::optional<std::vector<uint8_t>> MakeShareCopy(std::span<const uint8_t> jpeg)
{
    return Make(jpeg).copy;
}

ShareCopyResult WriteShareCopy(const std::string& source, const std::string& target)
{
    ShareCopyResult result;
    OpenedFile in = OpenRegularFile(source);
    if (!in) {
        result.Error = in.Error;
        result.Reason = in.Reason();
        return result;
    }
    std::vector<uint8_t> bytes;
    struct stat st { };
    if (::fstat(in.Fd.get(), &st) == 0 && st.st_size > 0 && st.st_size <= (off_t(1) << 30))
        bytes.reserve(size_t(st.st_size)); // one allocation rather than doublings along the way
    uint8_t buf[65536];
    while (true) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(in.Fd.get(), buf, sizeof buf); });
        if (n < 0) {
            result.Error = errno;
            result.Reason = std::strerror(errno);
            return result;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    Made made = Make(bytes);
    bytes = {};
    if (!made.copy) {
        result.Outcome = ShareOutcome::NotShareable;
        result.Reason = made.reason;
        return result;
    }
    const std::vector<uint8_t>& copy = *made.copy;

    std::string temp;
    int error = 0;
    UniqueFd out = CreateTempBeside(target, temp, error);
    if (!out) {
        result.Error = error;
        result.Reason = std::strerror(error);
        return result;
    }
    error = WriteAll(out.get(), copy.data(), copy.size());
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (::close(out.release()) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = RenameNoReplace(temp, target);
    if (error != 0) {
        ::unlink(temp.c_str());
        result.Outcome = error == EEXIST ? ShareOutcome::Exists : ShareOutcome::Failed;
        result.Error = error;
        result.Reason = error == EEXIST ? "a file of that name already exists" : std::strerror(error);
        return result;
    }
    const size_t slash = target.rfind('/');
    FlushFile(slash == std::string::npos ? "." : target.substr(0, slash + 1));
    result.Outcome = ShareOutcome::Written;
    return result;
}

ShareCopyResult WriteShareCopyInFolder(
    const std::string& source, const std::string& folder, std::string& written)
{
    const std::string base = CanonicalFolder(folder);
    ShareCopyResult result;
    written.clear();
    for (int n = 1; n <= 9999; ++n) {
        const std::string target = base + "shared-" + std::to_string(n) + ".jpg";
        result = WriteShareCopy(source, target);
        if (result.Outcome != ShareOutcome::Exists) {
            if (result)
                written = target;
            break;
        }
    }
    return result;
}
