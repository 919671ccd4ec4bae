// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in camera library for tests: fnCameraCapture "takes" a photo by writing a generated
// JPEG under the proposed name in the given folder, as a phone camera would, and reports its path.
// Like every camera library it never replaces a file: when the name is taken it says so on
// stderr and the result is 0.
//
// Environment, read at every call:
//   ORMELIN_TEST_CAMERA_CANCEL=1   the user cancelled: nothing is written, the result is 0.
//   ORMELIN_TEST_CAMERA_EXIF=0     the JPEG carries no EXIF segment.
//   ORMELIN_TEST_CAMERA_PATH=p     write the photo to p instead (a camera that picks its own name).
//   ORMELIN_TEST_CAMERA_ARGS=f     append the call's arguments to f as UTF-8 lines:
//                                  folder, name, title, width, height.
#include "ormelin/camera.h"

#include "files/NewFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {

std::string ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t c = 0xFFFD;
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (len <= s.size() - i) {
            c = len == 1 ? b : b & (0x7F >> len);
            for (size_t k = 1; k < len; ++k)
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += len;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool EnvIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Little-endian TIFF writer for the EXIF segment.
struct Tiff {
    std::vector<unsigned char> bytes;
    void U16(uint32_t v) { bytes.insert(bytes.end(), { uint8_t(v), uint8_t(v >> 8) }); }
    void U32(uint32_t v)
    {
        bytes.insert(bytes.end(), { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) });
    }
};

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<unsigned char> data; // the value, padded in place when it fits in 4 bytes
};

Entry Ascii(uint16_t tag, std::string_view text)
{
    Entry e { tag, 2, uint32_t(text.size() + 1), { text.begin(), text.end() } };
    e.data.push_back(0);
    return e;
}
Entry Undefined(uint16_t tag, std::vector<unsigned char> bytes)
{
    const auto count = uint32_t(bytes.size());
    return { tag, 7, count, std::move(bytes) };
}
Entry Short(uint16_t tag, uint16_t v)
{
    return { tag, 3, 1, { uint8_t(v), uint8_t(v >> 8) } };
}
Entry Long(uint16_t tag, uint32_t v)
{
    return { tag, 4, 1, { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) } };
}
Entry Rational(uint16_t tag, uint32_t num, uint32_t den)
{
    Tiff t;
    t.U32(num);
    t.U32(den);
    return { tag, 5, 1, t.bytes };
}

// Writes one IFD at the end of `t`: count, entries, next-IFD offset 0, then the values that do
// not fit in an entry. Returns the offset of the IFD.
uint32_t WriteIfd(Tiff& t, const std::vector<Entry>& entries)
{
    const auto start = uint32_t(t.bytes.size());
    uint32_t extra = start + 2 + 12 * uint32_t(entries.size()) + 4;
    t.U16(uint32_t(entries.size()));
    for (const Entry& e : entries) {
        t.U16(e.tag);
        t.U16(e.type);
        t.U32(e.count);
        if (e.data.size() <= 4) {
            auto d = e.data;
            d.resize(4, 0);
            t.bytes.insert(t.bytes.end(), d.begin(), d.end());
        } else {
            t.U32(extra);
            extra += uint32_t(e.data.size() + (e.data.size() & 1));
        }
    }
    t.U32(0);
    for (const Entry& e : entries) {
        if (e.data.size() > 4) {
            t.bytes.insert(t.bytes.end(), e.data.begin(), e.data.end());
            if (e.data.size() & 1)
                t.bytes.push_back(0);
        }
    }
    return start;
}

