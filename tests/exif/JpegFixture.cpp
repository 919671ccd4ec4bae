/*
 * Builds synthetic JPEG byte streams for tests. TagMaker turns values into directory entries in a
 * chosen byte order, and EmitIfd and BuildTiff lay those entries out as TIFF directories with
 * computed offsets. Segment wraps payloads as JPEG marker segments, EncodeImage makes a libjpeg
 * image with no JFIF header, and Assemble splices segments in after its start marker.
 * NamedFixtures combines these into named files, and WriteFile and ReadFile move the bytes to and
 * from disk. BuildTiff predicts offsets with IfdSize, so IfdSize and EmitIfd must agree on
 * directory sizes.
 */
#include "JpegFixture.h"

#include "exif/TagBlock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace fixture {

Bytes TagMaker::U16(uint16_t v) const
{
    // be_ picks the byte order. For example, 0x1234 gives 12 34 when big-endian and 34 12
    // otherwise.
    return be_ ? Bytes { uint8_t(v >> 8), uint8_t(v) } : Bytes { uint8_t(v), uint8_t(v >> 8) };
}

Bytes TagMaker::U32(uint32_t v) const
{
    return be_ ? Bytes { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) }
               : Bytes { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) };
}

Tag TagMaker::Ascii(uint16_t tag, const std::string& text) const
{
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    // The count includes the appended NUL, so "N" gives count 2 and two bytes.
    return { tag, 2, uint32_t(b.size()), b };
}

Tag TagMaker::AsciiRaw(uint16_t tag, const std::string& bytes, uint32_t count) const
{
    // Unlike Ascii, this adds no NUL and takes the caller's count as given, even if it differs
    // from the byte length.
    return { tag, 2, count, Bytes(bytes.begin(), bytes.end()) };
}

Tag TagMaker::Byte(uint16_t tag, const Bytes& values) const { return { tag, 1, uint32_t(values.size()), values }; }
Tag TagMaker::Short(uint16_t tag, uint16_t value) const { return { tag, 3, 1, U16(value) }; }
Tag TagMaker::Long(uint16_t tag, uint32_t value) const { return { tag, 4, 1, U32(value) }; }

Tag TagMaker::Rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values, uint16_t type) const
{
    Bytes b;
    // Each pair becomes numerator then denominator, 8 bytes per pair, and count is the number of
    // pairs. For example, {72,1} little-endian gives 48 00 00 00 01 00 00 00.
    for (const auto& [n, d] : values) {
        const Bytes nb = U32(n), db = U32(d);
        b.insert(b.end(), nb.begin(), nb.end());
        b.insert(b.end(), db.begin(), db.end());
    }
    return { tag, type, uint32_t(values.size()), b };
}

Tag TagMaker::Undefined(uint16_t tag, const Bytes& bytes) const { return { tag, 7, uint32_t(bytes.size()), bytes }; }

