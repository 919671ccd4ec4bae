#pragma once
// Builds JPEG test files byte by byte: marker segments, EXIF data (TIFF header, IFD0, Exif and
// GPS directories, an IFD1 thumbnail) in either byte order, and a real image scan encoded by
// libjpeg-turbo. Used by the tests, the benchmarks and the seed-corpus generator.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// One directory entry; `bytes` is the value in the file's byte order (placed after the
// directory when longer than 4 bytes).
struct Tag {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes bytes;
};

class TagMaker {
public:
    explicit TagMaker(bool bigEndian) : be_(bigEndian) { }
    Tag Ascii(uint16_t tag, const std::string& text) const; // text + zero byte, count includes it
    Tag AsciiRaw(uint16_t tag, const std::string& bytes, uint32_t count) const; // exact bytes and count
    Tag Byte(uint16_t tag, const Bytes& values) const;
    Tag Short(uint16_t tag, uint16_t value) const;
    Tag Long(uint16_t tag, uint32_t value) const;
    Tag Rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values, uint16_t type = 5) const;
    Tag Undefined(uint16_t tag, const Bytes& bytes) const;
    bool BigEndian() const { return be_; }

private:
    Bytes U16(uint16_t v) const;
    Bytes U32(uint32_t v) const;
    bool be_;
};

struct ExifLayout {
    bool bigEndian = false;
    std::vector<Tag> ifd0;      // pointer tags to the Exif and GPS directories are added
    std::vector<Tag> exif;      // empty: no Exif directory
    std::vector<Tag> gps;       // empty: no GPS directory
    Bytes thumbnail;            // empty: no IFD1
};

// The TIFF data (header and directories) for `layout`.
Bytes BuildTiff(const ExifLayout& layout);

// "Exif" 00 00 + TIFF data, wrapped as an APP1 segment.
Bytes ExifSegment(const ExifLayout& layout);
// A segment FF <marker> with the length field counting `payload` + 2.
Bytes Segment(uint8_t marker, const Bytes& payload);
// A JFIF APP0; `length` 16 is the usual one, larger lengths carry a small JFIF thumbnail
// (length - 16 must be a multiple of 3 * 1 pixel rows: 16 + 3 * w * h).
Bytes Jfif(int thumbWidth = 0, int thumbHeight = 0);
// An XMP APP1 segment.
Bytes Xmp();
// An XMP APP1 segment whose packet continues in extended XMP APP1 segments of `extendedSize`
// bytes in all, as editors write a large packet (and then may put the EXIF segment behind it).
// All the segments, one after the other.
Bytes XmpWithExtension(size_t extendedSize);

// A whole baseline JPEG encoded by libjpeg-turbo, without any APP segment: FF D8, tables,
// frame, scan, FF D9. `seed` varies the picture; `quality` 1..100.
Bytes EncodeImage(int width, int height, int quality = 85, unsigned seed = 1);

// FF D8 + `segments` + the rest of `image` after its FF D8.
Bytes Assemble(const std::vector<Bytes>& segments, const Bytes& image);

// A camera-like EXIF record: IFD0 with Make, Model, Orientation, resolutions, Software,
// DateTime; Exif directory with exposure data; GPS at 45.5 N 9.25 E; a thumbnail in IFD1.
// `description` empty: no ImageDescription entry.
ExifLayout CameraExif(bool bigEndian, const std::string& description = "", bool withThumbnail = true);

// Values as some real cameras write them: a Make text without its terminating zero
// ("EASTMAN KODAK COMPAN", count 20), resolutions of 720000/10000, an exposure time of
// 2500/1000000 s, and GPS coordinates 45.5 N 9.255 E as signed rationals (type 10).
ExifLayout QuirkyCameraExif(bool bigEndian);

// The named test files: JFIF only; EXIF in either byte order with Make and Model but no
// description, GPS and Exif directories and an IFD1 thumbnail; a plain description; an XMP APP1
// before the EXIF one; a long APP0; the values of QuirkyCameraExif; neither APP0 nor APP1; a
// cut-off file; a stale tag block that is not at the segment end; a file tagged by our writer.
struct NamedFixture {
    std::string name;
    Bytes bytes;
    bool taggable; // the writer can store a block in it
};
std::vector<NamedFixture> NamedFixtures();

std::string WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

} // namespace fixture