// "Exif\0\0" + little-endian TIFF, like a phone camera writes: IFD0 with Make, Model,
// Orientation, resolution, DateTime, YCbCrPositioning and a pointer to an Exif IFD with the
// versions, DateTimeOriginal, ComponentsConfiguration, ColorSpace and the pixel dimensions.
std::vector<unsigned char> ExifSegment(int width, int height)
{
    const char* when = "2026:12:17 10:30:00";
    Tiff t;
    t.bytes = { 'I', 'I', 42, 0, 8, 0, 0, 0 };
    // Exif IFD offset: IFD0 is written first, so compute its size up front.
    std::vector<Entry> ifd0 = { Ascii(0x010F, "Ormelin Test Optics"), Ascii(0x0110, "TestCam 1"),
        Short(0x0112, 1), Rational(0x011A, 72, 1), Rational(0x011B, 72, 1), Short(0x0128, 2),
        Ascii(0x0132, when), Short(0x0213, 1), Long(0x8769, 0) };
    Tiff probe;
    probe.bytes.resize(8);
    WriteIfd(probe, ifd0);
    ifd0.back() = Long(0x8769, uint32_t(probe.bytes.size()));
    WriteIfd(t, ifd0);
    WriteIfd(t,
        { Undefined(0x9000, { '0', '2', '3', '0' }), Ascii(0x9003, when), Undefined(0x9101, { 1, 2, 3, 0 }),
            Undefined(0xA000, { '0', '1', '0', '0' }), Short(0xA001, 1), Long(0xA002, uint32_t(width)),
            Long(0xA003, uint32_t(height)) });
    std::vector<unsigned char> seg = { 'E', 'x', 'i', 'f', 0, 0 };
    seg.insert(seg.end(), t.bytes.begin(), t.bytes.end());
    return seg;
}

// A colourful gradient with a few bars, so that previews and decoders have something to show.
bool WriteJpeg(int fd, int width, int height, bool exif)
{
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return false;
    }
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = [](j_common_ptr) { std::abort(); }; // only out of memory can fail here
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    cinfo.write_JFIF_header = FALSE; // a camera puts its EXIF segment right after the start
    jpeg_start_compress(&cinfo, TRUE);
    if (exif) {
        const auto seg = ExifSegment(width, height);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, seg.data(), unsigned(seg.size()));
    }
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const bool bar = (x / 16) % 5 == 0;
            row[size_t(x) * 3 + 0] = JSAMPLE(bar ? 250 : 255 * x / width);
            row[size_t(x) * 3 + 1] = JSAMPLE(bar ? 250 : 255 * y / height);
            row[size_t(x) * 3 + 2] = JSAMPLE(bar ? 40 : 160);
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int32_t fnCameraCapture(char16_t* output, const char16_t* folder, const char16_t* name, const char16_t* title,
    int32_t width, int32_t height)
{
    const std::string dir = ToUtf8(folder), file = ToUtf8(name);
    if (const char* log = std::getenv("ORMELIN_TEST_CAMERA_ARGS")) {
        if (FILE* f = std::fopen(log, "ab")) {
            std::fprintf(f, "%s\n%s\n%s\n%d\n%d\n", dir.c_str(), file.c_str(), ToUtf8(title).c_str(),
                int(width), int(height));
            std::fclose(f);
        }
    }
    if (EnvIs("ORMELIN_TEST_CAMERA_CANCEL", "1") || !output)
        return 0;

    std::string path;
    if (const char* chosen = std::getenv("ORMELIN_TEST_CAMERA_PATH"); chosen && *chosen)
        path = chosen;
    else
        path = dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
    const std::u16string path16 = ToUtf16(path);
    if (path16.size() >= 260)
        return 0; // the path would not fit the caller's buffer

    const int w = width > 0 && width <= 8192 ? width : 320;
    const int h = height > 0 && height <= 8192 ? height : 240;
    // Write beside the target and give it the name only while the name is free, so that no
    // half-written photo is ever seen and no file is ever replaced.
    std::string temp;
    int error = 0;
    UniqueFd fd = CreateTempBeside(path, temp, error);
    if (!fd)
        return 0;
    if (!WriteJpeg(fd.release(), w, h, !EnvIs("ORMELIN_TEST_CAMERA_EXIF", "0"))) {
        unlink(temp.c_str());
        return 0;
    }
    if (const int placed = RenameNoReplace(temp, path); placed != 0) {
        unlink(temp.c_str());
        if (placed == EEXIST)
            std::fprintf(stderr, "test camera: %s is already there; the photo was not saved\n", path.c_str());
        return 0;
    }
    std::memcpy(output, path16.c_str(), (path16.size() + 1) * sizeof(char16_t));
    return 1;
}
