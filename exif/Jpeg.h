// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JPEG layer under the EXIF reader and the photo tag: the marker numbers and signatures, one
// bounds-checked reader and writer of 16- and 32-bit numbers in either byte order, and one walk
// over a JPEG's marker segments, over bytes in memory and over a file descriptor.
//
//   FF D8                        start of image
//   FF xx <len:2> <len-2 bytes>  marker segments (the length big-endian, counting itself), up to
//                                FF DA, the start of scan; FF 01 and FF D0..D7 have no length
// A marker may be preceded by fill bytes FF. Bytes between segments that are no marker (anything
// but FF, and FF 00: junk a writer left) are skipped, as JPEG decoders skip them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr uint8_t kMarkerSoi = 0xD8; // start of image
inline constexpr uint8_t kMarkerEoi = 0xD9; // end of image
inline constexpr uint8_t kMarkerSos = 0xDA; // start of scan
inline constexpr uint8_t kMarkerApp0 = 0xE0; // JFIF
inline constexpr uint8_t kMarkerApp1 = 0xE1; // EXIF, XMP
inline constexpr uint8_t kMarkerApp2 = 0xE2; // ICC profile
inline constexpr uint8_t kMarkerApp14 = 0xEE; // Adobe

// The signatures after an APP1 segment's length field.
inline constexpr std::array<uint8_t, 6> kExifSignature = { 'E', 'x', 'i', 'f', 0, 0 };
inline constexpr std::string_view kXmpSignature { "http://ns.adobe.com/xap/1.0/\0", 29 };

// The largest value of a segment's length field (which counts its own two bytes).
inline constexpr size_t kMaxSegmentLength = 65535;

// Reads 16- and 32-bit numbers from `bytes` in one byte order. Every read is checked: a number
// that does not lie whole inside the bytes reads as 0 (callers that must tell ask Has first).
class ByteReader {
public:
    ByteReader(std::span<const uint8_t> bytes, bool bigEndian)
        : m_bytes(bytes)
        , m_bigEndian(bigEndian)
    {
    }
    bool Has(size_t offset, size_t n) const
    {
        return offset <= m_bytes.size() && n <= m_bytes.size() - offset;
    }
    size_t Size() const { return m_bytes.size(); }
    std::span<const uint8_t> Bytes() const { return m_bytes; }
    // The bytes from `offset` on; empty past the end.
    std::span<const uint8_t> From(size_t offset) const
    {
        return offset <= m_bytes.size() ? m_bytes.subspan(offset) : std::span<const uint8_t>();
    }
    bool BigEndian() const { return m_bigEndian; }
    uint16_t U16(size_t offset) const
    {
        if (!Has(offset, 2))
            return 0;
        const uint8_t* p = m_bytes.data() + offset;
        return m_bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t offset) const
    {
        if (!Has(offset, 4))
            return 0;
        const uint8_t* p = m_bytes.data() + offset;
        return m_bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                           : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

private:
    std::span<const uint8_t> m_bytes;
    bool m_bigEndian;
};

// A JPEG's own numbers (segment lengths) are big-endian.
inline uint16_t JpegU16(std::span<const uint8_t> bytes, size_t offset)
{
    return ByteReader(bytes, true).U16(offset);
}

// Writes 16- and 32-bit numbers into `out` in one byte order, at an offset or at its end. A
// number written past the end grows `out` with zero bytes first, so no write leaves the bytes.
class ByteWriter {
public:
    ByteWriter(std::vector<uint8_t>& out, bool bigEndian)
        : m_out(out)
        , m_bigEndian(bigEndian)
    {
    }
    void Put16(size_t at, uint16_t v) { Put(at, v, 2); }
    void Put32(size_t at, uint32_t v) { Put(at, v, 4); }
    void Append16(uint16_t v) { Put16(m_out.size(), v); }
    void Append32(uint32_t v) { Put32(m_out.size(), v); }
    // A 12-byte directory entry: tag, type, count and the value field as a 32-bit number.
    void PutEntry(size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        Put16(at, tag);
        Put16(at + 2, type);
        Put32(at + 4, count);
        Put32(at + 8, value);
    }
    // The big-endian length field of the segment whose FF lies at `segmentStart`.
    void PutSegmentLength(size_t segmentStart, size_t length)
    {
        ByteWriter(m_out, true).Put16(segmentStart + 2, uint16_t(length));
    }

private:
    void Put(size_t at, uint32_t v, size_t n)
    {
        if (at > m_out.size() || n > m_out.size() - at)
            m_out.resize(at + n);
        for (size_t k = 0; k < n; ++k)
            m_out[at + k] = uint8_t(v >> (m_bigEndian ? 8 * (n - 1 - k) : 8 * k));
    }

