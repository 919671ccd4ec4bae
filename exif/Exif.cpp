// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/Exif.h"

#include "files/Io.h"
#include "files/UserFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The walk reads the file in windows of this size; the first one usually holds the EXIF segment's
// head (cameras put it at offset 2 or 20), which is then read whole, and nothing more.
constexpr size_t kWindow = 4u << 10;

// An uninitialised byte buffer that grows and keeps its contents.
class ReadBuffer {
public:
    uint8_t* Data() { return data_.get(); }
    void Reserve(size_t size)
    {
        if (size <= capacity_)
            return;
        data_.reset(new uint8_t[size]);
        capacity_ = size;
    }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
};
constexpr size_t kMaxText = 65534;

constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr std::array<uint8_t, 6> kExifSignature = { 'E', 'x', 'i', 'f', 0, 0 };

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kTypeSignedRational = 10;

// The walk over the marker segments from the start of image up to the start of scan, by their
// lengths; it can stop for more data and go on where it stopped.
struct SegmentWalk {
    enum Kind { NotJpeg, NotFound, Found, NeedMore } kind = NeedMore;
    size_t pos = 2; // the segment head the walk is at: where it goes on, or where it ended
    size_t app1Start = 0; // Found: offset of FF E1
    size_t app1End = 0; // Found: app1Start + 2 + length field (may lie beyond the data)
    bool app0First = false;
};

// The bytes of a segment head the walk looks at: FF, marker, length, "Exif" 00 00.
constexpr size_t kSegmentHead = 4 + kExifSignature.size();

// The last offset at which a segment (at most 2 + 65535 bytes) can start and still end within
// 32-bit file offsets.
constexpr size_t kMaxSegmentStart = 0xFFFFFFFFu - 2 - 0xFFFFu;

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Starts a walk on the first bytes of the data.
SegmentWalk StartWalk(std::span<const uint8_t> d)
{
    SegmentWalk w;
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8)
        w.kind = SegmentWalk::NotJpeg;
    w.app0First = d.size() >= 4 && d[2] == 0xFF && d[3] == kApp0;
    return w;
}

// Goes on with a walk that needs more data, through `d`, the bytes of the data from offset `base`
// (base <= w.pos). Stops with NeedMore at the first segment head that `d` does not hold whole.
void ContinueWalk(std::span<const uint8_t> d, size_t base, SegmentWalk& w)
{
    const size_t end = base + d.size();
    const auto at = [&](size_t pos) { return d[pos - base]; };
    size_t pos = w.pos;
    for (;;) {
        // A marker may be preceded by fill bytes FF; bytes between segments that are no marker
        // (anything but FF, and FF 00: junk a writer left) are skipped, as JPEG decoders skip
        // them.
        while (pos + 1 < end && (at(pos) != 0xFF || at(pos + 1) == 0xFF || at(pos + 1) == 0x00))
            pos += at(pos) == 0xFF && at(pos + 1) == 0x00 ? 2 : 1;
        w.pos = pos;
        if (pos > kMaxSegmentStart) {
            w.kind = SegmentWalk::NotFound; // the record's 32-bit offsets could not name it
            return;
        }
        if (pos > end || end - pos < 4)
            return; // NeedMore
        const uint8_t marker = at(pos + 1);
        if (marker == kStartOfScan || marker == kEndOfImage || marker == 0xD8) {
            w.kind = SegmentWalk::NotFound;
            return;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            pos += 2;
            continue;
        }
        const size_t length = Be16(&d[pos - base + 2]);
        if (length < 2) {
            w.kind = SegmentWalk::NotFound;
            return;
        }
        if (marker == kApp1 && length >= 2 + kExifSignature.size()) {
            if (end - pos < kSegmentHead)
                return; // NeedMore
            if (std::equal(
                    kExifSignature.begin(), kExifSignature.end(), d.begin() + ptrdiff_t(pos - base + 4))) {
                w.kind = SegmentWalk::Found;
                w.app1Start = pos;
                w.app1End = pos + 2 + length;
                return;
            }
        }
        pos += 2 + length;
    }
}

