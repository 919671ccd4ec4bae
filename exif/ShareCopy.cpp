#include "exif/ShareCopy.h"

#include "exif/Exif.h"
#include "exif/Xmp.h"
#include "files/NewFile.h"
#include "files/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr uint16_t kImageDescription = 0x010E;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr std::string_view kBlockStart = "<ormelin>";

// The EXIF segment of one JPEG, as bytes that may be changed, with its byte order.
struct Segment {
    std::vector<uint8_t>& bytes;
    size_t tiff; // file offset of the TIFF start
    size_t end; // file offset just past the segment
    bool be;

    uint16_t U16(size_t pos) const
    {
        return be ? uint16_t(bytes[pos] << 8 | bytes[pos + 1]) : uint16_t(bytes[pos + 1] << 8 | bytes[pos]);
    }
    uint32_t U32(size_t pos) const
    {
        const uint32_t a = bytes[pos], b = bytes[pos + 1], c = bytes[pos + 2], d = bytes[pos + 3];
        return be ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
    }
    void Zero(size_t from, size_t count)
    {
        if (from >= end)
            return;
        count = std::min(count, end - from);
        std::fill_n(bytes.begin() + std::ptrdiff_t(from), count, uint8_t(0));
    }
};

size_t TypeSize(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// Removes the entry at `index` of the directory at `dir` (`count` entries, all inside the
// segment): the entries after it and the next-directory offset move up by 12 bytes, the freed
// 12 bytes become zeros, the count goes down by one.
void RemoveEntry(Segment& s, size_t dir, uint16_t& count, uint16_t index)
{
    const size_t entry = dir + 2 + size_t(index) * 12;
    const size_t tail = dir + 2 + size_t(count) * 12 + 4; // just past the next-directory offset
    const size_t moveEnd = std::min(tail, s.end);
    std::memmove(&s.bytes[entry], &s.bytes[entry + 12], moveEnd - entry - 12);
    s.Zero(moveEnd - 12, 12);
    --count;
    const uint16_t c = count;
    s.bytes[dir] = uint8_t(s.be ? c >> 8 : c & 0xFF);
    s.bytes[dir + 1] = uint8_t(s.be ? c & 0xFF : c >> 8);
}

// Overwrites the directory at TIFF offset `offset` and its out-of-line values with zeros.
void ZeroDirectory(Segment& s, uint32_t offset)
{
    const size_t dir = s.tiff + offset;
    if (offset == 0 || dir + 2 > s.end)
        return;
    const uint16_t count = s.U16(dir);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = dir + 2 + size_t(i) * 12;
        if (entry + 12 > s.end)
            break;
        const uint64_t size = uint64_t(TypeSize(s.U16(entry + 2))) * s.U32(entry + 4);
        if (size > 4 && size <= s.end)
            s.Zero(s.tiff + s.U32(entry + 8), size_t(size));
    }
    s.Zero(dir, 2 + size_t(count) * 12 + 4);
}

// Overwrites every "<ormelin>" text in the segment, up to and including its zero byte.
void ZeroBlocks(Segment& s, size_t from)
{
    auto begin = s.bytes.begin() + std::ptrdiff_t(from);
    const auto end = s.bytes.begin() + std::ptrdiff_t(s.end);
    while (true) {
        begin = std::search(begin, end, kBlockStart.begin(), kBlockStart.end());
        if (begin == end)
            return;
        auto stop = std::find(begin, end, uint8_t(0));
        std::fill(begin, stop == end ? end : stop + 1, uint8_t(0));
        begin = stop == end ? end : stop + 1;
    }
}

} // namespace

