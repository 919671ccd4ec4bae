#include "exif/Exif.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The EXIF segment must start within this many bytes of the file; the reader never holds more
// than that plus one whole segment. Camera files put it at offset 2 or 20.
constexpr size_t kSearchLimit = 1u << 20;
constexpr size_t kFirstRead = 4u << 10; // the segment heads; then exactly the EXIF segment
constexpr size_t kKeptBuffer = 256u << 10;

// An uninitialised byte buffer that grows and keeps its contents.
class ReadBuffer {
public:
    uint8_t* Data() { return data_.get(); }
    void Reserve(size_t size, size_t keep)
    {
        if (size <= capacity_)
            return;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[size]);
        if (keep != 0)
            std::memcpy(bigger.get(), data_.get(), keep);
        data_ = std::move(bigger);
        capacity_ = size;
    }
    void Trim()
    {
        if (capacity_ > kKeptBuffer) {
            data_.reset();
            capacity_ = 0;
        }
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

// Result of walking the marker segments from the start of image up to the start of scan.
struct SegmentWalk {
    enum Kind { NotJpeg, NotFound, Found, NeedMore } kind = NotFound;
    size_t app1Start = 0;  // offset of FF E1
    size_t app1End = 0;    // app1Start + 2 + length field (may lie beyond the data)
    size_t need = 0;       // NeedMore: the data must reach this size to go on
    bool app0First = false;
};

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

SegmentWalk WalkSegments(std::span<const uint8_t> d)
{
    SegmentWalk w;
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8) {
        w.kind = SegmentWalk::NotJpeg;
        return w;
    }
    w.app0First = d.size() >= 4 && d[2] == 0xFF && d[3] == kApp0;
    size_t pos = 2;
    while (pos < kSearchLimit) {
        // A marker may be preceded by fill bytes FF.
        while (pos + 1 < d.size() && d[pos] == 0xFF && d[pos + 1] == 0xFF)
            ++pos;
        if (pos > d.size() || d.size() - pos < 4) {
            w.kind = SegmentWalk::NeedMore;
            w.need = pos + 4;
            return w;
        }
        if (d[pos] != 0xFF)
            return w; // not a marker: damaged segment chain, no EXIF found
        const uint8_t marker = d[pos + 1];
        if (marker == kStartOfScan || marker == kEndOfImage || marker == 0xD8)
            return w;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            pos += 2;
            continue;
        }
        const size_t length = Be16(&d[pos + 2]);
        if (length < 2)
            return w;
        if (marker == kApp1 && length >= 2 + kExifSignature.size()) {
            if (d.size() - pos < 4 + kExifSignature.size()) {
                w.kind = SegmentWalk::NeedMore;
                w.need = pos + 4 + kExifSignature.size();
                return w;
            }
            if (std::equal(kExifSignature.begin(), kExifSignature.end(), d.begin() + pos + 4)) {
                w.kind = SegmentWalk::Found;
                w.app1Start = pos;
                w.app1End = pos + 2 + length;
                return w;
            }
        }
        pos += 2 + length;
    }
    return w;
}