// The walk over data held whole: data that ends inside the segment chain holds no EXIF.
SegmentWalk WalkSegments(std::span<const uint8_t> d)
{
    SegmentWalk w = StartWalk(d);
    if (w.kind == SegmentWalk::NeedMore)
        ContinueWalk(d, 0, w);
    if (w.kind == SegmentWalk::NeedMore)
        w.kind = SegmentWalk::NotFound;
    return w;
}

// Bounds-checked reads inside the TIFF data (from the TIFF start to the end of the segment).
class TiffData {
public:
    TiffData(std::span<const uint8_t> bytes, bool bigEndian)
        : d_(bytes)
        , be_(bigEndian)
    {
    }
    bool Has(size_t off, size_t n) const { return off <= d_.size() && n <= d_.size() - off; }
    size_t Size() const { return d_.size(); }
    const uint8_t* At(size_t off) const { return d_.data() + off; }
    uint16_t U16(size_t off) const
    {
        const uint8_t* p = At(off);
        return be_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t off) const
    {
        const uint8_t* p = At(off);
        return be_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    bool BigEndian() const { return be_; }

private:
    std::span<const uint8_t> d_;
    bool be_;
};

struct Entry {
    size_t pos = 0; // offset of the entry within the TIFF data
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0; // the value field as a 32-bit number (an offset for larger values)
    uint32_t small = 0; // BYTE: its first byte; SHORT: its 16 bits; else as `value`
    std::array<uint8_t, 4> raw {};
};

Entry DecodeEntry(const TiffData& t, size_t pos)
{
    Entry e;
    e.pos = pos;
    e.tag = t.U16(pos);
    e.type = t.U16(pos + 2);
    e.count = t.U32(pos + 4);
    e.value = t.U32(pos + 8);
    std::copy_n(t.At(pos + 8), 4, e.raw.begin());
    if (e.type == kTypeByte)
        e.small = e.raw[0];
    else if (e.type == kTypeShort)
        e.small = t.U16(pos + 8);
    else
        e.small = e.value;
    return e;
}

// The bytes up to the first zero byte, trailing bytes <= 0x20 removed.
std::string CleanText(const uint8_t* p, size_t n)
{
    std::string_view s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return std::string(s);
}

// Text value: the `count` bytes up to the first zero byte, if any (cameras do not always end
// the text with one), cleaned as above. Values of up to four bytes stand in the entry itself.
std::string ReadText(const TiffData& t, const Entry& e)
{
    if (e.count == 0)
        return {};
    const size_t n = std::min<size_t>(e.count, kMaxText);
    if (e.count <= 4)
        return CleanText(e.raw.data(), n);
    if (!t.Has(e.value, 1))
        return {};
    return CleanText(t.At(e.value), std::min(n, t.Size() - e.value));
}

// The comment starts with an 8-byte character code; "ASCII" and undefined codes hold plain
// text, which need not end with a zero byte.
std::string ReadUserComment(const TiffData& t, const Entry& e)
{
    static constexpr std::string_view ascii("ASCII\0\0\0", 8);
    static constexpr std::string_view undefined("\0\0\0\0\0\0\0\0", 8);
    if (e.count > 8 && t.Has(e.value, 8)) {
        const std::string_view code(reinterpret_cast<const char*>(t.At(e.value)), 8);
        if (code == ascii || code == undefined) {
            const size_t n = std::min<size_t>(e.count - 8, kMaxText);
            return CleanText(t.At(e.value + 8), std::min(n, t.Size() - e.value - 8));
        }
    }
    return ReadText(t, e);
}

struct Rational {
    uint32_t num = 0;
    uint32_t den = 0;
};

bool ReadRational(const TiffData& t, size_t off, Rational& r)
{
    if (!t.Has(off, 8))
        return false;
    r = { t.U32(off), t.U32(off + 4) };
    return true;
}

// The rational's quotient rounded to the nearest whole number; 0 for a zero denominator.
uint32_t RoundedQuotient(const Rational& r)
{
    return r.den == 0 ? 0 : uint32_t((uint64_t(r.num) + r.den / 2) / r.den);
}

std::string RationalDecimal(const TiffData& t, const Entry& e)
{
    Rational r;
    return ReadRational(t, e.value, r) ? ExifDecimalText(r.num, r.den) : std::string();
}

// Coordinate text of three rationals (degrees, minutes, seconds) rounded to 7 decimals; `type`
// says whether they are unsigned (5) or signed (10) rationals.
std::string CoordinateText(const TiffData& t, size_t off, uint16_t type)
{
    double v = 0;
    double scale = 1;
    for (int i = 0; i < 3; ++i) {
        Rational r;
        if (!ReadRational(t, off + 8 * size_t(i), r) || r.den == 0)
            return {};
        const float q = type == kTypeSignedRational ? float(int32_t(r.num)) / float(int32_t(r.den))
                                                    : float(r.num) / float(r.den);
        v += double(q) / scale;
        scale *= 60;
    }
    v = std::round(v * 10000000.0) / 10000000.0;
    std::array<char, 64> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 15);
    return std::string(buf.data(), res.ptr);
}