namespace {

size_t IfdSize(const std::vector<Tag>& entries)
{
    // The fixed part is the 2-byte entry count, 12 bytes per entry and the 4-byte next-directory
    // offset. Values over 4 bytes are added, padded to even length. For example, one 5-byte value
    // and one inline value give 2+24+4+6 = 36.
    size_t s = 2 + 12 * entries.size() + 4;
    for (const Tag& e : entries)
        if (e.bytes.size() > 4)
            s += e.bytes.size() + (e.bytes.size() & 1);
    return s;
}

void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// Writes a directory at the end of `out` (TIFF data), its long values right after it.
void EmitIfd(Bytes& out, const TagMaker& m, std::vector<Tag> entries, uint32_t next)
{
    // Entries are written in ascending tag order whatever order callers push them in. stable_sort
    // keeps duplicate tags in their given order.
    std::stable_sort(entries.begin(), entries.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    const size_t at = out.size();
    // Out-of-line values start right after the next-directory offset. Offsets are positions in
    // out, so out must begin at the TIFF header for them to be correct.
    size_t data = at + 2 + 12 * entries.size() + 4;
    Bytes area;
    // Short and Long with tag 0 only serialize numbers in the maker's byte order; only their bytes
    // are used.
    Append(out, m.Short(0, uint16_t(entries.size())).bytes);
    for (const Tag& e : entries) {
        Append(out, m.Short(0, e.tag).bytes);
        Append(out, m.Short(0, e.type).bytes);
        Append(out, m.Long(0, e.count).bytes);
        if (e.bytes.size() <= 4) {
            Bytes v = e.bytes;
            // Values of 4 bytes or fewer sit inline in the entry, zero-padded on the right to fill
            // the 4-byte slot.
            v.resize(4, 0);
            Append(out, v);
        } else {
            Append(out, m.Long(0, uint32_t(data + area.size())).bytes);
            Append(area, e.bytes);
            // Padding each long value to even length matches the size IfdSize adds, keeping
            // BuildTiff's predicted offsets correct.
            if (area.size() & 1)
                area.push_back(0);
        }
    }
    Append(out, m.Long(0, next).bytes);
    Append(out, area);
}

} // namespace

Bytes BuildTiff(const ExifLayout& layout)
{
    const TagMaker m(layout.bigEndian);
    std::vector<Tag> ifd0 = layout.ifd0;
    // The pointer entries are added with placeholder value 0 so that IfdSize counts them. Patching
    // them later does not change their inline 4-byte size.
    if (!layout.exif.empty())
        ifd0.push_back(m.Long(0x8769, 0));
    if (!layout.gps.empty())
        ifd0.push_back(m.Long(0x8825, 0));
    // The 8 is the TIFF header. Directories are placed in the order IFD0, EXIF, GPS, IFD1, which
    // the EmitIfd calls below must follow. For example, a 3-entry IFD0 with inline values is 42
    // bytes, so the EXIF directory lands at 50.
    size_t pos = 8 + IfdSize(ifd0);
    const size_t exifAt = pos;
    pos += layout.exif.empty() ? 0 : IfdSize(layout.exif);
    const size_t gpsAt = pos;
    pos += layout.gps.empty() ? 0 : IfdSize(layout.gps);
    const size_t ifd1At = pos;
    for (Tag& t : ifd0) {
        if (t.tag == 0x8769)
            t = m.Long(0x8769, uint32_t(exifAt));
        if (t.tag == 0x8825)
            t = m.Long(0x8825, uint32_t(gpsAt));
    }
    Bytes out = layout.bigEndian ? Bytes { 'M', 'M', 0, 42, 0, 0, 0, 8 } : Bytes { 'I', 'I', 42, 0, 8, 0, 0, 0 };
    // IFD0 links to the thumbnail directory only when a thumbnail exists; otherwise the chain ends
    // with 0.
    EmitIfd(out, m, ifd0, layout.thumbnail.empty() ? 0 : uint32_t(ifd1At));
    if (!layout.exif.empty())
        EmitIfd(out, m, layout.exif, 0);
    if (!layout.gps.empty())
        EmitIfd(out, m, layout.gps, 0);
    if (!layout.thumbnail.empty()) {
        std::vector<Tag> ifd1 = { m.Short(0x0103, 6), m.Rationals(0x011A, { { 72, 1 } }),
            m.Rationals(0x011B, { { 72, 1 } }), m.Short(0x0128, 2), m.Long(0x0201, 0),
            m.Long(0x0202, uint32_t(layout.thumbnail.size())) };
        // Index 4 is the placeholder offset entry, so this depends on the list order above. Six
        // entries with two 8-byte rationals take 2+72+4+16 = 94 bytes, so the thumbnail starts at
        // ifd1At+94, right where it is appended.
        ifd1[4] = m.Long(0x0201, uint32_t(ifd1At + IfdSize(ifd1)));
        EmitIfd(out, m, ifd1, 0);
        Append(out, layout.thumbnail);
    }
    return out;
}

Bytes Segment(uint8_t marker, const Bytes& payload)
{
    // The length field counts its own two bytes but not the marker, so the largest payload is
    // 65533 bytes.
    const size_t len = payload.size() + 2;
    if (len > 0xFFFF)
        throw std::length_error("segment too long");
    Bytes s = { 0xFF, marker, uint8_t(len >> 8), uint8_t(len) };
    Append(s, payload);
    return s;
}

Bytes ExifSegment(const ExifLayout& layout)
{
    // TIFF offsets count from the byte after this 6-byte preamble, not from the segment start.
    Bytes payload = { 'E', 'x', 'i', 'f', 0, 0 };
    Append(payload, BuildTiff(layout));
    return Segment(0xE1, payload);
}

Bytes Jfif(int thumbWidth, int thumbHeight)
{
    Bytes p = { 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, uint8_t(thumbWidth), uint8_t(thumbHeight) };
    for (int i = 0; i < thumbWidth * thumbHeight; ++i) {
        p.push_back(uint8_t(40 * i));
        p.push_back(uint8_t(90 + i));
        p.push_back(200);
    }
    return Segment(0xE0, p);
}

Bytes Xmp()
{
    // The explicit length keeps the embedded NUL, which a plain C-string constructor would drop.
    const std::string head("http://ns.adobe.com/xap/1.0/\0", 29);
    const std::string packet = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                               "<dc:format>image/jpeg</dc:format>"
                               "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    Bytes p(head.begin(), head.end());
    p.insert(p.end(), packet.begin(), packet.end());
    return Segment(0xE1, p);
}

Bytes XmpWithExtension(size_t extendedSize)
{
    // The main packet names the extension by a GUID (in files, the MD5 of the extension; any 32
    // hexadecimal digits here); each extension segment carries the GUID, the extension's full
    // length and the offset of its piece.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string mainHead("http://ns.adobe.com/xap/1.0/\0", 29);
    const std::string mainPacket
        = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
          "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          "<rdf:Description rdf:about='' xmlns:xmpNote='http://ns.adobe.com/xmp/note/'"
          " xmpNote:HasExtendedXMP='"
        + guid + "'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const std::string main = mainHead + mainPacket;
    Bytes out = Segment(0xE1, Bytes(main.begin(), main.end()));

    const std::string open = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                             "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<rdf:Description rdf:about='' xmlns:ex='http://example.org/ns/1.0/' ex:Data='";
    const std::string close = "'/></rdf:RDF></x:xmpmeta>";
    // Filler 'A's pad the extension to exactly extendedSize bytes, so extendedSize must be at
    // least the combined length of open and close.
    const std::string extension = open + std::string(extendedSize - open.size() - close.size(), 'A') + close;
    const std::string head("http://ns.adobe.com/xmp/extension/\0", 35);
    constexpr size_t kPiece = 65000;
    // For example, 150000 bytes give pieces at offsets 0, 65000 and 130000 of 65000, 65000 and
    // 20000 bytes. A full piece makes a payload of 35+32+8+65000 = 65075 bytes, under Segment's
    // limit.
    for (size_t at = 0; at < extension.size(); at += kPiece) {
        const size_t n = std::min(kPiece, extension.size() - at);
        Bytes p(head.begin(), head.end());
        p.insert(p.end(), guid.begin(), guid.end());
        // The total length and the piece offset are written big-endian regardless of any TIFF byte
        // order.
        for (const uint32_t v : { uint32_t(extension.size()), uint32_t(at) })
            Append(p, { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) });
        p.insert(p.end(), extension.begin() + ptrdiff_t(at), extension.begin() + ptrdiff_t(at + n));
        Append(out, Segment(0xE1, p));
    }
    return out;
}

