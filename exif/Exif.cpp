// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/Exif.h"

#include "exif/ExifTags.h"
#include "exif/Jpeg.h"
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

// Upper bound on the bytes any text value yields, so a huge count field never copies more than
// this many bytes into a string.
constexpr size_t kMaxText = 65534;

// The last offset at which a segment (at most 2 + 65535 bytes) can start and still end within
// 32-bit file offsets.
constexpr size_t kMaxSegmentStart = 0xFFFFFFFFu - 2 - 0xFFFFu;

// The TIFF data: bounds-checked reads from the TIFF start to the end of the segment.
using TiffData = ByteReader;

// One decoded 12-byte directory entry; `raw` keeps the four bytes of the value field in file
// order, so texts of up to four bytes can be read from it whatever the byte order.
struct Entry {
    size_t pos = 0; // offset of the entry within the TIFF data
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0; // the value field as a 32-bit number (an offset for larger values)
    uint32_t small = 0; // BYTE: its first byte; SHORT: its 16 bits; else as `value`
    std::array<uint8_t, 4> raw {};
};

// Callers check that 12 bytes exist at `pos` before calling; the reads from pos to pos + 11 rely
// on it.
Entry DecodeEntry(const TiffData& t, size_t pos)
{
    Entry e;
    e.pos = pos;
    e.tag = t.U16(pos);
    e.type = t.U16(pos + 2);
    e.count = t.U32(pos + 4);
    e.value = t.U32(pos + 8);
    std::copy_n(t.From(pos + 8).data(), 4, e.raw.begin());
    // A SHORT is read from the start of the value field in the data's byte order: big-endian bytes
    // 00 06 00 00 give 6 here, where `value` would be 0x00060000.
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
    // Example: bytes "Canon", 0, ' ' give "Canon"; "NIKON  " with no zero byte loses its trailing
    // spaces and also gives "NIKON".
    std::string_view s(reinterpret_cast<const char*>(p), n);
    s = s.substr(0, s.find('\0'));
    // The byte is compared as unsigned, so bytes of 0x80 and up are kept rather than taken as
    // negative and removed.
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
    // Text that fits in the value field is taken from `raw`, not from an offset.
    if (e.count <= 4)
        return CleanText(e.raw.data(), n);
    // An offset that points past the data gives empty text.
    if (!t.Has(e.value, 1))
        return {};
    // The length is clipped to what remains: a count of 100 at offset 90 in 120 bytes of TIFF data
    // reads only 30 bytes.
    return CleanText(t.From(e.value).data(), std::min(n, t.Size() - e.value));
}

// The comment starts with an 8-byte character code; "ASCII" and undefined codes hold plain
// text, which need not end with a zero byte.
std::string ReadUserComment(const TiffData& t, const Entry& e)
{
    static constexpr std::string_view ascii("ASCII\0\0\0", 8);
    static constexpr std::string_view undefined("\0\0\0\0\0\0\0\0", 8);
    // The comment needs more than its 8-byte code, and the code itself must lie inside the data;
    // otherwise the whole value, code bytes included, is read as plain text.
    if (e.count > 8 && t.Has(e.value, 8)) {
        const std::string_view code(reinterpret_cast<const char*>(t.From(e.value).data()), 8);
        if (code == ascii || code == undefined) {
            const size_t n = std::min<size_t>(e.count - 8, kMaxText);
            // Skips the code and clips to the data: count 20 at offset 100 reads the 12 bytes from
            // 108.
            return CleanText(t.From(e.value + 8).data(), std::min(n, t.Size() - e.value - 8));
        }
    }
    // Any other character code, or a comment of 8 bytes or fewer, falls back to plain text from
    // the value's start.
    return ReadText(t, e);
}

struct Rational {
    uint32_t num = 0;
    uint32_t den = 0;
};

// Reads the numerator, then the denominator, each 32-bit in the data's byte order; on false, `r`
// is left unchanged.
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
    // Half the denominator is added before dividing, in 64 bits so that a numerator near 2^32 does
    // not wrap: 72/1 gives 72, and 299/2 gives (299 + 1) / 2 = 150.
    return r.den == 0 ? 0 : uint32_t((uint64_t(r.num) + r.den / 2) / r.den);
}

std::string RationalDecimal(const TiffData& t, const Entry& e)
{
    Rational r;
    // Empty text when the 8 bytes of the rational are missing; a zero denominator also gives empty
    // text, through ExifDecimalText.
    return ReadRational(t, e.value, r) ? ExifDecimalText(r.num, r.den) : std::string();
}