double ParseNumber(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

const char* OrientationName(uint32_t v)
{
    static constexpr std::array<const char*, 9> names = { "Unknown", "Normal", "Mirrored", "Rotated 180",
        "Rotated 180, mirrored", "Rotated 90 left, mirrored", "Rotated 90 right",
        "Rotated 90 right, mirrored", "Rotated 90 left" };
    return v < names.size() ? names[v] : "Unknown";
}

const char* ExposureProgramName(uint32_t v)
{
    static constexpr std::array<const char*, 9> names
        = { "Unknown", "Manual Control", "Normal Program", "Aperture Priority", "Shutter Priority",
              "Creative Program", "Action Program", "Portrait Mode", "Landscape Mode" };
    return v < names.size() ? names[v] : "Unknown";
}

const char* MeteringModeName(uint32_t v)
{
    static constexpr std::array<const char*, 8> names = { "Unknown", "Average", "Center Weighted Average",
        "Spot", "Multi Spot", "Pattern", "Partial", "Other" };
    return v < names.size() ? names[v] : "Unknown";
}

const char* LightSourceName(uint32_t v)
{
    switch (v) {
    case 1:
        return "Daylight";
    case 2:
        return "Flourescent";
    case 3:
        return "Tungsten";
    case 10:
        return "Flash";
    case 17:
        return "Standard Light A";
    case 18:
        return "Standard Light B";
    case 19:
        return "Standard Light C";
    case 20:
        return "D55";
    case 21:
        return "D65";
    case 22:
        return "D75";
    case 255:
        return "Other";
    default:
        return "Unknown";
    }
}

const char* FlashName(uint32_t v)
{
    switch (v) {
    case 1:
        return "Flash";
    case 5:
        return "Flash No Strobe";
    case 7:
        return "Flash Strobe";
    case 25:
        return "Flash (Auto)";
    default:
        return "No Flash";
    }
}

// Walks one directory at `off`: calls `visit` for each entry; a zero tag ends the walk when
// `zeroTagEnds`. Returns false when the count or an entry is cut off.
template <typename Visit> bool WalkIfd(const TiffData& t, size_t off, bool zeroTagEnds, Visit visit)
{
    if (!t.Has(off, 2))
        return false;
    const uint16_t count = t.U16(off);
    for (size_t i = 0; i < count; ++i) {
        const size_t pos = off + 2 + 12 * i;
        if (!t.Has(pos, 12))
            return false;
        const Entry e = DecodeEntry(t, pos);
        if (zeroTagEnds && e.tag == 0)
            break;
        visit(e);
    }
    return true;
}

void AppendGpsLine(TExif& x, const TiffData& t, const Entry& e)
{
    std::string& g = x.GpsText;
    g += "\r\n";
    if (e.type == kTypeByte && e.count == 4) {
        g += "Version " + std::to_string(e.small);
    } else if (e.type == kTypeAscii) {
        const char ref = char(e.raw[0]);
        switch (e.tag) {
        case 1:
        case 19:
            if (ref == 'N')
                g += "North latitude", x.GpsLatitudeRef = "N";
            else if (ref == 'S')
                g += "South latitude", x.GpsLatitudeRef = "S";
            break;
        case 3:
        case 21:
            if (ref == 'E')
                x.GpsLongitudeRef = "E", g += "East longitude";
            else if (ref == 'W')
                x.GpsLongitudeRef = "W", g += "West longitude";
            break;
        case 18:
            g += ReadText(t, e) + "\r\n";
            break;
        case 9:
            if (ref == 'A')
                g += "Measurement in progress";
            else if (ref == 'V')
                g += "Measurement Interoperability";
            break;
        case 12:
        case 25:
            if (ref == 'K')
                g += "Kilometers per hour";
            else if (ref == 'M')
                g += "Miles per hour";
            else if (ref == 'N')
                g += "Knots";
            break;
        case 14:
        case 16:
        case 23:
            if (ref == 'T')
                g += "True direction";
            else if (ref == 'M')
                g += "agnetic direction";
            break;
        default:
            break;
        }
    } else if ((e.tag == 2 || e.tag == 4) && (e.type == kTypeRational || e.type == kTypeSignedRational)) {
        const std::string text = CoordinateText(t, e.value, e.type);
        g += (e.tag == 2 ? "Latitude " : "Longitude ") + text;
        (e.tag == 2 ? x.GpsLatitude : x.GpsLongitude) = ParseNumber(text);
    } else if (e.type == kTypeRational) {
        if (e.tag == 6) {
            g += RationalDecimal(t, e) + " meters";
        }
    }
}

} // namespace

