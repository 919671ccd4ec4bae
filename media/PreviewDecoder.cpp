#include "media/PreviewDecoder.h"

#include "files/UserFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <jpeglib.h>

namespace {

// The read buffer follows the first load's size, but never grows past this: a huge first file
// (a video picked by mistake) must not pin that much memory for the decoder's life.
constexpr int32_t kMaxReadBuffer = 64 << 20;
// PNG, GIF and BMP files are read whole before they are decoded; larger ones are refused from
// their size, before anything is read.
constexpr int32_t kMaxWholeFile = 64 << 20;
// Progressive JPEGs may carry any number of scans; real ones have about ten.
constexpr int kMaxScans = 500;
// The work of a JPEG with several scans: each scan visits every block of its components, so
// the work is the sum over the scans of the blocks each one covers. An ordinary progressive
// photo at the size limit needs about 14 million; a file that repeats refinement scans over a
// large picture needs hundreds of millions (half a minute of CPU) from a few kilobytes.
constexpr uint64_t kMaxScanBlocks = uint64_t(48) << 20;
// libjpeg's own memory. A progressive picture at the size limit keeps every DCT coefficient
// (2 bytes) of its three full-resolution components while its scans arrive; beyond that, some
// working space. The decoded picture itself is not counted here.
constexpr long kMaxJpegMemory
    = long(PreviewDecoder::kMaxSide) * PreviewDecoder::kMaxSide * 3 * long(sizeof(JCOEF)) + (32L << 20);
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

// Where the pixels go. `need` is what the picture must cover (in pixels, from the photo's size,
// given once the header is known); `allocate` is called once the output size is chosen and
// returns the first row of a 16-bit picture (null on failure) and its stride, and, when asked,
// a row to decode into (`rowBytes` long) and `sums` zeroed accumulators of the averaging.
struct JpegTarget {
    void (*need)(void* context, int photoWidth, int photoHeight, int* width, int* height);
    unsigned char* (*allocate)(void* context, int width, int height, size_t rowBytes, size_t sums,
        size_t* stride, unsigned char** row, uint32_t** sum);
    void* context;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Warnings ("extraneous bytes" and the like, common in camera files) are not failures; stay quiet.
void JpegEmitMessage(j_common_ptr, int) { }
void JpegOutputMessage(j_common_ptr) { }

// Counts the work of each scan as libjpeg starts it, and stops a file whose scans exceed the
// budget before their work is done. (Files that can be read twice are measured beforehand by
// ScanWork; this also covers streams that cannot.)
struct JpegProgress {
    jpeg_progress_mgr pub;
    int scan;
    uint64_t blocks;
};

void JpegProgressMonitor(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (cinfo->input_scan_number == progress->scan)
        return;
    progress->scan = cinfo->input_scan_number;
    for (int i = 0; i < cinfo->comps_in_scan; ++i)
        progress->blocks
            += uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) * cinfo->cur_comp_info[i]->height_in_blocks;
    if (progress->scan > kMaxScans || progress->blocks > kMaxScanBlocks)
        cinfo->err->error_exit(common);
}

// Walks a JPEG's markers (from after its SOI) as its bytes come in and adds up the blocks that
// its scans cover, so that a file with too much scan work is refused before any of it is done.
// Lenient as libjpeg is: bytes that belong to no marker are skipped, a damaged file is left
// for libjpeg to refuse.
class ScanWork {
public:
    void Feed(const unsigned char* p, size_t n);
    // True once the outcome is known: the end of the image, a single-scan file, or too much work.
    bool Done() const { return m_state == State::Done; }
    bool TooMuch() const { return m_scans > kMaxScans || m_blocks > kMaxScanBlocks; }

private:
    enum class State { Seek, Code, Length1, Length2, Body, Done };
    struct Component {
        int id;
        uint64_t blocks;
    };
    static bool IsFrame(unsigned char m)
    {
        return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    }
    void EndOfSegment();

