#pragma once
// Generates JPEG fixtures with libjpeg-turbo, in the forms a decoder meets: baseline colour,
// progressive, greyscale and Adobe-style (inverted) CMYK, and hostile ones with many scans.
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

enum class JpegKind { Baseline, Progressive, Gray, Cmyk, ProgressiveCmyk };

// `scans`, when given, is the scan script (progressive: see libjpeg's jpeg_scan_info).
inline QByteArray EncodeJpeg(const QImage& source, JpegKind kind = JpegKind::Baseline, int quality = 90,
    const std::vector<jpeg_scan_info>& scans = {})
{
    const bool cmykKind = kind == JpegKind::Cmyk || kind == JpegKind::ProgressiveCmyk;
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = kind == JpegKind::Gray ? 1 : cmykKind ? 4 : 3;
    cinfo.in_color_space = kind == JpegKind::Gray ? JCS_GRAYSCALE : cmykKind ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (kind == JpegKind::Progressive || kind == JpegKind::ProgressiveCmyk)
        jpeg_simple_progression(&cinfo);
    if (!scans.empty()) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(rgb.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar* src = rgb.constScanLine(int(cinfo.next_scanline));
        for (int x = 0; x < rgb.width(); ++x) {
            const uchar r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            if (kind == JpegKind::Gray) {
                row[size_t(x)] = JSAMPLE((r * 299 + g * 587 + b * 114) / 1000);
            } else if (cmykKind) { // inverted: 255 = no ink
                row[4 * size_t(x)] = r, row[4 * size_t(x) + 1] = g, row[4 * size_t(x) + 2] = b;
                row[4 * size_t(x) + 3] = 255;
            } else {
                row[3 * size_t(x)] = r, row[3 * size_t(x) + 1] = g, row[3 * size_t(x) + 2] = b;
            }
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// Four quadrants: red, green / blue, white.
inline QImage QuadrantImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            image.setPixel(x, y,
                !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                        : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255)));
        }
    return image;
}

// Colour noise with soft gradients: compresses like a photo, not like a flat test card.
inline QImage PhotoLikeImage(int width, int height, unsigned seed = 1)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) & 31) - 16;
            line[3 * x] = uchar(std::clamp(255 * x / width + noise, 0, 255));
            line[3 * x + 1] = uchar(std::clamp(255 * y / height + noise, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(128 + (x ^ y) % 64 + noise, 0, 255));
        }
    }
    return image;
}

// A greyscale progressive scan script: the DC in 4 scans, then each of the first `coefficients`
// AC coefficients in 11 (a first scan and ten refinements): 4 + 11 * coefficients scans.
inline std::vector<jpeg_scan_info> ManyScans(int coefficients)
{
    std::vector<jpeg_scan_info> scans;
    auto add = [&](int ss, int se, int ah, int al) {
        jpeg_scan_info scan {};
        scan.comps_in_scan = 1;
        scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
        scans.push_back(scan);
    };
    add(0, 0, 0, 3), add(0, 0, 3, 2), add(0, 0, 2, 1), add(0, 0, 1, 0);
    for (int k = 1; k <= coefficients; ++k) {
        add(k, k, 0, 10);
        for (int bit = 10; bit > 0; --bit)
            add(k, k, bit, bit - 1);
    }
    return scans;
}

// The same file with another size in its frame header: libjpeg then does the work of that size
// (the scans' data runs short and the rest is taken as zero), from the bytes of a small picture.
inline QByteArray WithFrameSize(QByteArray jpeg, int width, int height)
{
    qsizetype sof = jpeg.indexOf("\xFF\xC0");
    if (sof < 0)
        sof = jpeg.indexOf("\xFF\xC2");
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width);
    return jpeg;
}