std::string ExifDecimalText(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return {};
    std::array<char, 32> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), double(numerator) / double(denominator),
        std::chars_format::fixed, 2);
    std::string s(buf.data(), res.ptr);
    if (s.back() == '0')
        s.pop_back();
    return s;
}

std::string ExifFractionText(uint32_t numerator, uint32_t denominator)
{
    if (denominator != 1000000) {
        // In lowest terms, as cameras that store 10/1250 mean 1/125.
        const uint32_t common = std::gcd(numerator, denominator);
        if (denominator != 0 && common > 1)
            numerator /= common, denominator /= common;
        return std::to_string(numerator) + "/" + std::to_string(denominator);
    }
    // Microseconds: the exact number of seconds in decimal.
    std::string s = std::to_string(numerator / 1000000);
    std::string micro = std::to_string(1000000 + numerator % 1000000).substr(1);
    while (!micro.empty() && micro.back() == '0')
        micro.pop_back();
    if (!micro.empty())
        s += "." + micro;
    return s;
}

std::string ExifShutterSpeedText(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return {};
    const float apex = float(numerator) / float(denominator);
    const double speed = std::round(std::pow(2.0, double(apex)));
    if (apex >= 65535 || !std::isfinite(speed))
        return "1 seconds";
    std::array<char, 400> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), speed, std::chars_format::fixed, 0);
    return "1/" + std::string(buf.data(), res.ptr) + " seconds";
}

