#include "media/PreviewDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

#include <jpeglib.h>

namespace {

// The read buffer follows the first load's size, but never grows past this: a huge first file
// (a video picked by mistake) must not pin that much memory for the decoder's life.
constexpr int32_t kMaxReadBuffer = 64 << 20;
// Progressive JPEGs may carry any number of scans; real ones have about ten.
constexpr int kMaxScans = 500;
constexpr int kJpegRowBatch = 8;

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Feeds libjpeg: first the bytes already read to recognise the format, then FeedData.
struct JpegSource {
    jpeg_source_mgr pub;
    PreviewDecoder* decoder;
    unsigned char* buffer;
    int32_t bufferSize;
    const unsigned char* head;
    int32_t headSize;
    bool ranOut; // the data ended before the decoder was done
    JOCTET endMarker[2];
};

// Where the pixels go: one call once the header is known, returning the first row of a
// kMaxSide-bounded 16-bit picture (null on failure) and its stride; CMYK pictures also get
// a row of 4 bytes per pixel to decode into.
struct JpegTarget {
    unsigned char* (*allocate)(void* context, int width, int height, size_t* stride, unsigned char** cmykRow);
    void* context;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Warnings ("extraneous bytes" and the like, common in camera files) are not failures; stay quiet.
void JpegEmitMessage(j_common_ptr, int) { }
void JpegOutputMessage(j_common_ptr) { }

void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        cinfo->err->error_exit(cinfo);
}

void JpegInitSource(j_decompress_ptr) { }
void JpegTermSource(j_decompress_ptr) { }

boolean JpegFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (src->headSize > 0) {
        src->pub.next_input_byte = src->head;
        src->pub.bytes_in_buffer = size_t(src->headSize);
        src->headSize = 0;
        return TRUE;
    }
    const int32_t n = src->decoder->FeedData(src->buffer, src->bufferSize);
    if (n > 0) {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = size_t(n);
        return TRUE;
    }
    // Out of data: hand over an end-of-image marker so that libjpeg stops; the caller then
    // refuses the picture if rows were still missing.
    src->ranOut = true;
    src->endMarker[0] = 0xFF;
    src->endMarker[1] = JPEG_EOI;
    src->pub.next_input_byte = src->endMarker;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void JpegSkip(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0)
        return;
    auto n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        JpegFill(cinfo);
        if (src->ranOut)
            return;
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

// Adobe writes CMYK JPEGs inverted (0 = full ink); libjpeg hands them over as stored.
void CmykRowTo565(const unsigned char* cmyk, uint16_t* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        const unsigned k = cmyk[3];
        const unsigned r = cmyk[0] * k / 255, g = cmyk[1] * k / 255, b = cmyk[2] * k / 255;
        out[x] = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
}

// The whole libjpeg run. Only plain C data lives in this frame, because libjpeg's errors
// longjmp back into it.
bool RunJpeg(JpegSource* src, const JpegTarget* target)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    cinfo.src = &src->pub;
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFill;
    src->pub.skip_input_data = JpegSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;

    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && !src->ranOut && cinfo.image_width > 0
        && cinfo.image_height > 0 && cinfo.image_width <= JDIMENSION(PreviewDecoder::kMaxSide)
        && cinfo.image_height <= JDIMENSION(PreviewDecoder::kMaxSide);
    if (ok) {
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB565;
        jpeg_start_decompress(&cinfo);
        size_t stride = 0;
        unsigned char* cmykRow = nullptr;
        unsigned char* pixels = target->allocate(target->context, int(cinfo.output_width),
            int(cinfo.output_height), &stride, cmyk ? &cmykRow : nullptr);
        ok = pixels != nullptr && (!cmyk || cmykRow != nullptr);
        while (ok && cinfo.output_scanline < cinfo.output_height && !src->ranOut) {
            const JDIMENSION y = cinfo.output_scanline;
            if (cmyk) {
                JSAMPROW row = cmykRow;
                if (jpeg_read_scanlines(&cinfo, &row, 1) == 1)
                    CmykRowTo565(
                        cmykRow, reinterpret_cast<uint16_t*>(pixels + y * stride), cinfo.output_width);
            } else {
                JSAMPROW rows[kJpegRowBatch];
                const JDIMENSION batch = std::min<JDIMENSION>(kJpegRowBatch, cinfo.output_height - y);
                for (JDIMENSION i = 0; i < batch; ++i)
                    rows[i] = pixels + (y + i) * stride;
                jpeg_read_scanlines(&cinfo, rows, batch);
            }
        }
        // Rows decoded from the stand-in end marker are grey filler: a cut-off file is refused.
        ok = ok && cinfo.output_scanline == cinfo.output_height && !src->ranOut;
    }
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

struct JpegPicture {
    QImage image;
    std::vector<unsigned char> cmykRow;
};

unsigned char* AllocatePicture(void* context, int width, int height, size_t* stride, unsigned char** cmykRow)
{
    auto* target = static_cast<JpegPicture*>(context);
    try {
        target->image = QImage(width, height, QImage::Format_RGB16);
        if (target->image.isNull())
            return nullptr;
        if (cmykRow) {
            target->cmykRow.resize(size_t(width) * 4);
            *cmykRow = target->cmykRow.data();
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    *stride = size_t(target->image.bytesPerLine());
    return target->image.bits();
}

} // namespace

bool PreviewDecoder::LoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Clear();
        return false;
    }
    return LoadStream(file, -1); // the file closes when it goes out of scope, whatever the result
}

