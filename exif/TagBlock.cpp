// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/TagBlock.h"

#include "cell/CellId.h"
#include "exif/Exif.h"
#include "exif/Xmp.h"
#include "files/FileName.h"
#include "files/Io.h"
#include "files/UserFile.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kStartMarker = "<ormelin>";
constexpr size_t kMaxSegmentLength = 65535; // the APP1 length field is 16 bits
constexpr uint16_t kImageDescription = 0x010E;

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

class ByteWriter {
public:
    ByteWriter(std::vector<uint8_t>& out, bool bigEndian)
        : out_(out)
        , be_(bigEndian)
    {
    }
    void Put16(size_t at, uint16_t v)
    {
        out_[at] = uint8_t(be_ ? v >> 8 : v);
        out_[at + 1] = uint8_t(be_ ? v : v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        for (size_t k = 0; k < 4; ++k)
            out_[at + k] = uint8_t(v >> (be_ ? 24 - 8 * k : 8 * k));
    }
    void PutEntry(size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        Put16(at, tag);
        Put16(at + 2, type);
        Put32(at + 4, count);
        Put32(at + 8, value);
    }
    void PutSegmentLength(size_t app1Start, size_t length)
    {
        out_[app1Start + 2] = uint8_t(length >> 8);
        out_[app1Start + 3] = uint8_t(length);
    }

private:
    std::vector<uint8_t>& out_;
    bool be_;
};

uint16_t ReadTag(std::span<const uint8_t> d, size_t at, bool be)
{
    return be ? uint16_t(d[at] << 8 | d[at + 1]) : uint16_t(d[at + 1] << 8 | d[at]);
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
    const size_t app0Length = size_t(jpeg[4]) << 8 | jpeg[5];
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
    w.PutEntry(tiff + 10, kImageDescription, 2, uint32_t(n), uint32_t(kFreshTiffSize));
    w.PutEntry(tiff + 22, 0x011A, 5, 1, 74);
    w.PutEntry(tiff + 34, 0x011B, 5, 1, 82);
    w.PutEntry(tiff + 46, 0x0128, 3, 1, 2);
    w.PutEntry(tiff + 58, 0x0213, 3, 1, 1);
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
        if (x.ImageDescription.find(kStartMarker) != std::string::npos && x.DescriptionCount > 4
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
        w.PutEntry(x.DescriptionEntryPos, kImageDescription, 2, uint32_t(n), uint32_t(p + pad - tiffStart));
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
        if (!added && ReadTag(jpeg, from, x.BigEndian) > kImageDescription) {
            w.PutEntry(to, kImageDescription, 2, uint32_t(n), uint32_t(blockPos - tiffStart));
            to += 12;
            added = true;
        }
        std::copy_n(jpeg.begin() + from, 12, out.begin() + to);
        to += 12;
    }
    if (!added) {
        w.PutEntry(to, kImageDescription, 2, uint32_t(n), uint32_t(blockPos - tiffStart));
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

// Copies the bytes of `from` between `offset` and `end` to the end of `to`, in the kernel where
// the file systems allow it.
FileResult CopyRest(int from, off_t offset, off_t end, int to)
{
    const FileResult shrank = FileResult::Failed(EAGAIN, "the photo changed while it was being read");
    while (offset < end) {
        const ssize_t n = RetryOnInterrupt(
            [&] { return ::copy_file_range(from, &offset, to, nullptr, size_t(end - offset), 0); });
        if (n > 0)
            continue;
        if (n == 0)
            return shrank;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return FileResult::Failed(errno);
        std::vector<uint8_t> buf(std::min<off_t>(end - offset, off_t(1) << 20));
        while (offset < end) {
            const ssize_t got = RetryOnInterrupt([&] {
                return ::pread(from, buf.data(), std::min<size_t>(buf.size(), size_t(end - offset)), offset);
            });
            if (got < 0)
                return FileResult::Failed(errno);
            if (got == 0)
                return shrank;
            if (const int err = WriteAll(to, buf.data(), size_t(got)))
                return FileResult::Failed(err);
            offset += got;
        }
    }
    return FileResult::Ok();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Why InsertTagBlock refused `head`.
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

} // namespace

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
    return exif.Valid && exif.ImageDescription.find(kStartMarker) != std::string::npos;
}

std::optional<TagFields> ParseTagBlock(std::string_view description)
{
    if (description.find(kStartMarker) == std::string_view::npos)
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

bool IsValidCellId(std::string_view text)
{
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dash = text.find('-', start);
        const std::string_view part
            = text.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (part.empty() || part.size() > 11 || (part.size() > 1 && part[0] == '0'))
            return false;
        uint64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + uint64_t(c - '0');
        }
        if (value > (parts >= 3 ? kMaxCellIdNumber : kMaxCellKeyPart))
            return false;
        ++parts;
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    return parts == 4;
}

std::string MakeTagBlock(std::string_view cellNote, std::string_view photoNote, std::string_view cellId)
{
    return std::string(kStartMarker) + "|" + Utf8ToCp1252(WithoutSeparators(cellId)) + "|"
        + Utf8ToCp1252(WithoutSeparators(cellNote)) + "|" + Utf8ToCp1252(WithoutSeparators(photoNote))
        + "|</ormelin>";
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

std::string TagWriteResult::FailureText() const
{
    return Outcome == TagOutcome::Failed ? "Cannot rewrite " + Path + ": " + Reason : std::string();
}

std::string TagWriteResult::NotesText() const
{
    return NotesAltered ? "The XMP data of " + Path
            + " cannot be read: its notes are kept with \"?\" for the characters Windows-1252 lacks"
                        : std::string();
}

TagWriteResult WriteTagBlock(const std::string& cellNote, const std::string& photoNote,
    const std::string& cellId, const std::string& sourcePath, const std::string& targetPath,
    Durability durability)
{
    TagWriteResult result;
    result.Path = targetPath;
    const auto finish = [&](TagOutcome outcome, std::string reason = {}, int error = 0) {
        result.Outcome = outcome;
        result.Reason = std::move(reason);
        result.Error = error;
        return result;
    };
    const auto failed
        = [&](const FileResult& why) { return finish(TagOutcome::Failed, why.Reason, why.Error); };
    if (!HasJpegExtension(sourcePath))
        return finish(TagOutcome::NotTaggable, "not a .jpg or .jpeg file");

    // In place (the callers' case), the photo is read from the descriptor that the writer opened
    // and later replaces, never looked up by its path again.
    AtomicFileOptions options { LinkRule::Refuse, 0600, durability };
    OpenedFile separate;
    if (sourcePath != targetPath) {
        separate = OpenRegularFile(sourcePath);
        if (!separate)
            return failed(
                FileResult::Failed(separate.NotRegular ? EINVAL : separate.Error, separate.Reason()));
        struct stat st { };
        if (::fstat(separate.Fd.get(), &st) == 0)
            options.NewMode = st.st_mode & 0777;
    }
    AtomicFile target(targetPath, options);
    if (!target.Status())
        return failed(target.Status());
    if (sourcePath == targetPath && !target.Exists())
        return failed(FileResult::Failed(ENOENT));
    const int source = sourcePath == targetPath ? target.Fd() : separate.Fd.get();

    // Only the head of the file (its segments up to the EXIF segment's end) is read and changed;
    // the rest, the image data, is copied as it is.
    struct stat before { };
    if (::fstat(source, &before) != 0)
        return failed(FileResult::Failed(errno));
    std::vector<uint8_t> head;
    errno = 0;
    if (!ReadJpegHead(source, head))
        return failed(FileResult::Failed(errno));
    // The XMP packet and further EXIF segments may lie beyond the first EXIF segment: the head
    // then reaches to the end of the last of them.
    FileSegments segments;
    errno = 0;
    if (!FindSegmentsInFile(source, segments))
        return failed(FileResult::Failed(errno));
    const size_t headEnd = std::max(segments.Xmp ? segments.Xmp->End : 0, segments.LastExifEnd);
    if (headEnd > head.size() && headEnd <= size_t(before.st_size)) {
        const size_t from = head.size();
        head.resize(headEnd);
        const ssize_t n = ReadFullAt(source, head.data() + from, head.size() - from, off_t(from));
        if (n < 0)
            return failed(FileResult::Failed(errno));
        if (size_t(n) != head.size() - from)
            return failed(FileResult::Failed(EAGAIN, "the photo changed while it was being read"));
    }
    const std::optional<std::vector<uint8_t>> withBlock
        = InsertTagBlock(head, MakeTagBlock(cellNote, photoNote, cellId));
    if (!withBlock)
        return finish(TagOutcome::NotTaggable, NotTaggableReason(head));
    bool unreadable = false;
    const std::optional<std::vector<uint8_t>> tagged
        = InsertXmpTag(*withBlock, cellId, cellNote, photoNote, &unreadable);
    if (!tagged)
        return finish(TagOutcome::NotTaggable, "no room for the XMP packet of the notes");
    // Without our packet the notes are what the block makes of them.
    result.NotesAltered
        = unreadable && (BlockFormOf(cellNote) != cellNote || BlockFormOf(photoNote) != photoNote);
    const FileResult written = target.Replace([&](int out) {
        if (const int err = WriteAll(out, tagged->data(), tagged->size()))
            return FileResult::Failed(err);
        if (FileResult copied = CopyRest(source, off_t(head.size()), before.st_size, out); !copied)
            return copied;
        struct stat after { };
        if (::fstat(source, &after) != 0)
            return FileResult::Failed(errno);
        if (!SameFile(before, after))
            return FileResult::Failed(EAGAIN, "the photo changed while it was being read");
        return FileResult::Ok();
    });
    return written ? finish(TagOutcome::Written) : failed(written);
}