namespace {

// Reads up to `n` bytes of `fd` at `offset` into `to`; fewer only at the end of the file.
// -1 on a read error (errno set).
ssize_t ReadAt(int fd, uint8_t* to, size_t n, size_t offset)
{
    return ReadFullAt(fd, to, n, off_t(offset));
}

// The walk over the segments of the file `fd`, which reads only the segment heads, a window at a
// time: `buf` ends up holding the file's bytes [base, base + have), the window of the last head
// met. False on a read error (errno set).
struct FileWalk {
    SegmentWalk w;
    size_t base = 0;
    size_t have = 0;
};

bool WalkFile(int fd, ReadBuffer& buf, FileWalk& f)
{
    buf.Reserve(kWindow);
    ssize_t got = ReadAt(fd, buf.Data(), kWindow, 0);
    if (got < 0)
        return false;
    f.base = 0;
    f.have = size_t(got);
    f.w = StartWalk({ buf.Data(), f.have });
    bool atEnd = f.have < kWindow;
    while (f.w.kind == SegmentWalk::NeedMore) {
        ContinueWalk({ buf.Data(), f.have }, f.base, f.w);
        if (f.w.kind != SegmentWalk::NeedMore)
            break;
        if (atEnd) {
            f.w.kind = SegmentWalk::NotFound; // the file ends inside the segment chain
            break;
        }
        // A window from the head the walk stopped at holds it whole unless the file ends first.
        got = ReadAt(fd, buf.Data(), kWindow, f.w.pos);
        if (got < 0)
            return false;
        f.base = f.w.pos;
        f.have = size_t(got);
        atEnd = f.have < kWindow;
    }
    return true;
}

} // namespace

bool ReadJpegHead(int fd, std::vector<uint8_t>& head)
{
    head.clear();
    ReadBuffer buf;
    FileWalk f;
    if (!WalkFile(fd, buf, f))
        return false;
    // Up to the end of the EXIF segment, or up to the head where the walk ended: the same bytes
    // give InsertTagBlock the same walk.
    size_t size = f.base + f.have;
    if (f.w.kind == SegmentWalk::Found)
        size = std::max(f.w.app1End, f.w.app1Start + kSegmentHead);
    else if (f.w.kind == SegmentWalk::NotFound)
        size = f.w.pos + kSegmentHead;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size >= 0 && size > size_t(st.st_size))
        size = size_t(st.st_size);
    head.resize(size);
    const ssize_t got = ReadAt(fd, head.data(), size, 0);
    if (got < 0) {
        head.clear();
        return false;
    }
    head.resize(size_t(got));
    // As a sequential read would leave it: the rest of the file follows.
    return ::lseek(fd, off_t(head.size()), SEEK_SET) >= 0;
}

void TExif::ReadExif(const std::string& path)
{
    *this = TExif();
    const OpenedFile file = OpenRegularFile(path);
    if (!file) {
        Result = file.Error == ENOENT || file.Error == ENOTDIR ? Outcome::NoFile : Outcome::Unreadable;
        Error = file.Error;
        Reason = file.Reason();
        return;
    }
    const int fd = file.Fd.get();
    // The buffer is kept per thread between calls: reading a folder of photos allocates once.
    // It never holds more than one segment.
    thread_local ReadBuffer buf;
    FileWalk f;
    bool ok = WalkFile(fd, buf, f);
    if (ok && f.w.kind == SegmentWalk::Found) {
        const size_t size = f.w.app1End - f.w.app1Start;
        std::span<const uint8_t> segment;
        if (f.w.app1Start >= f.base && f.w.app1End <= f.base + f.have) {
            segment = { buf.Data() + (f.w.app1Start - f.base), size };
        } else {
            buf.Reserve(size);
            const ssize_t got = ReadAt(fd, buf.Data(), size, f.w.app1Start);
            ok = got >= 0;
            segment = { buf.Data(), ok ? size_t(got) : 0 };
        }
        if (ok)
            ReadSegment(segment, f.w.app1Start, f.w.app1End);
    }
    if (!ok) {
        const int error = errno;
        *this = TExif();
        Result = Outcome::Unreadable;
        Error = error;
        Reason = std::strerror(error);
        return;
    }
    App0End = f.w.app0First ? 20 : 0;
    if (f.w.kind == SegmentWalk::NotJpeg)
        Result = Outcome::NotJpeg;
    else if (f.w.kind != SegmentWalk::Found)
        Result = Outcome::NoExif;
}