bool PreviewDecoder::LoadStream(QIODevice& stream, int32_t count)
{
    qint64 loadCount = count;
    if (count < 0)
        loadCount = stream.isSequential() ? stream.bytesAvailable() : stream.size() - stream.pos();
    if (loadCount <= 0 || loadCount > std::numeric_limits<int32_t>::max()) {
        Clear();
        return false;
    }
    // Every load ends with the new picture or none, so the old one can go now: a load then
    // never holds two pictures at once.
    Clear();
    m_loadCount = int32_t(loadCount);
    m_source = &stream;
    bool ok = true;
    if (m_buffer.empty()) {
        try {
            m_buffer.resize(size_t(std::min(m_loadCount, kMaxReadBuffer)));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    m_remaining = m_loadCount;

    // The first two bytes tell a JPEG (FF D8) from anything else.
    unsigned char head[2] = {};
    int32_t headSize = 0;
    while (ok && headSize < 2) {
        const int32_t n = FeedData(head + headSize, 2 - headSize);
        if (n == 0)
            break;
        headSize += n;
    }
    if (ok)
        ok = headSize == 2 && head[0] == 0xFF && head[1] == 0xD8 ? DecodeJpeg(head, headSize)
                                                                 : DecodeWithQt(head, headSize);
    m_source = nullptr;
    m_remaining = 0;
    if (!ok)
        Clear();
    return ok;
}

int32_t PreviewDecoder::FeedData(unsigned char* buffer, int32_t max)
{
    const int32_t n = std::min(m_remaining, max);
    if (!m_source || n <= 0)
        return 0;
    const qint64 got = m_source->read(reinterpret_cast<char*>(buffer), n);
    if (got <= 0) {
        m_remaining = 0; // a read error or an early end: no more data for this load
        return 0;
    }
    m_remaining -= int32_t(got);
    return int32_t(got);
}

bool PreviewDecoder::DecodeJpeg(const unsigned char* head, int32_t headSize)
{
    JpegPicture picture;
    JpegSource src {};
    src.decoder = this;
    src.buffer = m_buffer.data();
    src.bufferSize = int32_t(m_buffer.size());
    src.head = head;
    src.headSize = headSize;
    const JpegTarget target { AllocatePicture, &picture };
    if (!RunJpeg(&src, &target))
        return false;
    m_picture = std::move(picture.image);
    return true;
}

bool PreviewDecoder::DecodeWithQt(const unsigned char* head, int32_t headSize)
{
    QByteArray bytes;
    try {
        bytes.reserve(qsizetype(m_loadCount));
        bytes.append(reinterpret_cast<const char*>(head), headSize);
        for (int32_t n; (n = FeedData(m_buffer.data(), int32_t(m_buffer.size()))) > 0;)
            bytes.append(reinterpret_cast<const char*>(m_buffer.data()), n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    // A picture at the size limit, 32 bits a pixel, must still fit.
    reader.setAllocationLimit(PreviewDecoder::kMaxSide * PreviewDecoder::kMaxSide * 4 / (1024 * 1024));
    const QSize declared = reader.size(); // from the header, when the format tells it up front
    if (declared.width() > kMaxSide || declared.height() > kMaxSide)
        return false;
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return false;
    if (image.hasAlphaChannel()) {
        // Transparent parts show white rather than whatever colour hides under them.
        QImage flat(image.size(), QImage::Format_RGB16);
        if (flat.isNull())
            return false;
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        m_picture = std::move(flat);
    } else {
        m_picture = image.convertToFormat(QImage::Format_RGB16);
    }
    return !m_picture.isNull();
}

QRect FitPreview(int boxW, int boxH, int picW, int picH)
{
    if (picW <= 0 || picH <= 0)
        return QRect();
    if (picW <= boxW && picH <= boxH)
        return QRect((boxW - picW) / 2, (boxH - picH) / 2, picW, picH);
    const double r = double(picW) / picH;
    const double R = double(boxW) / boxH;
    // std::nearbyint rounds halves to even in the default rounding mode.
    if (r > R) {
        const int h = int(std::nearbyint(boxW / r));
        return QRect(0, (boxH - h) / 2, boxW, h);
    }
    const int w = int(std::nearbyint(boxH * r));
    return QRect((boxW - w) / 2, 0, w, boxH);
}