Bytes EncodeImage(int width, int height, int quality, unsigned seed)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size during compression. The buffer is copied out and
    // freed after destroy.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // With no JFIF header, the output holds only the image markers, which is what no_app0_app1.jpg
    // relies on.
    cinfo.write_JFIF_header = FALSE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    // A linear congruential generator seeded from seed makes the noise repeatable for equal
    // arguments. noise >> 27 adds 0 to 31, and noise >> 29 adds 0 to 7.
    uint32_t noise = seed * 2654435761u + 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned y = cinfo.next_scanline;
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const unsigned n = noise >> 27;
            row[size_t(x) * 3] = JSAMPLE((x * 255 / width + seed * 37 + n) & 0xFF);
            row[size_t(x) * 3 + 1] = JSAMPLE((y * 255 / unsigned(height) + n) & 0xFF);
            row[size_t(x) * 3 + 2] = JSAMPLE(((x + y) / 4 + seed * 11 + (noise >> 29)) & 0xFF);
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

Bytes Assemble(const std::vector<Bytes>& segments, const Bytes& image)
{
    Bytes out = { 0xFF, 0xD8 };
    for (const Bytes& s : segments)
        Append(out, s);
    // The image's own first two bytes, its start-of-image marker, are skipped, so the segments sit
    // between a single start marker and the rest of the image.
    out.insert(out.end(), image.begin() + 2, image.end());
    return out;
}