// Bounds-checked reads inside the TIFF data (from the TIFF start to the end of the segment).
class TiffData {
public:
    TiffData(std::span<const uint8_t> bytes, bool bigEndian) : d_(bytes), be_(bigEndian) { }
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
    size_t pos = 0;       // offset of the entry within the TIFF data
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;   // the value field as a 32-bit number (an offset for larger values)
    uint32_t small = 0;   // BYTE: its first byte; SHORT: its 16 bits; else as `value`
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

// Text value: at most count - 1 bytes (at least one), cleaned as above. Values of up to four
// bytes stand in the entry itself.
std::string ReadText(const TiffData& t, const Entry& e)
{
    if (e.count == 0)
        return {};
    const size_t n = std::min<size_t>(std::max<uint32_t>(e.count - 1, 1), kMaxText);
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

std::string RationalDecimal(const TiffData& t, const Entry& e)
{
    Rational r;
    return ReadRational(t, e.value, r) ? ExifDecimalText(r.num, r.den) : std::string();
}

// Coordinate text of three rationals (degrees, minutes, seconds) rounded to 7 decimals.
std::string CoordinateText(const TiffData& t, size_t off)
{
    double v = 0;
    double scale = 1;
    for (int i = 0; i < 3; ++i) {
        Rational r;
        if (!ReadRational(t, off + 8 * size_t(i), r) || r.den == 0)
            return {};
        v += double(float(r.num) / float(r.den)) / scale;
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
    static constexpr std::array<const char*, 9> names = { "Unknown", "Manual Control", "Normal Program",
        "Aperture Priority", "Shutter Priority", "Creative Program", "Action Program", "Portrait Mode",
        "Landscape Mode" };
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
    case 1: return "Daylight";
    case 2: return "Flourescent";
    case 3: return "Tungsten";
    case 10: return "Flash";
    case 17: return "Standard Light A";
    case 18: return "Standard Light B";
    case 19: return "Standard Light C";
    case 20: return "D55";
    case 21: return "D65";
    case 22: return "D75";
    case 255: return "Other";
    default: return "Unknown";
    }
}

const char* FlashName(uint32_t v)
{
    switch (v) {
    case 1: return "Flash";
    case 5: return "Flash No Strobe";
    case 7: return "Flash Strobe";
    case 25: return "Flash (Auto)";
    default: return "No Flash";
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
        case 18: g += ReadText(t, e) + "\r\n"; break;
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
        default: break;
        }
    } else if (e.type == kTypeRational) {
        if (e.tag == 2 || e.tag == 4) {
            const std::string text = CoordinateText(t, e.value);
            g += (e.tag == 2 ? "Latitude " : "Longitude ") + text;
            (e.tag == 2 ? x.GpsLatitude : x.GpsLongitude) = ParseNumber(text);
        } else if (e.tag == 6) {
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
    if (denominator == 1000000)
        return "0";
    return std::to_string(numerator) + "/" + std::to_string(denominator);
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

// Reads a first block of `fd`, then more only while the segment walk or the EXIF segment needs
// it. Returns the bytes read into `buf`; `failed` on a read error (also a folder: EISDIR).
size_t ReadHead(int fd, ReadBuffer& buf, bool& failed)
{
    size_t have = 0;
    size_t want = kFirstRead;
    failed = false;
    for (;;) {
        buf.Reserve(want, have);
        while (have < want) {
            const ssize_t got = ::read(fd, buf.Data() + have, want - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failed = got < 0;
                return have;
            }
            have += size_t(got);
        }
        const SegmentWalk w = WalkSegments({ buf.Data(), have });
        size_t need = 0;
        if (w.kind == SegmentWalk::NeedMore && w.need <= kSearchLimit + 16)
            need = std::max(w.need, std::min(have * 2, kSearchLimit + 16));
        else if (w.kind == SegmentWalk::Found && w.app1End > have)
            need = w.app1End;
        if (need <= have)
            return have;
        want = need;
    }
}

} // namespace

bool ReadJpegHead(int fd, std::vector<uint8_t>& head)
{
    ReadBuffer buf;
    bool failed = false;
    const size_t have = ReadHead(fd, buf, failed);
    head.assign(buf.Data(), buf.Data() + have);
    return !failed;
}

void TExif::ReadExif(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return;
    if (fd < 0) {
        *this = TExif();
        Result = Outcome::Unreadable;
        return;
    }
    // The buffer is kept per thread between calls (reading a folder of photos allocates once)
    // unless it grew large.
    thread_local ReadBuffer buf;
    bool failed = false;
    const size_t have = ReadHead(fd, buf, failed);
    ::close(fd);
    if (failed) {
        *this = TExif();
        Result = Outcome::Unreadable;
    } else {
        ReadExif(std::span<const uint8_t>(buf.Data(), have));
    }
    buf.Trim();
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
    Valid = true;
    Result = Outcome::Damaged;
    App1Start = uint32_t(w.app1Start);
    App1End = uint32_t(w.app1End);
    const size_t tiffStart = w.app1Start + 10;
    const size_t end = std::min(w.app1End, jpeg.size());
    if (end < tiffStart + 8)
        return;
    const std::span<const uint8_t> tiffBytes = jpeg.subspan(tiffStart, end - tiffStart);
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
            Orientation = uint8_t(e.small);
            OrientationText = OrientationName(e.small);
            break;
        case 0x011A:
        case 0x011B:
            (e.tag == 0x011A ? XResolution : YResolution) = t.Has(e.value, 4) ? t.U32(e.value) : 0;
            break;
        case 0x0131: Software = ReadText(t, e); break;
        case 0x0132: DateTime = ReadText(t, e); break;
        case 0x013B: Artist = ReadText(t, e); break;
        case 0x8298: Copyright = ReadText(t, e); break;
        case 0x8769: ExifIfdOffset = e.value; break;
        case 0x8825: GpsIfdOffset = e.value; break;
        default: break;
        }
    });
    if (!ifd0Whole)
        return;

    if (GpsIfdOffset != 0 && !WalkIfd(t, GpsIfdOffset, false, [&](const Entry& e) { AppendGpsLine(*this, t, e); }))
        return;

    if (ExifIfdOffset != 0 && !WalkIfd(t, ExifIfdOffset, true, [&](const Entry& e) {
            switch (e.tag) {
            case 0x829A: {
                Rational r;
                if (ReadRational(t, e.value, r))
                    ExposureTime = ExifFractionText(r.num, r.den) + " seconds";
                break;
            }
            case 0x829D: FNumber = RationalDecimal(t, e); break;
            case 0x9102: CompressedBitsPerPixel = RationalDecimal(t, e); break;
            case 0x9202: Aperture = RationalDecimal(t, e); break;
            case 0x9205: MaxAperture = RationalDecimal(t, e); break;
            case 0x8822:
                ExposureProgram = uint8_t(e.small);
                ExposureProgramText = ExposureProgramName(e.small);
                break;
            case 0x8827: ISOSpeedRatings = uint16_t(e.small); break;
            case 0x9003: DateTimeOriginal = ReadText(t, e); break;
            case 0x9004: DateTimeDigitized = ReadText(t, e); break;
            case 0x9286: UserComment = ReadUserComment(t, e); break;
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
            case 0xA002: PixelXDimension = e.small; break;
            case 0xA003: PixelYDimension = e.small; break;
            default: break;
            }
        }))
        return;
    // A segment cut off by the end of the data is damaged even when every directory was read.
    Result = w.app1End <= jpeg.size() ? Outcome::Complete : Outcome::Damaged;
}