    State m_state = State::Seek;
    unsigned char m_marker = 0;
    size_t m_left = 0; // bytes of the segment still to come
    std::vector<unsigned char> m_body; // of the frame and scan headers
    std::vector<Component> m_components;
    bool m_progressive = false;
    int m_scans = 0;
    uint64_t m_blocks = 0;
};

void ScanWork::Feed(const unsigned char* p, size_t n)
{
    const unsigned char* const end = p + n;
    while (p < end && m_state != State::Done) {
        switch (m_state) {
        case State::Seek: {
            // Between segments and through entropy-coded data: on to the next 0xFF.
            const auto* ff = static_cast<const unsigned char*>(std::memchr(p, 0xFF, size_t(end - p)));
            if (!ff)
                return;
            p = ff + 1;
            m_state = State::Code;
            break;
        }
        case State::Code: {
            const unsigned char code = *p++;
            if (code == 0xD9)
                m_state = State::Done;
            else if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8))
                m_state = State::Seek; // a stuffed 0xFF, TEM, a restart marker or SOI: no segment
            else if (code != 0xFF) { // 0xFF: fill byte before a marker
                m_marker = code;
                m_state = State::Length1;
            }
            break;
        }
        case State::Length1:
            m_left = size_t(*p++) << 8;
            m_state = State::Length2;
            break;
        case State::Length2:
            m_left |= *p++;
            m_left = m_left >= 2 ? m_left - 2 : 0;
            m_body.clear();
            m_state = State::Body;
            if (m_left == 0)
                EndOfSegment();
            break;
        case State::Body: {
            const size_t take = std::min(m_left, size_t(end - p));
            if (IsFrame(m_marker) || m_marker == 0xDA)
                m_body.insert(m_body.end(), p, p + take);
            p += take;
            m_left -= take;
            if (m_left == 0)
                EndOfSegment();
            break;
        }
        case State::Done:
            break;
        }
    }
}