void TExif::ReadExif(std::span<const uint8_t> jpeg)
{
    *this = TExif();
    const SegmentWalk w = WalkSegments(jpeg);
    App0End = w.app0First ? 20 : 0;
    if (w.kind == SegmentWalk::NotJpeg) {
        Result = Outcome::NotJpeg;
        return;
    }
    if (w.kind != SegmentWalk::Found) {
        Result = Outcome::NoExif;
        return;
    }
    ReadSegment(
        jpeg.subspan(w.app1Start, std::min(w.app1End, jpeg.size()) - w.app1Start), w.app1Start, w.app1End);
}

namespace {
// Bytes per value of each TIFF type; 0 for a type the standard does not know.
uint64_t TypeSize(uint16_t type)
{
    static constexpr std::array<uint8_t, 14> sizes = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4 };
    return type < sizes.size() ? sizes[type] : 0;
}
} // namespace

std::vector<ExifRange> ExifRangesPastSegment(std::span<const uint8_t> jpeg, const TExif& exif)
{
    std::vector<ExifRange> past;
    if (!exif.Valid || exif.App1End > jpeg.size() || exif.App1End < size_t(exif.App1Start) + 10 + 8)
        return past;
    const TiffData t(jpeg.subspan(exif.App1Start + 10, exif.App1End - exif.App1Start - 10U), exif.BigEndian);
    const auto note = [&](uint64_t from, uint64_t length) {
        if (length > 0 && from >= t.Size())
            past.push_back({ from, from + length });
    };
    constexpr size_t kMaxDirectories = 16; // more than the five followed: a loop is cut short
    std::vector<uint32_t> directories { t.U32(4) };
    for (size_t i = 0; i < directories.size() && i < kMaxDirectories; ++i) {
        const uint32_t off = directories[i];
        if (std::find(directories.begin(), directories.begin() + ptrdiff_t(i), off)
            != directories.begin() + ptrdiff_t(i))
            continue;
        if (!t.Has(off, 2)) {
            note(off, 6); // read from there, zero bytes make an empty directory without a link
            continue;
        }
        uint32_t thumbnail = 0, thumbnailLength = 0;
        WalkIfd(t, off, false, [&](const Entry& e) {
            const uint64_t bytes = uint64_t(e.count) * TypeSize(e.type);
            if (bytes > 4)
                note(e.value, bytes);
            if (e.tag == 0x8769 || e.tag == 0x8825 || e.tag == 0xA005)
                directories.push_back(e.value);
            if (e.tag == 0x0201)
                thumbnail = e.value;
            if (e.tag == 0x0202)
                thumbnailLength = e.value;
        });
        note(thumbnail, thumbnail != 0 ? thumbnailLength : 0);
        // IFD0 links to IFD1, the thumbnail's directory.
        const size_t link = off + 2 + 12 * size_t(t.U16(off));
        if (i == 0 && t.Has(link, 4) && t.U32(link) != 0)
            directories.push_back(t.U32(link));
    }
    return past;
}