// Coordinate text of three rationals (degrees, minutes, seconds) rounded to 7 decimals; `type`
// says whether they are unsigned (5) or signed (10) rationals.
std::string CoordinateText(const TiffData& t, size_t off, uint16_t type)
{
    double v = 0;
    double scale = 1;
    // Sums degrees, minutes / 60 and seconds / 3600: 45/1, 30/1, 36/1 give 45 + 0.5 + 0.01 =
    // 45.51.
    for (int i = 0; i < 3; ++i) {
        Rational r;
        // One missing rational or zero denominator turns the whole coordinate into empty text.
        if (!ReadRational(t, off + 8 * size_t(i), r) || r.den == 0)
            return {};
        // For signed rationals the bits are reinterpreted as int32, so a numerator of 0xFFFFFFD3
        // counts as -45.
        const float q = type == kTypeSignedRational ? float(int32_t(r.num)) / float(int32_t(r.den))
                                                    : float(r.num) / float(r.den);
        v += double(q) / scale;
        scale *= 60;
    }
    // Rounds to 7 decimal places, so a sum such as 45.51000002 becomes 45.51.
    v = std::round(v * 10000000.0) / 10000000.0;
    std::array<char, 64> buf;
    // General format with 15 significant digits prints the rounded value without trailing zeros,
    // e.g. "45.51" rather than "45.5100000".
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 15);
    return std::string(buf.data(), res.ptr);
}

// Text that does not start with a number, empty text included, leaves the result 0.
double ParseNumber(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The stored value indexes the table directly; 0 and anything from 9 up give "Unknown".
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

// Only these four exact codes are named; any other value gives "No Flash".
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
    // The count is 16-bit, so at most 65535 entries are visited.
    const uint16_t count = t.U16(off);
    for (size_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count, 12 bytes each: entry 3 of a directory at offset 8 lies
        // at 8 + 2 + 36 = 46.
        const size_t pos = off + 2 + 12 * i;
        // A cut-off entry ends the walk with false, after the entries before it have already been
        // visited.
        if (!t.Has(pos, 12))
            return false;
        const Entry e = DecodeEntry(t, pos);
        // Entries after a zero tag are skipped, yet the walk still returns true.
        if (zeroTagEnds && e.tag == 0)
            break;
        visit(e);
    }
    return true;
}