void ScanWork::EndOfSegment()
{
    m_state = State::Seek;
    const std::vector<unsigned char>& b = m_body;
    if (IsFrame(m_marker) && b.size() >= 6 && b.size() >= 6 + 3 * size_t(b[5])) {
        // Blocks per component as libjpeg lays them out: whole MCUs, each h x v blocks of it.
        const uint64_t height = unsigned(b[1]) << 8 | b[2], width = unsigned(b[3]) << 8 | b[4];
        int hMax = 1, vMax = 1;
        for (size_t i = 0; i < b[5]; ++i) {
            hMax = std::max(hMax, b[7 + 3 * i] >> 4);
            vMax = std::max(vMax, b[7 + 3 * i] & 15);
        }
        const uint64_t mcuColumns = (width + 8 * hMax - 1) / (8 * hMax);
        const uint64_t mcuRows = (height + 8 * vMax - 1) / (8 * vMax);
        m_components.clear();
        for (size_t i = 0; i < b[5]; ++i)
            m_components.push_back(
                { b[6 + 3 * i], mcuColumns * (b[7 + 3 * i] >> 4) * mcuRows * (b[7 + 3 * i] & 15) });
        m_progressive = m_marker == 0xC2 || m_marker == 0xC6 || m_marker == 0xCA || m_marker == 0xCE;
    } else if (m_marker == 0xDA && !b.empty() && b.size() >= 1 + 2 * size_t(b[0])) {
        for (size_t i = 0; i < b[0]; ++i)
            for (const Component& c : m_components)
                if (c.id == b[1 + 2 * i]) {
                    m_blocks += c.blocks;
                    break;
                }
        ++m_scans;
        // A sequential file whose first scan holds every component has no further scans.
        const bool singleScan = !m_progressive && m_scans == 1 && b[0] == m_components.size();
        if (singleScan || TooMuch())
            m_state = State::Done;
    }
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

// Adds one decoded 16-bit row into the block sums (5, 6 and 5 bits): `factor` columns per
// output pixel. The rows are libjpeg's own 16-bit ones, so that a reduced picture averages the
// very pixels a full one holds.
void SumRow(const uint16_t* row, uint32_t* sums, JDIMENSION width, int factor)
{
    for (JDIMENSION x = 0, ox = 0; x < width; ++ox) {
        const JDIMENSION end = std::min<JDIMENSION>(width, x + JDIMENSION(factor));
        uint32_t r = 0, g = 0, b = 0;
        for (; x < end; ++x) {
            const uint16_t p = row[x];
            r += p >> 11, g += (p >> 5) & 63, b += p & 31;
        }
        sums[3 * ox] += r, sums[3 * ox + 1] += g, sums[3 * ox + 2] += b;
    }
}

// Writes the averages of a band of `rows` decoded rows as one 16-bit row (rounded) and clears
// the sums.
void EmitRow(uint32_t* sums, uint16_t* out, JDIMENSION width, int factor, int outWidth, uint32_t rows)
{
    for (int ox = 0; ox < outWidth; ++ox) {
        const uint32_t columns
            = std::min<uint32_t>(uint32_t(factor), uint32_t(width) - uint32_t(ox) * uint32_t(factor));
        const uint32_t n = rows * columns;
        uint32_t* s = sums + 3 * ox;
        const uint32_t r = (s[0] + n / 2) / n, g = (s[1] + n / 2) / n, b = (s[2] + n / 2) / n;
        out[ox] = uint16_t((r << 11) | (g << 5) | b);
        s[0] = s[1] = s[2] = 0;
    }
}

// The DCT scale (in eighths) for a picture that must cover `needW` x `needH` pixels: the
// smallest whose output does, then smaller while the output exceeds the size limit. 0 when even
// 1/8 exceeds it.
int ChooseScale(j_decompress_ptr cinfo, int needW, int needH)
{
    int num = 8;
    for (int n = 1; n <= 8; ++n) {
        cinfo->scale_num = unsigned(n);
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
        if (int(cinfo->output_width) >= needW && int(cinfo->output_height) >= needH) {
            num = n;
            break;
        }
    }
    for (; num >= 1; --num) {
        cinfo->scale_num = unsigned(num);
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width <= JDIMENSION(PreviewDecoder::kMaxSide)
            && cinfo->output_height <= JDIMENSION(PreviewDecoder::kMaxSide))
            return num;
    }
    return 0;
}