    std::vector<uint8_t>& m_out;
    bool m_bigEndian;
};

// A marker segment of a JPEG, from the FF of its marker to its end (which may lie past the data
// when the data is cut off).
struct JpegSegment {
    size_t Start = 0;
    size_t End = 0;
    uint8_t Marker = 0;
    bool IsExif = false; // APP1 "Exif" 00 00
    bool IsXmp = false; // APP1 "http://ns.adobe.com/xap/1.0/" 00: the main XMP packet
};

// The walk over the marker segments from the start of image up to the start of scan, one segment
// head at a time, through windows of the data: it can stop for more data and go on where it
// stopped. Holds nothing per segment: a file of millions of empty segments costs time, not memory.
class SegmentWalk {
public:
    enum class Step {
        Segment, // a segment head was read
        NeedMore, // the window ends before the next head
        End, // the start of scan, an end or start of image, a length below 2, or the end of the data
    };
    // Where the walk stands: the next head to read (after Segment), where the window must start
    // (after NeedMore), the head it ended at (after End).
    size_t Pos() const { return m_pos; }
    // From Pos(), the next segment head in `window`, the data's bytes from offset `base` (base <=
    // Pos()); `atEnd` says that the window reaches the end of the data. An APP1 head is read far
    // enough to tell its signature; one cut off by the end of the data has none.
    Step Next(std::span<const uint8_t> window, size_t base, bool atEnd, JpegSegment& segment);
    // Goes on at `pos` (past a scan's entropy-coded data, for a walk through a whole image).
    void GoTo(size_t pos) { m_pos = pos; }

private:
    size_t m_pos = 2;
};

// True when `jpeg` starts with FF D8.
bool IsJpegStart(std::span<const uint8_t> jpeg);
// True when an APP0 segment follows the start of image.
bool HasApp0First(std::span<const uint8_t> jpeg);

// Calls `visit` with each marker segment of `jpeg` from its start of image up to the start of
// scan (or as far as the data holds them whole), in file order, until it returns false. None
// when `jpeg` does not start with FF D8.
void ForEachJpegSegment(std::span<const uint8_t> jpeg, const std::function<bool(const JpegSegment&)>& visit);
// The same segments as a list (for tests and tools; the writers walk them).
std::vector<JpegSegment> ListJpegSegments(std::span<const uint8_t> jpeg);

// The walk over the segment heads of a file, which reads only the heads, a window of 4 KiB at a
// time (the first usually holds every head a camera writes). The window's buffer is kept between
// walks: reading a folder of photos with one walker allocates once.
class JpegFileWalk {
public:
    enum class Outcome {
        NotJpeg, // the file does not start with FF D8
        Stopped, // `visit` returned false
        Ended, // the walk came to its end (SegmentWalk's End)
        ReadError, // errno set
    };
    // The window the last head was read from: the file's bytes from `Base`.
    struct Window {
        std::span<const uint8_t> Bytes;
        size_t Base = 0;
    };
    // Walks the segment heads of `fd` from its start (pread: the file position is not used),
    // calling `visit` for each until it returns false. Segments may end past the end of the file.
    Outcome Walk(int fd, const std::function<bool(const JpegSegment&, const Window&)>& visit);
    // After Walk: where it ended (SegmentWalk::Pos) and whether an APP0 followed the start of image.
    size_t Pos() const { return m_pos; }
    bool App0First() const { return m_app0First; }

private:
    bool Read(int fd, size_t at);

    std::vector<uint8_t> m_buffer;
    size_t m_have = 0;
    size_t m_pos = 0;
    bool m_app0First = false;
};

// Reads up to `n` bytes of `fd` at `offset` into `to`; fewer only at the end of the file. -1 on a
// read error (errno set).
long ReadFileAt(int fd, uint8_t* to, size_t n, size_t offset);

// What the tag writer and the import look for in a file beyond its first EXIF segment, found by
// walking the segment heads up to the start of scan.
struct FileSegments {
    std::optional<JpegSegment> Xmp; // the main XMP segment (file offsets of its FF E1 and its end)
    size_t LastExifEnd = 0; // the end of the last EXIF segment; 0 = none
};
// Fills `found` from the file `fd`. False on a read error (errno set).
bool FindSegmentsInFile(int fd, FileSegments& found);

// Reads the head of the file `fd` from its start, and leaves the file position just past it:
// the marker segments up to the end of the EXIF segment, or, when there is none, up to the
// start of scan (the whole file when it ends first), however far that lies. InsertTagBlock on
// these bytes finds what it would find in the whole file. Replaces `head` with them; false on a
// read error (errno set).
bool ReadJpegHead(int fd, std::vector<uint8_t>& head);