void AppendGpsLine(TExif& x, const TiffData& t, const Entry& e)
{
    std::string& g = x.GpsText;
    // Every entry starts a new CR LF line, even one that adds no text, so unhandled tags leave
    // empty lines.
    g += "\r\n";
    // A 4-byte BYTE entry is taken as the version, and only its first byte is printed: bytes 2 2 0
    // 0 give "Version 2".
    if (e.type == kTypeByte && e.count == 4) {
        g += "Version " + std::to_string(e.small);
    } else if (e.type == kTypeAscii) {
        // References are single letters, so only the first byte of the value field is looked at.
        const char ref = char(e.raw[0]);
        switch (e.tag) {
        case kTagGpsLatitudeRef:
        case kTagGpsDestLatitudeRef:
            if (ref == 'N')
                g += "North latitude", x.GpsLatitudeRef = "N";
            else if (ref == 'S')
                g += "South latitude", x.GpsLatitudeRef = "S";
            break;
        case kTagGpsLongitudeRef:
        case kTagGpsDestLongitudeRef:
            if (ref == 'E')
                x.GpsLongitudeRef = "E", g += "East longitude";
            else if (ref == 'W')
                x.GpsLongitudeRef = "W", g += "West longitude";
            break;
        case kTagGpsMapDatum:
            g += ReadText(t, e) + "\r\n";
            break;
        case kTagGpsStatus:
            if (ref == 'A')
                g += "Measurement in progress";
            else if (ref == 'V')
                g += "Measurement Interoperability";
            break;
        case kTagGpsSpeedRef:
        case kTagGpsDestDistanceRef:
            if (ref == 'K')
                g += "Kilometers per hour";
            else if (ref == 'M')
                g += "Miles per hour";
            else if (ref == 'N')
                g += "Knots";
            break;
        case kTagGpsTrackRef:
        case kTagGpsImgDirectionRef:
        case kTagGpsDestBearingRef:
            if (ref == 'T')
                g += "True direction";
            else if (ref == 'M')
                g += "agnetic direction";
            break;
        default:
            break;
        }
    } else if ((e.tag == kTagGpsLatitude || e.tag == kTagGpsLongitude)
        && (e.type == kTypeRational || e.type == kTypeSignedRational)) {
        // The rounded text is both printed and parsed back, so the stored number matches what the
        // line shows; an unreadable coordinate gives empty text and 0.
        const std::string text = CoordinateText(t, e.value, e.type);
        g += (e.tag == kTagGpsLatitude ? "Latitude " : "Longitude ") + text;
        (e.tag == kTagGpsLatitude ? x.GpsLatitude : x.GpsLongitude) = ParseNumber(text);
    } else if (e.type == kTypeRational) {
        // Among the other rationals, only the altitude adds text.
        if (e.tag == kTagGpsAltitude) {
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
    // Fixed with two decimals before the trim: 28/10 gives "2.80", then "2.8".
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
        // gcd(0, d) is d, so 0/125 becomes 0/1; with a zero denominator the pair is printed as
        // stored.
        if (denominator != 0 && common > 1)
            numerator /= common, denominator /= common;
        return std::to_string(numerator) + "/" + std::to_string(denominator);
    }
    // Microseconds: the exact number of seconds in decimal.
    std::string s = std::to_string(numerator / 1000000);
    // Adding 1000000 and then dropping the leading 1 pads the remainder to six digits: 1666 gives
    // "1001666", then "001666".
    std::string micro = std::to_string(1000000 + numerator % 1000000).substr(1);
    // Trailing zeros go: a remainder of 2500 gives "002500", then "0025", so 2500/1000000 reads
    // "0.0025".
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
    // APEX value: the speed is 2^apex, so 7/1 gives 128 and "1/128 seconds".
    const float apex = float(numerator) / float(denominator);
    const double speed = std::round(std::pow(2.0, double(apex)));
    // From 65535 up, or when the power overflows to infinity, the text is fixed.
    if (apex >= 65535 || !std::isfinite(speed))
        return "1 seconds";
    // Fixed format with no decimals can print a finite double of up to 309 digits, which these 400
    // bytes hold.
    std::array<char, 400> buf;
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), speed, std::chars_format::fixed, 0);
    return "1/" + std::string(buf.data(), res.ptr) + " seconds";
}

void TExif::ReadExif(const std::string& path)
{
    // Delegates to the descriptor overload, which does the reset and sets the outcome.
    ReadExif(OpenRegularFile(path));
}

void TExif::ReadExif(const OpenedFile& file)
{
    *this = TExif();
    if (!file) {
        // A missing path, or a missing folder on the way to it, counts as NoFile; any other open
        // error counts as Unreadable.
        Result = file.Error == ENOENT || file.Error == ENOTDIR ? Outcome::NoFile : Outcome::Unreadable;
        Error = file.Error;
        Reason = file.Reason();
        return;
    }
    const int fd = file.Fd.get();
    // The buffers are kept per thread between calls: reading a folder of photos allocates once.
    // Neither ever holds more than one segment.
    thread_local JpegFileWalk walk;
    thread_local std::vector<uint8_t> buffer;
    // `exif` gets the first EXIF segment met; `segment` stays empty unless the walk's current
    // window holds all of it.
    std::optional<JpegSegment> exif;
    std::span<const uint8_t> segment;
    const JpegFileWalk::Outcome walked
        = walk.Walk(fd, [&](const JpegSegment& s, const JpegFileWalk::Window& w) {
              // Returning false ends the walk; a segment starting beyond the limit stops it with
              // `exif` unset, so the result becomes NoExif.
              if (s.Start > kMaxSegmentStart) // the record's 32-bit offsets could not name it
                  return false;
              if (!s.IsExif)
                  return true;
              exif = s;
              // The segment is viewed in place only when it lies wholly within the window;
              // otherwise it is read afresh below.
              if (s.Start >= w.Base && s.End <= w.Base + w.Bytes.size())
                  segment = w.Bytes.subspan(s.Start - w.Base, s.End - s.Start);
              return false;
          });
    bool ok = walked != JpegFileWalk::Outcome::ReadError;
    if (ok && exif && segment.empty()) {
        // Sized from the segment's length field; a short read at the end of the file leaves a
        // cut-off segment, which ReadSegment marks Damaged.
        buffer.resize(exif->End - exif->Start);
        const long got = ReadFileAt(fd, buffer.data(), buffer.size(), exif->Start);
        ok = got >= 0;
        segment = { buffer.data(), ok ? size_t(got) : 0 };
    }
    if (!ok) {
        // errno of the failed walk or read is captured before the record is reset, so the reset
        // does not change the error stored.
        const int error = errno;
        *this = TExif();
        Result = Outcome::Unreadable;
        Error = error;
        Reason = std::strerror(error);
        return;
    }
    // Set after the walk for NotJpeg, NoExif and EXIF results alike.
    App0End = walk.App0First() ? 20 : 0;
    if (walked == JpegFileWalk::Outcome::NotJpeg)
        Result = Outcome::NotJpeg;
    else if (exif)
        ReadSegment(segment, exif->Start, exif->End);
    else
        Result = Outcome::NoExif;
}