void TExif::ReadSegment(std::span<const uint8_t> segment, size_t app1Start, size_t app1End)
{
    Valid = true;
    Result = Outcome::Damaged;
    App1Start = uint32_t(app1Start);
    App1End = uint32_t(app1End);
    const size_t tiffStart = app1Start + 10;
    if (segment.size() < 10 + 8)
        return;
    const std::span<const uint8_t> tiffBytes = segment.subspan(10);
    BigEndian = tiffBytes[0] == 'M' && tiffBytes[1] == 'M';
    const TiffData t(tiffBytes, BigEndian);
    const uint32_t ifd0 = t.U32(4);
    if (!t.Has(ifd0, 2))
        return;
    Ifd0Pos = uint32_t(tiffStart + ifd0);
    Ifd0Count = t.U16(ifd0);
    const auto fileOffset = [&](size_t pos) { return uint32_t(tiffStart + pos); };

    const bool ifd0Whole = WalkIfd(t, ifd0, true, [&](const Entry& e) {
        switch (e.tag) {
        case 0x010E:
            ImageDescription = ReadText(t, e);
            TextEntryPos = DescriptionEntryPos = fileOffset(e.pos);
            DescriptionCount = e.count;
            DescriptionOffset = e.value;
            break;
        case 0x010F:
            Make = ReadText(t, e);
            TextEntryPos = fileOffset(e.pos);
            break;
        case 0x0110:
            Model = ReadText(t, e);
            TextEntryPos = fileOffset(e.pos);
            break;
        case 0x0112:
            Orientation = uint16_t(e.small);
            OrientationText = OrientationName(e.small);
            break;
        case 0x011A:
        case 0x011B: {
            Rational r;
            (e.tag == 0x011A ? XResolution : YResolution)
                = ReadRational(t, e.value, r) ? RoundedQuotient(r) : 0;
            break;
        }
        case 0x0131:
            Software = ReadText(t, e);
            break;
        case 0x0132:
            DateTime = ReadText(t, e);
            break;
        case 0x013B:
            Artist = ReadText(t, e);
            break;
        case 0x8298:
            Copyright = ReadText(t, e);
            break;
        case 0x8769:
            ExifIfdOffset = e.value;
            break;
        case 0x8825:
            GpsIfdOffset = e.value;
            break;
        default:
            break;
        }
    });
    if (!ifd0Whole)
        return;

    if (GpsIfdOffset != 0
        && !WalkIfd(t, GpsIfdOffset, false, [&](const Entry& e) { AppendGpsLine(*this, t, e); }))
        return;

    if (ExifIfdOffset != 0 && !WalkIfd(t, ExifIfdOffset, true, [&](const Entry& e) {
            switch (e.tag) {
            case 0x829A: {
                Rational r;
                if (ReadRational(t, e.value, r))
                    ExposureTime = ExifFractionText(r.num, r.den) + " seconds";
                break;
            }
            case 0x829D:
                FNumber = RationalDecimal(t, e);
                break;
            case 0x9102:
                CompressedBitsPerPixel = RationalDecimal(t, e);
                break;
            case 0x9202:
                Aperture = RationalDecimal(t, e);
                break;
            case 0x9205:
                MaxAperture = RationalDecimal(t, e);
                break;
            case 0x8822:
                ExposureProgram = uint8_t(e.small);
                ExposureProgramText = ExposureProgramName(e.small);
                break;
            case 0x8827:
                ISOSpeedRatings = uint16_t(e.small);
                break;
            case 0x9003:
                DateTimeOriginal = ReadText(t, e);
                break;
            case 0x9004:
                DateTimeDigitized = ReadText(t, e);
                break;
            case 0x9286:
                UserComment = ReadUserComment(t, e);
                break;
            case 0x9201: {
                Rational r;
                if (ReadRational(t, e.value, r))
                    ShutterSpeed = ExifShutterSpeedText(r.num, r.den);
                break;
            }
            case 0x9207:
                MeteringMode = uint8_t(e.small);
                MeteringModeText = MeteringModeName(e.small);
                break;
            case 0x9208:
                LightSource = uint8_t(e.small);
                LightSourceText = LightSourceName(e.small);
                break;
            case 0x9209:
                Flash = uint8_t(e.small);
                FlashText = FlashName(e.small);
                break;
            case 0xA002:
                PixelXDimension = e.small;
                break;
            case 0xA003:
                PixelYDimension = e.small;
                break;
            default:
                break;
            }
        }))
        return;
    // A segment cut off by the end of the data is damaged even when every directory was read.
    Result = segment.size() == app1End - app1Start ? Outcome::Complete : Outcome::Damaged;
}