namespace {

// Cleans the first EXIF segment of `copy` in place; false when it cannot be cleaned.
bool CleanExif(std::vector<uint8_t>& copy, const TExif& exif)
{
    if (exif.Ifd0Pos == 0 || exif.App1End > copy.size())
        return false;
    Segment s { copy, size_t(exif.App1Start) + 10, exif.App1End, exif.BigEndian };
    const size_t dir = exif.Ifd0Pos;
    uint16_t count = exif.Ifd0Count;
    if (dir + 2 + size_t(count) * 12 + 4 > s.end)
        return false;

    const bool ours = exif.ImageDescription.find(kBlockStart) != std::string::npos;
    std::vector<uint32_t> gps;
    for (uint16_t i = count; i-- > 0;) {
        const size_t entry = dir + 2 + size_t(i) * 12;
        const uint16_t tag = s.U16(entry);
        if (tag == kGpsPointer) {
            gps.push_back(s.U32(entry + 8));
            RemoveEntry(s, dir, count, i);
        } else if (tag == kImageDescription && ours) {
            RemoveEntry(s, dir, count, i);
        }
    }
    // A GPS pointer in the Exif directory or in IFD1 (the thumbnail's) goes the same way.
    for (const uint32_t offset : { exif.ExifIfdOffset, s.U32(dir + 2 + size_t(count) * 12) }) {
        const size_t other = s.tiff + offset;
        if (offset == 0 || other == dir || other + 2 > s.end)
            continue;
        uint16_t n = s.U16(other);
        if (other + 2 + size_t(n) * 12 + 4 > s.end)
            continue;
        for (uint16_t i = n; i-- > 0;) {
            const size_t entry = other + 2 + size_t(i) * 12;
            if (s.U16(entry) == kGpsPointer) {
                gps.push_back(s.U32(entry + 8));
                RemoveEntry(s, other, n, i);
            }
        }
    }
    for (const uint32_t offset : gps)
        ZeroDirectory(s, offset);
    ZeroBlocks(s, s.tiff);
    return true;
}

// `copy` without the EXIF segments after the first one (another camera's or editor's copy of the
// data, which may hold the place too) and with every main XMP packet cleaned by StripXmp (left
// out when it cannot be read). The other segments and the scan data stay as they are.
std::vector<uint8_t> CleanSegments(const std::vector<uint8_t>& copy)
{
    std::vector<uint8_t> out;
    out.reserve(copy.size());
    size_t kept = 0; // copied up to here
    size_t previousEnd = 2; // where the segment before ends: fill bytes FF may lie between
    bool exifSeen = false;
    ForEachJpegSegment(copy, [&](const JpegSegment& s) {
        const size_t from = std::max(previousEnd, kept);
        previousEnd = s.End;
        std::optional<std::vector<uint8_t>> replacement;
        if (s.IsExif) {
            if (!exifSeen) {
                exifSeen = true;
                return true;
            }
            replacement.emplace(); // left out
        } else if (s.IsXmp) {
            bool changed = false;
            const std::optional<std::string> packet = StripXmp(XmpPacketOf(copy, s), changed);
            if (packet && !changed)
                return true;
            replacement = packet ? MakeXmpSegment(*packet) : std::nullopt;
            if (!replacement)
                replacement.emplace();
        } else {
            return true;
        }
        // The segment goes with the fill bytes in front of its marker.
        out.insert(out.end(), copy.begin() + ptrdiff_t(kept), copy.begin() + ptrdiff_t(from));
        out.insert(out.end(), replacement->begin(), replacement->end());
        kept = s.End;
        return true;
    });
    out.insert(out.end(), copy.begin() + ptrdiff_t(kept), copy.end());
    return out;
}

} // namespace

std::optional<std::vector<uint8_t>> MakeShareCopy(std::span<const uint8_t> jpeg)
{
    TExif exif;
    exif.ReadExif(jpeg);
    if (exif.Result == TExif::Outcome::NotJpeg || exif.Result == TExif::Outcome::Damaged)
        return std::nullopt;
    std::vector<uint8_t> copy(jpeg.begin(), jpeg.end());
    if (exif.Valid && exif.Result != TExif::Outcome::NoExif && !CleanExif(copy, exif))
        return std::nullopt;
    return CleanSegments(copy);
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
    uint8_t buf[65536];
    while (true) {
        const ssize_t n = ::read(in.Fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.Error = errno;
            result.Reason = std::strerror(errno);
            return result;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    const auto copy = MakeShareCopy(bytes);
    if (!copy) {
        result.Outcome = ShareOutcome::NotShareable;
        TExif exif;
        exif.ReadExif(bytes);
        result.Reason = exif.Result == TExif::Outcome::NotJpeg ? "not a JPEG" : "damaged EXIF data";
        return result;
    }

    std::string temp;
    int error = 0;
    UniqueFd out = CreateTempBeside(target, temp, error);
    if (!out) {
        result.Error = error;
        result.Reason = std::strerror(error);
        return result;
    }
    size_t done = 0;
    while (done < copy->size() && error == 0) {
        const ssize_t n = ::write(out.get(), copy->data() + done, copy->size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += size_t(n);
    }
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
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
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
