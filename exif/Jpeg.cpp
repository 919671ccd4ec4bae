// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/Jpeg.h"

#include "files/Io.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file walk reads windows of this size; it holds an APP1 head up to its XMP signature.
constexpr size_t kWindow = 4u << 10;

// How many bytes at a place where a marker may start are no marker: a fill byte FF before one,
// and the bytes a writer left between segments (anything but FF, and FF 00); 0 at a marker.
size_t NotAMarker(uint8_t first, uint8_t second)
{
    if (first != 0xFF || second == 0xFF)
        return 1;
    return second == 0x00 ? 2 : 0;
}

bool HasSignature(std::span<const uint8_t> head, std::span<const uint8_t> signature)
{
    return head.size() >= 4 + signature.size()
        && std::equal(signature.begin(), signature.end(), head.begin() + 4);
}

std::span<const uint8_t> AsBytes(std::string_view s)
{
    return { reinterpret_cast<const uint8_t*>(s.data()), s.size() };
}

} // namespace

SegmentWalk::Step SegmentWalk::Next(
    std::span<const uint8_t> window, size_t base, bool atEnd, JpegSegment& segment)
{
    const size_t end = base + window.size();
    const auto at = [&](size_t pos) { return window[pos - base]; };
    size_t pos = m_pos;
    for (;;) {
        while (pos + 1 < end) {
            const size_t skip = NotAMarker(at(pos), at(pos + 1));
            if (skip == 0)
                break;
            pos += skip;
        }
        m_pos = pos;
        if (pos > end || end - pos < 4)
            return atEnd ? Step::End : Step::NeedMore;
        const uint8_t marker = at(pos + 1);
        if (marker == kMarkerSos || marker == kMarkerEoi || marker == kMarkerSoi)
            return Step::End;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            pos += 2;
            continue;
        }
        const size_t length = size_t(at(pos + 2)) << 8 | at(pos + 3);
        if (length < 2)
            return Step::End;
        segment = JpegSegment { pos, pos + 2 + length, marker, false, false };
        if (marker == kMarkerApp1) {
            // The head up to the longer signature, as far as the segment and the data hold it.
            const size_t want = std::min(2 + length, 4 + kXmpSignature.size());
            if (end - pos < want && !atEnd)
                return Step::NeedMore;
            const std::span<const uint8_t> head = window.subspan(pos - base, std::min(want, end - pos));
            segment.IsExif = HasSignature(head, kExifSignature);
            segment.IsXmp = HasSignature(head, AsBytes(kXmpSignature));
        }
        m_pos = segment.End;
        return Step::Segment;
    }
}

bool IsJpegStart(std::span<const uint8_t> jpeg)
{
    return jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == kMarkerSoi;
}

bool HasApp0First(std::span<const uint8_t> jpeg)
{
    return jpeg.size() >= 4 && jpeg[2] == 0xFF && jpeg[3] == kMarkerApp0;
}

void ForEachJpegSegment(std::span<const uint8_t> jpeg, const std::function<bool(const JpegSegment&)>& visit)
{
    if (!IsJpegStart(jpeg))
        return;
    SegmentWalk walk;
    JpegSegment segment;
    while (walk.Next(jpeg, 0, true, segment) == SegmentWalk::Step::Segment) {
        if (segment.End > jpeg.size() || !visit(segment))
            return;
    }
}

std::vector<JpegSegment> ListJpegSegments(std::span<const uint8_t> jpeg)
{
    std::vector<JpegSegment> out;
    ForEachJpegSegment(jpeg, [&](const JpegSegment& s) {
        out.push_back(s);
        return true;
    });
    return out;
}

long ReadFileAt(int fd, uint8_t* to, size_t n, size_t offset)
{
    return long(ReadFullAt(fd, to, n, off_t(offset)));
}

bool JpegFileWalk::Read(int fd, size_t at)
{
    m_buffer.resize(kWindow);
    const long got = ReadFileAt(fd, m_buffer.data(), kWindow, at);
    if (got < 0)
        return false;
    m_have = size_t(got);
    return true;
}

JpegFileWalk::Outcome JpegFileWalk::Walk(
    int fd, const std::function<bool(const JpegSegment&, const Window&)>& visit)
{
    m_pos = 0;
    m_app0First = false;
    if (!Read(fd, 0))
        return Outcome::ReadError;
    size_t base = 0;
    std::span<const uint8_t> window(m_buffer.data(), m_have);
    m_app0First = HasApp0First(window);
    if (!IsJpegStart(window))
        return Outcome::NotJpeg;
    SegmentWalk walk;
    JpegSegment segment;
    for (;;) {
        const SegmentWalk::Step step = walk.Next(window, base, m_have < kWindow, segment);
        m_pos = walk.Pos();
        if (step == SegmentWalk::Step::End)
            return Outcome::Ended;
        if (step == SegmentWalk::Step::Segment) {
            if (!visit(segment, Window { window, base }))
                return Outcome::Stopped;
            continue;
        }
        // A window from the head the walk stopped at holds it whole unless the file ends first.
        if (!Read(fd, walk.Pos()))
            return Outcome::ReadError;
        base = walk.Pos();
        window = { m_buffer.data(), m_have };
    }
}

bool FindSegmentsInFile(int fd, FileSegments& found)
{
    found = {};
    JpegFileWalk walk;
    return walk.Walk(fd, [&](const JpegSegment& s, const JpegFileWalk::Window&) {
        if (s.IsExif)
            found.LastExifEnd = s.End;
        if (s.IsXmp && !found.Xmp)
            found.Xmp = s;
        return true;
    }) != JpegFileWalk::Outcome::ReadError;
}

bool ReadJpegHead(int fd, std::vector<uint8_t>& head)
{
    head.clear();
    JpegFileWalk walk;
    std::optional<JpegSegment> exif;
    const JpegFileWalk::Outcome outcome
        = walk.Walk(fd, [&](const JpegSegment& s, const JpegFileWalk::Window&) {
              if (s.IsExif)
                  exif = s;
              return !s.IsExif;
          });
    if (outcome == JpegFileWalk::Outcome::ReadError)
        return false;
    // Up to the end of the EXIF segment, or up to the head where the walk ended (the first window
    // of a file that is no JPEG): the same bytes give InsertTagBlock the same walk.
    constexpr size_t kExifHead = 4 + kExifSignature.size();
    size_t size = walk.Pos() + kExifHead;
    if (exif)
        size = std::max(exif->End, exif->Start + kExifHead);
    else if (outcome == JpegFileWalk::Outcome::NotJpeg)
        size = kWindow;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size >= 0 && size > size_t(st.st_size))
        size = size_t(st.st_size);
    head.resize(size);
    const long got = ReadFileAt(fd, head.data(), size, 0);
    if (got < 0) {
        head.clear();
        return false;
    }
    head.resize(size_t(got));
    // As a sequential read would leave it: the rest of the file follows.
    return ::lseek(fd, off_t(head.size()), SEEK_SET) >= 0;
}