void TExif::ReadExif(std::span<const uint8_t> jpeg)
{
    *this = TExif();
    // Set before the JPEG check, so even a NotJpeg record carries it.
    App0End = HasApp0First(jpeg) ? 20 : 0;
    if (!IsJpegStart(jpeg)) {
        Result = Outcome::NotJpeg;
        return;
    }
    SegmentWalk walk;
    JpegSegment s;
    // Any step other than a segment, or a segment starting beyond kMaxSegmentStart, ends the loop
    // with NoExif.
    while (walk.Next(jpeg, 0, true, s) == SegmentWalk::Step::Segment && s.Start <= kMaxSegmentStart) {
        if (s.IsExif) {
            // The view is cut at the data's end when the length runs past it; ReadSegment still
            // gets the full end, which lets it judge the segment Damaged.
            ReadSegment(jpeg.subspan(s.Start, std::min(s.End, jpeg.size()) - s.Start), s.Start, s.End);
            return;
        }
    }
    Result = Outcome::NoExif;
}

std::vector<ExifRange> ExifRangesPastSegment(std::span<const uint8_t> jpeg, const TExif& exif)
{
    std::vector<ExifRange> past;
    // Needs a valid record whose segment lies within `jpeg` and holds the 10-byte head plus the
    // 8-byte TIFF header.
    if (!exif.Valid || exif.App1End > jpeg.size() || exif.App1End < size_t(exif.App1Start) + 10 + 8)
        return past;
    const TiffData t(jpeg.subspan(exif.App1Start + 10, exif.App1End - exif.App1Start - 10U), exif.BigEndian);
    // Only ranges that start at or past the end of the TIFF data are kept; a value that starts
    // inside it is not noted.
    const auto note = [&](uint64_t from, uint64_t length) {
        if (length > 0 && from >= t.Size())
            past.push_back({ from, from + length });
    };
    constexpr size_t kMaxDirectories = 16; // more than the five followed: a loop is cut short
    // Starts from IFD0's offset in the header; directories found are appended, so the loop takes
    // them in the order they are found.
    std::vector<uint32_t> directories { t.U32(4) };
    for (size_t i = 0; i < directories.size() && i < kMaxDirectories; ++i) {
        const uint32_t off = directories[i];
        // An offset already walked earlier in the list is skipped, so a link back to IFD0 is not
        // walked twice.
        if (std::find(directories.begin(), directories.begin() + ptrdiff_t(i), off)
            != directories.begin() + ptrdiff_t(i))
            continue;
        // A directory starting past the data is noted as 6 bytes: a 2-byte count and a 4-byte
        // link.
        if (!t.Has(off, 2)) {
            note(off, 6); // read from there, zero bytes make an empty directory without a link
            continue;
        }
        uint32_t thumbnail = 0, thumbnailLength = 0;
        WalkIfd(t, off, false, [&](const Entry& e) {
            // Values over four bytes lie at an offset: 3 RATIONALs of 8 bytes each make 24 bytes
            // at `value`.
            const uint64_t bytes = uint64_t(e.count) * ExifTypeSize(e.type);
            if (bytes > 4)
                note(e.value, bytes);
            if (e.tag == kTagExifIfd || e.tag == kTagGpsIfd || e.tag == kTagInteropIfd)
                directories.push_back(e.value);
            if (e.tag == kTagThumbnailOffset)
                thumbnail = e.value;
            if (e.tag == kTagThumbnailLength)
                thumbnailLength = e.value;
        });
        // The thumbnail is noted only when its offset is nonzero.
        note(thumbnail, thumbnail != 0 ? thumbnailLength : 0);
        // IFD0 links to IFD1, the thumbnail's directory.
        const size_t link = off + 2 + 12 * size_t(t.U16(off));
        // Only IFD0's link is followed, and a zero link means there is no further directory.
        if (i == 0 && t.Has(link, 4) && t.U32(link) != 0)
            directories.push_back(t.U32(link));
    }
    return past;
}