// The whole libjpeg run. Only plain C data lives in this frame, because libjpeg's errors
// longjmp back into it.
bool RunJpeg(JpegSource* src, const JpegTarget* target)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegProgress progress;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegOutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxJpegMemory;
    progress.pub.progress_monitor = JpegProgressMonitor;
    progress.scan = 0;
    progress.blocks = 0;
    cinfo.progress = &progress.pub;
    cinfo.src = &src->pub;
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFill;
    src->pub.skip_input_data = JpegSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;

    bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && !src->ranOut && cinfo.image_width > 0
        && cinfo.image_height > 0;
    int needW = 0, needH = 0;
    if (ok) {
        target->need(target->context, int(cinfo.image_width), int(cinfo.image_height), &needW, &needH);
        ok = ChooseScale(&cinfo, needW, needH) > 0;
    }
    if (ok) {
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        // Rows beyond what the box needs are averaged in whole blocks of factor x factor pixels,
        // leaving at least twice the pixels needed: the box's own averaging then works over
        // areas of two pixels or more, and the preview looks as one from the full picture does.
        const int factor = std::max(1,
            std::min(int(cinfo.output_width) / std::max(1, 2 * needW),
                int(cinfo.output_height) / std::max(1, 2 * needH)));
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB565;
        jpeg_start_decompress(&cinfo);
        const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
        const int outW = int((width + JDIMENSION(factor) - 1) / JDIMENSION(factor));
        const int outH = int((height + JDIMENSION(factor) - 1) / JDIMENSION(factor));
        size_t stride = 0;
        unsigned char* row = nullptr;
        uint32_t* sums = nullptr;
        const bool needRow = cmyk || factor > 1;
        unsigned char* pixels = target->allocate(target->context, outW, outH,
            needRow ? size_t(width) * (cmyk ? 4 : 2) : 0, factor > 1 ? size_t(outW) * 3 : 0, &stride,
            needRow ? &row : nullptr, factor > 1 ? &sums : nullptr);
        ok = pixels != nullptr && (!needRow || row != nullptr) && (factor == 1 || sums != nullptr);
        while (ok && cinfo.output_scanline < height && !src->ranOut) {
            const JDIMENSION y = cinfo.output_scanline;
            if (factor > 1) {
                JSAMPROW one = row;
                if (jpeg_read_scanlines(&cinfo, &one, 1) != 1)
                    continue;
                auto* row565 = reinterpret_cast<uint16_t*>(row);
                if (cmyk)
                    CmykRowTo565(row, row565, width); // in place: each pixel moves to a lower address
                SumRow(row565, sums, width, factor);
                const JDIMENSION band = y / JDIMENSION(factor);
                if ((y + 1) % JDIMENSION(factor) == 0 || y + 1 == height)
                    EmitRow(sums, reinterpret_cast<uint16_t*>(pixels + band * stride), width, factor, outW,
                        y + 1 - band * JDIMENSION(factor));
            } else if (cmyk) {
                JSAMPROW one = row;
                if (jpeg_read_scanlines(&cinfo, &one, 1) == 1)
                    CmykRowTo565(row, reinterpret_cast<uint16_t*>(pixels + y * stride), width);
            } else {
                JSAMPROW rows[kJpegRowBatch];
                const JDIMENSION batch = std::min<JDIMENSION>(kJpegRowBatch, height - y);
                for (JDIMENSION i = 0; i < batch; ++i)
                    rows[i] = pixels + (y + i) * stride;
                jpeg_read_scanlines(&cinfo, rows, batch);
            }
        }
        // Rows decoded from the stand-in end marker are grey filler: a cut-off file is refused.
        ok = ok && cinfo.output_scanline == height && !src->ranOut;
    }
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

struct JpegPicture {
    QImage image;
    QSize box;
    qreal ratio = 1;
    QSize photo;
    std::vector<unsigned char> row;
    std::vector<uint32_t> sums;
};

void NeedPicture(void* context, int photoWidth, int photoHeight, int* width, int* height)
{
    auto* target = static_cast<JpegPicture*>(context);
    target->photo = QSize(photoWidth, photoHeight);
    const QSize need = PreviewPixels(target->box, target->ratio, photoWidth, photoHeight);
    *width = need.width();
    *height = need.height();
}