ExifLayout CameraExif(bool bigEndian, const std::string& description, bool withThumbnail)
{
    const TagMaker m(bigEndian);
    ExifLayout s;
    s.bigEndian = bigEndian;
    // An empty description omits the tag rather than writing a lone NUL.
    if (!description.empty())
        s.ifd0.push_back(m.Ascii(0x010E, description));
    s.ifd0.push_back(m.Ascii(0x010F, "Ormelin Test Cam"));
    s.ifd0.push_back(m.Ascii(0x0110, "OT-1 Mark II"));
    s.ifd0.push_back(m.Short(0x0112, 6));
    s.ifd0.push_back(m.Rationals(0x011A, { { 72, 1 } }));
    s.ifd0.push_back(m.Rationals(0x011B, { { 72, 1 } }));
    s.ifd0.push_back(m.Short(0x0128, 2));
    s.ifd0.push_back(m.Ascii(0x0131, "Fixture 1.0"));
    s.ifd0.push_back(m.Ascii(0x0132, "2026:12:17 10:30:00"));
    s.ifd0.push_back(m.Ascii(0x013B, "A. Tester"));
    s.ifd0.push_back(m.Short(0x0213, 1));
    s.ifd0.push_back(m.Ascii(0x8298, "Free to use"));
    s.exif = {
        m.Rationals(0x829A, { { 1, 125 } }),
        m.Rationals(0x829D, { { 28, 10 } }),
        m.Short(0x8822, 2),
        m.Short(0x8827, 400),
        m.Undefined(0x9000, { '0', '2', '3', '0' }),
        m.Ascii(0x9003, "2026:12:17 10:29:58"),
        m.Ascii(0x9004, "2026:12:17 10:29:59"),
        m.Undefined(0x9101, { 1, 2, 3, 0 }),
        m.Rationals(0x9102, { { 2, 1 } }),
        m.Rationals(0x9201, { { 697, 100 } }, 10),
        m.Rationals(0x9202, { { 297, 100 } }),
        m.Rationals(0x9205, { { 297, 100 } }),
        m.Short(0x9207, 5),
        m.Short(0x9208, 1),
        m.Short(0x9209, 25),
        m.Rationals(0x920A, { { 43, 10 } }),
        m.Undefined(0x9286, { 'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'N', 'i', 'c', 'e', ' ', 'd', 'a', 'y' }),
        m.Undefined(0xA000, { '0', '1', '0', '0' }),
        m.Short(0xA001, 1),
        m.Long(0xA002, 640),
        m.Short(0xA003, 480),
    };
    s.gps = {
        m.Byte(0, { 2, 3, 0, 0 }),
        m.Ascii(1, "N"),
        m.Rationals(2, { { 45, 1 }, { 30, 1 }, { 0, 1 } }),
        m.Ascii(3, "E"),
        m.Rationals(4, { { 9, 1 }, { 15, 1 }, { 0, 1 } }),
        m.Byte(5, { 0 }),
        m.Rationals(6, { { 1225, 10 } }),
        m.Ascii(18, "WGS-84"),
    };
    // EncodeImage output is used as the thumbnail bytes, which BuildTiff appends after IFD1.
    if (withThumbnail)
        s.thumbnail = EncodeImage(32, 24, 70, 7);
    return s;
}

ExifLayout QuirkyCameraExif(bool bigEndian)
{
    const TagMaker m(bigEndian);
    ExifLayout s;
    s.bigEndian = bigEndian;
    // The first value is 20 bytes with count 20 and no NUL. Resolutions are unreduced fractions,
    // and the GPS rationals use type 10 instead of Ascii-terminated or default-typed values.
    s.ifd0 = { m.AsciiRaw(0x010F, "EASTMAN KODAK COMPAN", 20), m.Ascii(0x0110, "KODAK Z1 ZOOM"),
        m.Rationals(0x011A, { { 720000, 10000 } }), m.Rationals(0x011B, { { 720000, 10000 } }),
        m.Short(0x0128, 2), m.Short(0x0213, 1) };
    s.exif = { m.Rationals(0x829A, { { 2500, 1000000 } }), m.Rationals(0x829D, { { 28, 10 } }),
        m.Undefined(0x9000, { '0', '2', '2', '0' }) };
    s.gps = { m.Byte(0, { 2, 2, 0, 0 }), m.Ascii(1, "N"),
        m.Rationals(2, { { 45, 1 }, { 30, 1 }, { 0, 1 } }, 10), m.Ascii(3, "E"),
        m.Rationals(4, { { 9, 1 }, { 15, 1 }, { 1800, 100 } }, 10) };
    return s;
}

std::vector<NamedFixture> NamedFixtures()
{
    const Bytes image = EncodeImage(48, 32, 80, 3);
    const Bytes cameraLe = Assemble({ ExifSegment(CameraExif(false)) }, image);
    // Keeping only the first half of the bytes cuts the file off partway.
    Bytes cut = cameraLe;
    cut.resize(cut.size() / 2);
    // The flag is true for every entry except no_app0_app1.jpg and truncated.jpg.
    std::vector<NamedFixture> f = {
        { "jfif_only.jpg", Assemble({ Jfif() }, image), true },
        { "camera_le.jpg", cameraLe, true },
        { "camera_be.jpg", Assemble({ Jfif(), ExifSegment(CameraExif(true)) }, image), true },
        { "described_be.jpg", Assemble({ ExifSegment(CameraExif(true, "Sunset over the lake")) }, image),
            true },
        { "xmp_before_exif.jpg",
            Assemble({ Jfif(), Xmp(), ExifSegment(CameraExif(false, "", false)) }, image), true },
        { "long_app0.jpg", Assemble({ Jfif(2, 2), ExifSegment(CameraExif(true, "", false)) }, image), true },
        { "quirky_camera.jpg", Assemble({ ExifSegment(QuirkyCameraExif(true)) }, image), true },
        { "stale_block.jpg",
            Assemble({ ExifSegment(CameraExif(false, "<ormelin>|1-2-3-4|old|note|</ormelin>")) }, image),
            true },
        { "no_app0_app1.jpg", image, false },
        { "truncated.jpg", cut, false },
    };
    // The tagged file is derived from camera_le.jpg, so both share the same EXIF and image bytes.
    const auto tagged = InsertTagBlock(cameraLe, MakeTagBlock("Main square", "First photo", "222-1-1234-5678"));
    f.push_back({ "tagged.jpg", tagged.value(), true });
    return f;
}

std::string WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream is checked after the write, so both an open failure and a write failure raise an
    // exception.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first argument from being parsed as a function declaration. A
    // file that cannot be opened yields empty bytes rather than an exception.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace fixture