namespace {

// What a directory's entries give the record: the rule for each tag read, in a table per
// directory. `tiffStart` is the file offset of the TIFF start.
struct FieldContext {
    TExif& x;
    const TiffData& t;
    size_t tiffStart;
    // Turns a TIFF-relative position into a file offset: TIFF start 30 and position 8 give 38.
    uint32_t FileOffset(size_t pos) const { return uint32_t(tiffStart + pos); }
};
// Maps one tag to a function that copies its value into the record through the context.
struct FieldRule {
    uint16_t tag;
    void (*read)(const FieldContext& c, const Entry& e);
};

// Linear search: only the first rule for the entry's tag runs, and tags without a rule are
// ignored.
template <size_t N>
void ReadFields(const std::array<FieldRule, N>& rules, const FieldContext& c, const Entry& e)
{
    for (const FieldRule& rule : rules) {
        if (rule.tag == e.tag) {
            rule.read(c, e);
            return;
        }
    }
}

// 0 when the rational cannot be read or its denominator is zero.
uint32_t RoundedRational(const TiffData& t, const Entry& e)
{
    Rational r;
    return ReadRational(t, e.value, r) ? RoundedQuotient(r) : 0;
}

// Rules for IFD0. Entries are visited in order, so a repeated tag overwrites the earlier value.
constexpr auto kIfd0Fields = std::to_array<FieldRule>({
    { kTagImageDescription,
        [](const FieldContext& c, const Entry& e) {
            c.x.ImageDescription = ReadText(c.t, e);
            // Make and Model also overwrite TextEntryPos, so it ends at whichever of the three
            // tags comes last in entry order.
            c.x.TextEntryPos = c.x.DescriptionEntryPos = c.FileOffset(e.pos);
            c.x.DescriptionCount = e.count;
            c.x.DescriptionOffset = e.value;
        } },
    { kTagMake,
        [](const FieldContext& c, const Entry& e) {
            c.x.Make = ReadText(c.t, e);
            c.x.TextEntryPos = c.FileOffset(e.pos);
        } },
    { kTagModel,
        [](const FieldContext& c, const Entry& e) {
            c.x.Model = ReadText(c.t, e);
            c.x.TextEntryPos = c.FileOffset(e.pos);
        } },
    { kTagOrientation,
        [](const FieldContext& c, const Entry& e) {
            c.x.Orientation = uint16_t(e.small);
            c.x.OrientationText = OrientationName(e.small);
        } },
    { kTagXResolution,
        [](const FieldContext& c, const Entry& e) { c.x.XResolution = RoundedRational(c.t, e); } },
    { kTagYResolution,
        [](const FieldContext& c, const Entry& e) { c.x.YResolution = RoundedRational(c.t, e); } },
    { kTagSoftware, [](const FieldContext& c, const Entry& e) { c.x.Software = ReadText(c.t, e); } },
    { kTagDateTime, [](const FieldContext& c, const Entry& e) { c.x.DateTime = ReadText(c.t, e); } },
    { kTagArtist, [](const FieldContext& c, const Entry& e) { c.x.Artist = ReadText(c.t, e); } },
    { kTagCopyright, [](const FieldContext& c, const Entry& e) { c.x.Copyright = ReadText(c.t, e); } },
    { kTagExifIfd, [](const FieldContext& c, const Entry& e) { c.x.ExifIfdOffset = e.value; } },
    { kTagGpsIfd, [](const FieldContext& c, const Entry& e) { c.x.GpsIfdOffset = e.value; } },
});

constexpr auto kExifFields = std::to_array<FieldRule>({
    { kTagExposureTime,
        [](const FieldContext& c, const Entry& e) {
            Rational r;
            // A missing rational leaves ExposureTime empty.
            if (ReadRational(c.t, e.value, r))
                c.x.ExposureTime = ExifFractionText(r.num, r.den) + " seconds";
        } },
    { kTagFNumber, [](const FieldContext& c, const Entry& e) { c.x.FNumber = RationalDecimal(c.t, e); } },
    { kTagCompressedBitsPerPixel,
        [](const FieldContext& c, const Entry& e) { c.x.CompressedBitsPerPixel = RationalDecimal(c.t, e); } },
    { kTagAperture, [](const FieldContext& c, const Entry& e) { c.x.Aperture = RationalDecimal(c.t, e); } },
    { kTagMaxAperture,
        [](const FieldContext& c, const Entry& e) { c.x.MaxAperture = RationalDecimal(c.t, e); } },
    { kTagExposureProgram,
        [](const FieldContext& c, const Entry& e) {
            c.x.ExposureProgram = uint8_t(e.small);
            c.x.ExposureProgramText = ExposureProgramName(e.small);
        } },
    { kTagIsoSpeedRatings,
        [](const FieldContext& c, const Entry& e) { c.x.ISOSpeedRatings = uint16_t(e.small); } },
    { kTagDateTimeOriginal,
        [](const FieldContext& c, const Entry& e) { c.x.DateTimeOriginal = ReadText(c.t, e); } },
    { kTagDateTimeDigitized,
        [](const FieldContext& c, const Entry& e) { c.x.DateTimeDigitized = ReadText(c.t, e); } },
    { kTagUserComment,
        [](const FieldContext& c, const Entry& e) { c.x.UserComment = ReadUserComment(c.t, e); } },
    { kTagShutterSpeed,
        [](const FieldContext& c, const Entry& e) {
            Rational r;
            if (ReadRational(c.t, e.value, r))
                c.x.ShutterSpeed = ExifShutterSpeedText(r.num, r.den);
        } },
    { kTagMeteringMode,
        [](const FieldContext& c, const Entry& e) {
            c.x.MeteringMode = uint8_t(e.small);
            c.x.MeteringModeText = MeteringModeName(e.small);
        } },
    { kTagLightSource,
        [](const FieldContext& c, const Entry& e) {
            c.x.LightSource = uint8_t(e.small);
            c.x.LightSourceText = LightSourceName(e.small);
        } },
    { kTagFlash,
        [](const FieldContext& c, const Entry& e) {
            c.x.Flash = uint8_t(e.small);
            c.x.FlashText = FlashName(e.small);
        } },
    { kTagPixelXDimension, [](const FieldContext& c, const Entry& e) { c.x.PixelXDimension = e.small; } },
    { kTagPixelYDimension, [](const FieldContext& c, const Entry& e) { c.x.PixelYDimension = e.small; } },
});

} // namespace