unsigned char* AllocatePicture(void* context, int width, int height, size_t rowBytes, size_t sums,
    size_t* stride, unsigned char** row, uint32_t** sum)
{
    auto* target = static_cast<JpegPicture*>(context);
    try {
        target->image = QImage(width, height, QImage::Format_RGB16);
        if (target->image.isNull())
            return nullptr;
        if (row) {
            target->row.resize(rowBytes);
            *row = target->row.data();
        }
        if (sum) {
            target->sums.assign(sums, 0);
            *sum = target->sums.data();
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    *stride = size_t(target->image.bytesPerLine());
    return target->image.bits();
}

// The Qt image format of a PNG, GIF or BMP file, from its first bytes; null for anything else.
const char* OtherPictureFormat(const unsigned char* head, int32_t size)
{
    const auto starts = [&](const char* signature, int32_t length) {
        return size >= length && std::memcmp(head, signature, size_t(length)) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "gif";
    if (starts("BM", 2))
        return "bmp";
    return nullptr;
}

} // namespace

bool PreviewDecoder::LoadFile(const QString& path)
{
    // Never waits on a FIFO named like a photo, and reads nothing but a regular file.
    OpenedFile opened = OpenRegularFile(QFile::encodeName(path).toStdString());
    QFile file;
    if (!opened || !file.open(opened.Fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        Clear();
        return false;
    }
    opened.Fd.release(); // the QFile owns it now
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

    // The first bytes tell the format: a JPEG (FF D8), else PNG, GIF or BMP by their signatures.
    // Nothing else is offered to any decoder.
    unsigned char head[8] = {};
    int32_t headSize = 0;
    auto readHead = [&](int32_t want) {
        while (headSize < want) {
            const int32_t n = FeedData(head + headSize, want - headSize);
            if (n == 0)
                break;
            headSize += n;
        }
    };
    if (ok) {
        readHead(2);
        if (headSize == 2 && head[0] == 0xFF && head[1] == 0xD8) {
            ok = DecodeJpeg(head, headSize);
        } else {
            readHead(8);
            const char* format = OtherPictureFormat(head, headSize);
            ok = format && DecodeWithQt(head, headSize, format);
        }
    }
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
    // A file that can be read twice is first walked for its scans, so that one with too much
    // scan work is refused before libjpeg starts on it.
    if (!m_source->isSequential()) {
        const qint64 start = m_source->pos();
        const int32_t remaining = m_remaining;
        ScanWork work;
        for (int32_t n; !work.Done() && (n = FeedData(m_buffer.data(), int32_t(m_buffer.size()))) > 0;)
            work.Feed(m_buffer.data(), size_t(n));
        if (work.TooMuch() || !m_source->seek(start))
            return false;
        m_remaining = remaining;
    }
    JpegPicture picture;
    picture.box = m_box;
    picture.ratio = m_ratio;
    JpegSource src {};
    src.decoder = this;
    src.buffer = m_buffer.data();
    src.bufferSize = int32_t(m_buffer.size());
    src.head = head;
    src.headSize = headSize;
    const JpegTarget target { NeedPicture, AllocatePicture, &picture };
    if (!RunJpeg(&src, &target))
        return false;
    m_picture = std::move(picture.image);
    m_photoSize = picture.photo;
    return true;
}

bool PreviewDecoder::DecodeWithQt(const unsigned char* head, int32_t headSize, const char* format)
{
    if (m_loadCount > kMaxWholeFile)
        return false;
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
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false); // that format's reader only, never a guess
    // A picture at the size limit, 32 bits a pixel, must still fit.
    reader.setAllocationLimit(PreviewDecoder::kMaxSide * PreviewDecoder::kMaxSide * 4 / (1024 * 1024));
    const QSize declared = reader.size(); // from the header, when the format tells it up front
    if (declared.width() > kMaxSide || declared.height() > kMaxSide)
        return false;
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return false;
    const QSize photo = image.size();
    const QSize need = PreviewPixels(m_box, m_ratio, photo.width(), photo.height());
    if (image.hasAlphaChannel()) {
        // Transparent parts show white rather than whatever colour hides under them.
        QImage flat(image.size(), need == photo ? QImage::Format_RGB16 : QImage::Format_RGB32);
        if (flat.isNull())
            return false;
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = std::move(flat);
    }
    if (need != photo)
        image = image.scaled(need, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_picture = image.convertToFormat(QImage::Format_RGB16);
    if (m_picture.isNull())
        return false;
    m_photoSize = photo;
    return true;
}

void PreviewDecoder::SetBox(QSize box, qreal devicePixelRatio)
{
    m_box = box;
    m_ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
}

QSize PreviewPixels(QSize box, qreal ratio, int picW, int picH)
{
    if (box.isEmpty() || picW <= 0 || picH <= 0)
        return QSize(std::max(picW, 0), std::max(picH, 0));
    const QRect fit = FitPreview(box.width(), box.height(), picW, picH);
    const int w = int(std::ceil(fit.width() * ratio - 1e-9)), h = int(std::ceil(fit.height() * ratio - 1e-9));
    return QSize(std::clamp(w, 1, picW), std::clamp(h, 1, picH));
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