void TExif::ReadSegment(std::span<const uint8_t> segment, size_t app1Start, size_t app1End)
{
    // Valid and Damaged are set first, so every early return below leaves a record marked found
    // but damaged.
    Valid = true;
    Result = Outcome::Damaged;
    App1Start = uint32_t(app1Start);
    App1End = uint32_t(app1End);
    // The TIFF start follows the 10-byte head: FF E1, the length, and "Exif" 00 00.
    const size_t tiffStart = app1Start + 10;
    if (segment.size() < 10 + 8)
        return;
    const std::span<const uint8_t> tiffBytes = segment.subspan(10);
    // Any order mark other than "MM" is read as little-endian.
    BigEndian = tiffBytes[0] == 'M' && tiffBytes[1] == 'M';
    const TiffData t(tiffBytes, BigEndian);
    // IFD0's offset follows the order mark and 42; the 42 itself is not checked.
    const uint32_t ifd0 = t.U32(4);
    if (!t.Has(ifd0, 2))
        return;
    Ifd0Pos = uint32_t(tiffStart + ifd0);
    Ifd0Count = t.U16(ifd0);
    const FieldContext context { *this, t, tiffStart };
    // IFD0 is walked first because it fills GpsIfdOffset and ExifIfdOffset, which the walks below
    // need.
    if (!WalkIfd(t, ifd0, true, [&](const Entry& e) { ReadFields(kIfd0Fields, context, e); }))
        return;
    // The GPS walk does not stop at a zero tag, since the GPS version entry has tag 0.
    if (GpsIfdOffset != 0
        && !WalkIfd(t, GpsIfdOffset, false, [&](const Entry& e) { AppendGpsLine(*this, t, e); }))
        return;
    if (ExifIfdOffset != 0
        && !WalkIfd(t, ExifIfdOffset, true, [&](const Entry& e) { ReadFields(kExifFields, context, e); }))
        return;
    // A segment cut off by the end of the data is damaged even when every directory was read.
    Result = segment.size() == app1End - app1Start ? Outcome::Complete : Outcome::Damaged;
}
