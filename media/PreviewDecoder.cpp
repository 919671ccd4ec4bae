// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <memory>
#include <new>

#include <sys/mman.h>

#include <jpeglib.h>

namespace {

// The read buffer follows the first load's size, but never grows past this: files are streamed
// through it, and nothing of a load's size stays once the load is over.
constexpr int32_t kMaxReadBuffer = 64 << 10;
// PNG, GIF and BMP files are read whole before they are decoded; larger ones are refused from
// their size, before anything is read.
constexpr int32_t kMaxWholeFile = 64 << 20;
// Progressive JPEGs may carry any number of scans; real ones have about ten.
constexpr int kMaxScans = 500;
// The work of a JPEG with several scans when libjpeg decodes them all: each scan visits every
// block of its components, so the work is the sum over the scans of the blocks each one covers.
// An ordinary progressive photo whose coefficients fit the budget below needs about 2 million;
// a file that repeats refinement scans over a large picture needs hundreds of millions from a
// few kilobytes. A progressive file over either budget is shown from its DC scans instead.
constexpr uint64_t kMaxScanBlocks = uint64_t(3) << 20;
// A progressive (or other multi-scan) picture keeps every DCT coefficient of its components in
// libjpeg while its scans arrive: 128 bytes a block.
constexpr uint64_t kMaxCoefficientMemory = uint64_t(40) << 20;
// libjpeg's own memory: those coefficients and some working space. The decoded picture itself
// is not counted here.
constexpr long kMaxJpegMemory = long(kMaxCoefficientMemory) + (16L << 20);
// The DC coefficients of a picture shown at 1/8 from its DC scans, 2 bytes a block: about a
// gigapixel.
constexpr uint64_t kMaxDcMemory = uint64_t(48) << 20;
// The start of a file that cannot seek is kept while its header is read, so that libjpeg can be
// handed it again; a longer start (segments of many megabytes) is refused.
constexpr size_t kMaxKeptHeader = size_t(4) << 20;
constexpr int kJpegRowBatch = 8;

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Feeds libjpeg: first the bytes already read (the header walked before, or just the start of
// image when the file is read again), then FeedData.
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
// CountScanWork; this also covers streams that cannot.)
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

// The bytes of a JPEG as its markers are walked: first the bytes already read to recognise the
// format, then the load's own through FeedData and the read buffer. Until `Keep(false)`, every
// byte pulled from the stream is also kept (up to a limit), so that libjpeg can be handed the
// same start again when the stream cannot seek.
class JpegBytes {
public:
    JpegBytes(PreviewDecoder* decoder, unsigned char* buffer, int32_t size, const unsigned char* head,
        int32_t headSize)
        : m_decoder(decoder)
        , m_buffer(buffer)
        , m_size(size)
        , m_at(head)
        , m_end(head + headSize)
        , m_kept(head, head + headSize)
    {
    }
    int Get() { return m_at < m_end || Fill() ? *m_at++ : -1; }
    // Skips `n` bytes; false when the data ends first.
    bool Skip(size_t n)
    {
        while (n > size_t(m_end - m_at)) {
            n -= size_t(m_end - m_at);
            m_at = m_end;
            if (!Fill())
                return false;
        }
        m_at += n;
        return true;
    }
    // Moves to the next 0xFF byte, which is left unread; false when the data ends first.
    bool SkipToFF()
    {
        for (;;) {
            if (const void* ff = std::memchr(m_at, 0xFF, size_t(m_end - m_at))) {
                m_at = static_cast<const unsigned char*>(ff);
                return true;
            }
            m_at = m_end;
            if (!Fill())
                return false;
        }
    }
    // The bytes pulled so far, when all of them were kept.
    const std::vector<unsigned char>* Kept() const { return m_keptAll ? &m_kept : nullptr; }
    void Keep(bool keep)
    {
        m_keep = keep;
        if (!keep)
            std::vector<unsigned char>().swap(m_kept);
    }

private:
    bool Fill()
    {
        const int32_t n = m_decoder->FeedData(m_buffer, m_size);
        if (n <= 0)
            return false;
        m_at = m_buffer;
        m_end = m_buffer + n;
        if (m_keep && m_keptAll) {
            if (m_kept.size() + size_t(n) > kMaxKeptHeader) {
                m_keptAll = false;
                std::vector<unsigned char>().swap(m_kept);
            } else {
                m_kept.insert(m_kept.end(), m_at, m_end);
            }
        }
        return true;
    }

    PreviewDecoder* m_decoder;
    unsigned char* m_buffer;
    int32_t m_size;
    const unsigned char* m_at;
    const unsigned char* m_end;
    std::vector<unsigned char> m_kept;
    bool m_keep = true;
    bool m_keptAll = true;
};

// A Huffman table for DC differences: codes up to 9 bits by one look-up, longer ones by length.
struct DcTable {
    bool defined = false;
    uint16_t fast[1 << 9] = {}; // (length << 8) | value; 0: the code is longer
    int32_t maxCode[18] = {}; // largest code of each length, -1 for none
    int32_t offset[18] = {}; // value index minus the first code of each length
    unsigned char values[256] = {};
};

// One component of the frame, and the DC coefficients of its blocks as they arrive (each
// without its `al` low bits, which later scans may still send).
struct FrameComponent {
    int id = 0, h = 1, v = 1, quantTable = 0;
    uint64_t ownWide = 0, ownHigh = 0; // its blocks, as a scan of it alone covers them
    uint64_t wide = 0, high = 0; // whole MCUs, as an interleaved scan covers them
    int quant = 0; // its DC quantiser, taken when its first DC scan starts
    int al = -1; // bits of the DC still to come; -1: no DC yet
    int16_t* dc = nullptr; // wide x high, row by row
};

// What the markers up to a scan tell.
struct JpegFrame {
    unsigned char sof = 0; // 0 until the frame header
    uint64_t width = 0, height = 0;
    int hMax = 1, vMax = 1;
    uint64_t mcusWide = 0, mcusHigh = 0;
    std::vector<FrameComponent> components;
    bool jfif = false, adobe = false;
    int adobeTransform = -1;
    unsigned restartInterval = 0;
    int quant[4] = {}; // each table's DC entry
    DcTable dcTables[4];
    // The scan header last read.
    int scanComponents[4] = {}, scanTables[4] = {}, scanCount = 0;
    int ss = 0, se = 0, ah = 0, al = 0;
    int scans = 0;
    uint64_t scanBlocks = 0; // the work of every scan header read so far

    bool Progressive() const { return sof == 0xC2; }
    bool ArithmeticOrOther() const { return sof != 0xC0 && sof != 0xC1 && sof != 0xC2; }
    // Blocks a scan of these components covers.
    uint64_t ScanBlocks() const
    {
        uint64_t blocks = 0;
        for (int i = 0; i < scanCount; ++i) {
            const FrameComponent& c = components[size_t(scanComponents[i])];
            blocks += scanCount == 1 ? c.ownWide * c.ownHigh : c.wide * c.high;
        }
        return blocks;
    }
    // Coefficient memory libjpeg keeps for a picture whose scans it must gather.
    uint64_t CoefficientBytes() const
    {
        uint64_t blocks = 0;
        for (const FrameComponent& c : components)
            blocks += c.wide * c.high;
        return blocks * 64 * sizeof(JCOEF);
    }
    bool TooMuchWork() const { return scans > kMaxScans || scanBlocks > kMaxScanBlocks; }
};

// False for counts that cannot make a code (more codes of a length than it has room for).
bool BuildDcTable(DcTable& table, const unsigned char* counts, const unsigned char* values, int total)
{
    table = DcTable();
    std::memcpy(table.values, values, size_t(total));
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        table.offset[length] = index - code;
        if (code + counts[length - 1] > int32_t(1) << length)
            return false;
        for (int i = 0; i < counts[length - 1]; ++i, ++index, ++code)
            if (length <= 9)
                for (int fill = 0; fill < 1 << (9 - length); ++fill)
                    table.fast[(code << (9 - length)) | fill] = uint16_t(length << 8 | values[index]);
        table.maxCode[length] = counts[length - 1] ? code - 1 : -1;
        code <<= 1;
    }
    table.maxCode[17] = std::numeric_limits<int32_t>::max();
    table.defined = true;
    return true;
}

// Between segments and through entropy-coded data: on to the next marker that opens a segment
// (a stuffed 0xFF, TEM, a restart marker or SOI opens none). -1 at the end of the data.
int NextSegmentMarker(JpegBytes& in)
{
    for (;;) {
        if (!in.SkipToFF())
            return -1;
        in.Get();
        int code = in.Get();
        while (code == 0xFF)
            code = in.Get();
        if (code < 0)
            return -1;
        if (!(code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)))
            return code;
    }
}

// DHT: the DC tables (the AC ones are only checked).
bool ReadHuffmanTables(JpegFrame& frame, const unsigned char* b, size_t length)
{
    for (size_t at = 0; at + 17 <= length;) {
        const int kind = b[at] >> 4, id = b[at] & 15;
        int total = 0;
        for (int i = 0; i < 16; ++i)
            total += b[at + 1 + size_t(i)];
        if (total > 256 || at + 17 + size_t(total) > length || id > 3)
            return false;
        if (kind == 0 && !BuildDcTable(frame.dcTables[id], b + at + 1, b + at + 17, total))
            return false;
        at += 17 + size_t(total);
    }
    return true;
}

// DQT: each table's DC entry.
bool ReadQuantTables(JpegFrame& frame, const unsigned char* b, size_t length)
{
    for (size_t at = 0; at < length;) {
        const bool wide = b[at] >> 4 != 0;
        const int id = b[at] & 15;
        const size_t size = 1 + 64 * (wide ? 2 : 1);
        if (id > 3 || at + size > length)
            return false;
        frame.quant[id] = wide ? b[at + 1] << 8 | b[at + 2] : b[at + 1];
        at += size;
    }
    return true;
}

// SOS: the scan's components, tables and spectral selection.
bool ReadScanHeader(JpegFrame& frame, const unsigned char* b, size_t length)
{
    if (!frame.sof || length < 1 || b[0] < 1 || b[0] > 4 || length < 4 + 2 * size_t(b[0]))
        return false;
    frame.scanCount = b[0];
    for (int i = 0; i < frame.scanCount; ++i) {
        int found = -1;
        for (size_t c = 0; c < frame.components.size(); ++c)
            if (frame.components[c].id == b[1 + 2 * i])
                found = int(c);
        if (found < 0)
            return false;
        frame.scanComponents[i] = found;
        frame.scanTables[i] = b[2 + 2 * i] >> 4;
        if (frame.scanTables[i] > 3)
            return false;
    }
    const size_t at = 1 + 2 * size_t(frame.scanCount);
    frame.ss = b[at], frame.se = b[at + 1], frame.ah = b[at + 2] >> 4, frame.al = b[at + 2] & 15;
    ++frame.scans;
    frame.scanBlocks += frame.ScanBlocks();
    return true;
}

// SOFn: the frame's size and components, and their blocks as libjpeg lays them out.
bool ReadFrameHeader(JpegFrame& frame, int code, const unsigned char* b, size_t length)
{
    if (frame.sof || length < 6 || b[5] < 1 || b[5] > 4 || length < 6 + 3 * size_t(b[5]))
        return false;
    frame.sof = static_cast<unsigned char>(code);
    frame.height = unsigned(b[1] << 8 | b[2]);
    frame.width = unsigned(b[3] << 8 | b[4]);
    for (int i = 0; i < b[5]; ++i) {
        FrameComponent c;
        c.id = b[6 + 3 * i];
        c.h = b[7 + 3 * i] >> 4, c.v = b[7 + 3 * i] & 15;
        c.quantTable = b[8 + 3 * i] & 3;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            return false;
        frame.hMax = std::max(frame.hMax, c.h), frame.vMax = std::max(frame.vMax, c.v);
        frame.components.push_back(c);
    }
    if (frame.width == 0 || frame.height == 0)
        return false;
    frame.mcusWide = (frame.width + 8 * uint64_t(frame.hMax) - 1) / (8 * uint64_t(frame.hMax));
    frame.mcusHigh = (frame.height + 8 * uint64_t(frame.vMax) - 1) / (8 * uint64_t(frame.vMax));
    for (FrameComponent& c : frame.components) {
        c.wide = frame.mcusWide * uint64_t(c.h), c.high = frame.mcusHigh * uint64_t(c.v);
        const uint64_t w = (frame.width * uint64_t(c.h) + uint64_t(frame.hMax) - 1) / uint64_t(frame.hMax);
        const uint64_t h = (frame.height * uint64_t(c.v) + uint64_t(frame.vMax) - 1) / uint64_t(frame.vMax);
        c.ownWide = (w + 7) / 8, c.ownHigh = (h + 7) / 8;
    }
    return true;
}

// Reads the segments from the current position to the next scan header. `marker` is the one
// already met (or -1 to look for it). False at the end of the image, the end of the data or a
// header that cannot be right; the frame then tells how far the walk came. The walk goes on
// through entropy-coded data, as the decoder streams it, so it is its own and not the EXIF
// layer's walk over the heads before the first scan.
bool ReadToScan(JpegBytes& in, JpegFrame& frame, int marker)
{
    for (;;) {
        if (marker < 0)
            marker = NextSegmentMarker(in);
        if (marker < 0 || marker == 0xD9)
            return false;
        const int hi = in.Get(), lo = in.Get();
        if (hi < 0 || lo < 0 || (hi << 8 | lo) < 2)
            return false;
        const size_t length = size_t(hi << 8 | lo) - 2;
        const int code = marker;
        marker = -1;
        const bool wanted = (code >= 0xC0 && code <= 0xCF && code != 0xC8 && code != 0xCC) || code == 0xDA
            || code == 0xDB || code == 0xDD || code == 0xE0 || code == 0xEE;
        if (!wanted) {
            if (!in.Skip(length))
                return false;
            continue;
        }
        unsigned char body[2048];
        std::vector<unsigned char> large;
        unsigned char* b = body;
        if (length > sizeof body) {
            large.resize(length);
            b = large.data();
        }
        for (size_t i = 0; i < length; ++i) {
            const int c = in.Get();
            if (c < 0)
                return false;
            b[i] = static_cast<unsigned char>(c);
        }
        bool ok = true;
        if (code == 0xC4) {
            ok = ReadHuffmanTables(frame, b, length);
        } else if (code == 0xDB) {
            ok = ReadQuantTables(frame, b, length);
        } else if (code == 0xDD) {
            ok = length >= 2;
            if (ok)
                frame.restartInterval = unsigned(b[0] << 8 | b[1]);
        } else if (code == 0xE0) {
            frame.jfif = frame.jfif || (length >= 5 && std::memcmp(b, "JFIF\0", 5) == 0);
        } else if (code == 0xEE) {
            if (length >= 12 && std::memcmp(b, "Adobe", 5) == 0) {
                frame.adobe = true;
                frame.adobeTransform = b[11];
            }
        } else if (code == 0xDA) {
            return ReadScanHeader(frame, b, length);
        } else {
            ok = ReadFrameHeader(frame, code, b, length);
        }
        if (!ok)
            return false;
    }
}

// Walks the rest of the file adding up the work of its scans; stops early once it is too much.
void CountScanWork(JpegBytes& in, JpegFrame& frame)
{
    while (!frame.TooMuchWork() && ReadToScan(in, frame, -1)) { }
}

// Entropy-coded bits of one scan. At a marker the bits run on as zeros and the marker is kept
// for the walk that follows; `Short` tells that the scan has used such made-up bits, which a
// whole scan never needs.
class ScanBits {
public:
    explicit ScanBits(JpegBytes& in)
        : m_in(in)
    {
    }
    int Marker() const { return m_marker; }
    bool Short() const { return m_padded > m_count; }
    int Decode(const DcTable& table)
    {
        if (m_count < 16)
            Fill();
        const uint32_t peek = uint32_t(m_bits >> 48);
        if (const uint16_t fast = table.fast[peek >> 7]) {
            Drop(fast >> 8);
            return fast & 0xFF;
        }
        for (int length = 10; length <= 16; ++length) {
            const int32_t code = int32_t(peek >> (16 - length));
            if (code <= table.maxCode[length]) {
                Drop(length);
                const int32_t index = code + table.offset[length];
                return index >= 0 && index < 256 ? table.values[index] : -1;
            }
        }
        return -1;
    }
    int Bits(int n)
    {
        if (n == 0)
            return 0;
        if (m_count < n)
            Fill();
        const int v = int(m_bits >> (64 - n));
        Drop(n);
        return v;
    }
    // At a restart boundary: the rest of the byte goes, and the restart marker must come.
    bool Restart()
    {
        m_bits = 0, m_count = 0, m_padded = 0;
        if (m_marker < 0) {
            if (!m_in.SkipToFF())
                return false;
            m_in.Get();
            int code = m_in.Get();
            while (code == 0xFF)
                code = m_in.Get();
            m_marker = code;
        }
        const bool restart = m_marker >= 0xD0 && m_marker <= 0xD7;
        if (restart)
            m_marker = -1;
        return restart;
    }

private:
    void Drop(int n)
    {
        m_bits <<= n;
        m_count -= n;
    }
    void Fill()
    {
        while (m_count <= 56) {
            int byte = 0;
            if (m_marker < 0) {
                byte = m_in.Get();
                if (byte == 0xFF) {
                    int next = m_in.Get();
                    while (next == 0xFF)
                        next = m_in.Get();
                    if (next != 0) {
                        m_marker = next < 0 ? 0x100 : next; // 0x100: the data ended
                        byte = -1;
                    }
                } else if (byte < 0) {
                    m_marker = 0x100;
                }
            }
            if (byte < 0 || m_marker >= 0) {
                byte = 0;
                m_padded += 8;
            }
            m_bits |= uint64_t(byte) << (56 - m_count);
            m_count += 8;
        }
    }

    JpegBytes& m_in;
    uint64_t m_bits = 0;
    int m_count = 0;
    int m_padded = 0; // made-up bits put in (at the end of m_bits)
    int m_marker = -1; // the marker met, 0x100 for the end of the data
};

// The DC coefficients of every block, gathered from a progressive file's DC scans alone. One
// bit at least encodes each block of such a scan, so a file too small for its frame is refused
// before anything is allocated, and the work stays in proportion to the file.
class DcPlanes {
public:
    ~DcPlanes()
    {
        if (m_memory)
            munmap(m_memory, m_bytes);
    }
    bool Allocate(JpegFrame& frame, int64_t fileBytes)
    {
        uint64_t own = 0, blocks = 0;
        for (const FrameComponent& c : frame.components)
            own += c.ownWide * c.ownHigh, blocks += c.wide * c.high;
        if (own > uint64_t(fileBytes) * 8 || blocks * sizeof(int16_t) > kMaxDcMemory)
            return false;
        // Anonymous pages: untouched blocks cost nothing, and all of it goes back at the end.
        m_bytes = size_t(blocks * sizeof(int16_t));
        void* memory = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        m_memory = memory;
        auto* at = static_cast<int16_t*>(memory);
        for (FrameComponent& c : frame.components) {
            c.dc = at;
            at += c.wide * c.high;
        }
        return true;
    }

private:
    void* m_memory = nullptr;
    size_t m_bytes = 0;
};

// Decodes the DC scan whose header was just read. False when the file is damaged there.
bool DecodeDcScan(JpegFrame& frame, ScanBits& bits)
{
    const bool first = frame.ah == 0;
    int preds[4] = {};
    const bool interleaved = frame.scanCount > 1;
    const FrameComponent& lone = frame.components[size_t(frame.scanComponents[0])];
    const uint64_t mcusWide = interleaved ? frame.mcusWide : lone.ownWide;
    const uint64_t mcusHigh = interleaved ? frame.mcusHigh : lone.ownHigh;
    const unsigned interval = frame.restartInterval;
    unsigned left = interval;
    for (uint64_t my = 0; my < mcusHigh; ++my) {
        for (uint64_t mx = 0; mx < mcusWide; ++mx) {
            if (interval) {
                if (left == 0) {
                    if (!bits.Restart())
                        return false;
                    std::fill(std::begin(preds), std::end(preds), 0);
                    left = interval;
                }
                --left;
            }
            for (int i = 0; i < frame.scanCount; ++i) {
                FrameComponent& c = frame.components[size_t(frame.scanComponents[i])];
                const int bh = interleaved ? c.h : 1, bv = interleaved ? c.v : 1;
                for (int y = 0; y < bv; ++y)
                    for (int x = 0; x < bh; ++x) {
                        int16_t& dc = c.dc[(my * uint64_t(bv) + uint64_t(y)) * c.wide + mx * uint64_t(bh)
                            + uint64_t(x)];
                        if (first) {
                            const int s = bits.Decode(frame.dcTables[frame.scanTables[i]]);
                            if (s < 0 || s > 15)
                                return false;
                            int diff = bits.Bits(s);
                            if (s && diff < 1 << (s - 1))
                                diff -= (1 << s) - 1;
                            preds[i] = int16_t(preds[i] + diff); // wraps as the stored value does
                            dc = int16_t(preds[i]);
                        } else {
                            dc = int16_t(dc * 2 + bits.Bits(1));
                        }
                    }
            }
        }
        if (bits.Short())
            return false; // the data ended (or a marker came) before the blocks did
    }
    return !bits.Short();
}

// How far a component's DC may still be off once shown, in sample levels (out of 255): the
// missing low bits, taken at their middle, times the quantiser, over the eight of the 1/8 scale.
bool DcCloseEnough(const FrameComponent& c)
{
    return c.al >= 0 && int64_t(c.quant) * ((int64_t(1) << c.al) - 1) <= 32;
}

// Gathers the DC coefficients of every component from the scans, starting at the scan whose
// header was just read, and stops as soon as each is there and close enough to its final
// value (usually after the first scan): the AC scans that follow are never decoded, and the
// DC refinement scans only when they are visibly needed. False when a component's DC is
// missing or damaged.
bool GatherDc(JpegBytes& in, JpegFrame& frame)
{
    for (;;) {
        const bool dcScan = frame.ss == 0 && frame.se == 0;
        bool decode = dcScan;
        for (int i = 0; decode && i < frame.scanCount; ++i) {
            FrameComponent& c = frame.components[size_t(frame.scanComponents[i])];
            decode = frame.ah == 0 ? c.al < 0 : c.al == frame.ah && frame.al == frame.ah - 1;
            decode = decode && (frame.ah != 0 || frame.dcTables[frame.scanTables[i]].defined);
        }
        int marker = -1;
        if (decode) {
            for (int i = 0; i < frame.scanCount; ++i) {
                FrameComponent& c = frame.components[size_t(frame.scanComponents[i])];
                if (frame.ah == 0)
                    c.quant = frame.quant[c.quantTable];
            }
            ScanBits bits(in);
            if (!DecodeDcScan(frame, bits))
                return false;
            for (int i = 0; i < frame.scanCount; ++i)
                frame.components[size_t(frame.scanComponents[i])].al = frame.al;
            marker = bits.Marker() == 0x100 ? -2 : bits.Marker();
        }
        if (std::all_of(frame.components.begin(), frame.components.end(), DcCloseEnough))
            return true;
        if (marker == -2 || !ReadToScan(in, frame, marker) || frame.scans > kMaxScans)
            break;
    }
    // The end of the image: every component must have had its DC.
    return std::all_of(
        frame.components.begin(), frame.components.end(), [](const FrameComponent& c) { return c.al >= 0; });
}

// The colour layout of a frame's components, as libjpeg reads it; None for one the DC picture
// does not draw.
enum class DcColours { Grey, YCbCr, Rgb, Cmyk, Ycck, None };

DcColours ColoursOf(const JpegFrame& frame)
{
    const auto& c = frame.components;
    for (const FrameComponent& one : c)
        if (frame.hMax % one.h != 0 || frame.vMax % one.v != 0)
            return DcColours::None;
    switch (c.size()) {
    case 1:
        return DcColours::Grey;
    case 3:
        if (frame.jfif)
            return DcColours::YCbCr;
        if (frame.adobe)
            return frame.adobeTransform == 0 ? DcColours::Rgb : DcColours::YCbCr;
        if (c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B')
            return DcColours::Rgb;
        return DcColours::YCbCr;
    case 4:
        return frame.adobe && frame.adobeTransform == 2 ? DcColours::Ycck : DcColours::Cmyk;
    default:
        return DcColours::None;
    }
}

// One sample of the 1/8 picture: the block's DC as libjpeg's 1 x 1 inverse DCT gives it, the
// missing low bits taken at their middle.
inline int DcSample(const FrameComponent& c, uint64_t bx, uint64_t by)
{
    const int64_t twice
        = (int64_t(c.dc[by * c.wide + bx]) * (int64_t(2) << c.al) + ((1 << c.al) - 1)) * int64_t(c.quant);
    return std::clamp(128 + int((twice + 8) >> 4), 0, 255);
}

// Rounded to the nearest 5- or 6-bit level, as libjpeg's dithered 16-bit rows are on average.
inline uint16_t To565(int r, int g, int b)
{
    r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
    return uint16_t((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) | ((b * 31 + 127) / 255));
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

// The DCT scale (in eighths) for a width x height JPEG that must cover `need`, as ChooseScale
// picks it from the header alone.
int ScaleFor(uint64_t width, uint64_t height, QSize need)
{
    const auto scaled = [](uint64_t size, int n) { return (size * uint64_t(n) + 7) / 8; };
    int num = 8;
    for (int n = 1; n <= 8; ++n)
        if (scaled(width, n) >= uint64_t(need.width()) && scaled(height, n) >= uint64_t(need.height())) {
            num = n;
            break;
        }
    for (; num >= 1; --num)
        if (scaled(width, num) <= uint64_t(PreviewDecoder::kMaxSide)
            && scaled(height, num) <= uint64_t(PreviewDecoder::kMaxSide))
            return num;
    return 0;
}

// One row of the 1/8 picture from the DC coefficients, as 16-bit pixels. `lines` holds room for
// a row of samples per component.
void DcRow(const JpegFrame& frame, DcColours colours, uint64_t y, uint64_t width, unsigned char* lines,
    uint16_t* out)
{
    // Each component's samples of this row, every block repeated over the pixels it covers.
    for (size_t i = 0; i < frame.components.size(); ++i) {
        const FrameComponent& c = frame.components[i];
        const uint64_t row = y * uint64_t(c.v) / uint64_t(frame.vMax);
        const uint64_t step = uint64_t(frame.hMax / c.h);
        unsigned char* line = lines + i * width;
        for (uint64_t x = 0, bx = 0; x < width; ++bx) {
            const auto v = static_cast<unsigned char>(DcSample(c, bx, row));
            for (uint64_t k = 0; k < step && x < width; ++k)
                line[x++] = v;
        }
    }
    const auto sample = [&](int i, uint64_t x) { return int(lines[uint64_t(i) * width + x]); };
    // YCbCr to RGB as libjpeg does it (16-bit fixed point).
    const auto rgb = [](int luma, int cb, int cr, int& r, int& g, int& b) {
        cb -= 128, cr -= 128;
        r = luma + ((91881 * cr + 32768) >> 16);
        g = luma + ((-22554 * cb - 46802 * cr + 32768) >> 16);
        b = luma + ((116130 * cb + 32768) >> 16);
    };
    for (uint64_t x = 0; x < width; ++x) {
        int r = 0, g = 0, b = 0;
        switch (colours) {
        case DcColours::Grey:
            r = g = b = sample(0, x);
            break;
        case DcColours::YCbCr:
            rgb(sample(0, x), sample(1, x), sample(2, x), r, g, b);
            break;
        case DcColours::Rgb:
            r = sample(0, x), g = sample(1, x), b = sample(2, x);
            break;
        case DcColours::Cmyk:
        case DcColours::Ycck: {
            // Stored inverted (255 = no ink), as Adobe writes them; YCCK holds the inks as YCC.
            int ink[3] = { sample(0, x), sample(1, x), sample(2, x) };
            if (colours == DcColours::Ycck) {
                rgb(ink[0], ink[1], ink[2], r, g, b);
                ink[0] = 255 - std::clamp(r, 0, 255), ink[1] = 255 - std::clamp(g, 0, 255);
                ink[2] = 255 - std::clamp(b, 0, 255);
            }
            const int k = sample(3, x);
            r = ink[0] * k / 255, g = ink[1] * k / 255, b = ink[2] * k / 255;
            break;
        }
        case DcColours::None:
            break;
        }
        out[x] = To565(r, g, b);
    }
}

// Draws the 1/8 picture from the DC coefficients into `target`, averaged in blocks as the
// libjpeg path averages its rows.
bool DrawDcPicture(const JpegFrame& frame, DcColours colours, JpegPicture& target)
{
    int needW = 0, needH = 0;
    NeedPicture(&target, int(frame.width), int(frame.height), &needW, &needH);
    const uint64_t width = (frame.width + 7) / 8, height = (frame.height + 7) / 8;
    if (width > uint64_t(PreviewDecoder::kMaxSide) || height > uint64_t(PreviewDecoder::kMaxSide))
        return false;
    for (const FrameComponent& c : frame.components)
        if (c.quant <= 0)
            return false; // its quantisation table never came
    const int factor
        = std::max(1, std::min(int(width) / std::max(1, 2 * needW), int(height) / std::max(1, 2 * needH)));
    const int outW = int((width + uint64_t(factor) - 1) / uint64_t(factor));
    const int outH = int((height + uint64_t(factor) - 1) / uint64_t(factor));
    std::vector<unsigned char> lines;
    try {
        lines.resize(frame.components.size() * size_t(width));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t stride = 0;
    unsigned char* row = nullptr;
    uint32_t* sums = nullptr;
    unsigned char* pixels = AllocatePicture(&target, outW, outH, size_t(width) * 2,
        factor > 1 ? size_t(outW) * 3 : 0, &stride, &row, factor > 1 ? &sums : nullptr);
    if (!pixels || !row || (factor > 1 && !sums))
        return false;
    for (uint64_t y = 0; y < height; ++y) {
        if (factor == 1) {
            DcRow(frame, colours, y, width, lines.data(), reinterpret_cast<uint16_t*>(pixels + y * stride));
            continue;
        }
        auto* row565 = reinterpret_cast<uint16_t*>(row);
        DcRow(frame, colours, y, width, lines.data(), row565);
        SumRow(row565, sums, JDIMENSION(width), factor);
        const uint64_t band = y / uint64_t(factor);
        if ((y + 1) % uint64_t(factor) == 0 || y + 1 == height)
            EmitRow(sums, reinterpret_cast<uint16_t*>(pixels + band * stride), JDIMENSION(width), factor,
                outW, uint32_t(y + 1 - band * uint64_t(factor)));
    }
    return true;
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
    // The header is read first. A progressive photo the box shows at 1/8 or less is drawn from
    // its DC scans alone; so is one whose full decoding would take more memory or scan work than
    // its budget. Everything else goes to libjpeg, which is handed the same start again.
    const bool seekable = !m_source->isSequential();
    const qint64 start = seekable ? m_source->pos() : 0;
    const int32_t remaining = m_remaining;
    const auto rewind = [&] {
        m_remaining = remaining;
        return m_source->seek(start);
    };
    JpegPicture picture;
    picture.box = m_box;
    picture.ratio = m_ratio;
    std::vector<unsigned char> replay;
    bool fromStart = false; // libjpeg reads the file again from its start
    {
        auto in
            = std::make_unique<JpegBytes>(this, m_buffer.data(), int32_t(m_buffer.size()), head, headSize);
        auto frame = std::make_unique<JpegFrame>();
        const bool scan = ReadToScan(*in, *frame, -1);
        const DcColours colours = scan && frame->Progressive() ? ColoursOf(*frame) : DcColours::None;
        if (colours != DcColours::None) {
            const QSize need = PreviewPixels(m_box, m_ratio, int(frame->width), int(frame->height));
            const int scale = ScaleFor(frame->width, frame->height, need);
            if (scale == 0)
                return false;
            bool dcOnly = scale == 1 || frame->CoefficientBytes() > kMaxCoefficientMemory;
            if (!dcOnly && seekable) {
                in->Keep(false);
                CountScanWork(*in, *frame);
                dcOnly = frame->TooMuchWork();
                fromStart = true;
                if (dcOnly) { // read the header again
                    if (!rewind())
                        return false;
                    in = std::make_unique<JpegBytes>(
                        this, m_buffer.data(), int32_t(m_buffer.size()), head, headSize);
                    frame = std::make_unique<JpegFrame>();
                    if (!ReadToScan(*in, *frame, -1))
                        return false;
                }
            }
            if (dcOnly) {
                in->Keep(false);
                DcPlanes planes;
                if (!planes.Allocate(*frame, m_loadCount) || !GatherDc(*in, *frame)
                    || !DrawDcPicture(*frame, colours, picture))
                    return false;
                m_picture = std::move(picture.image);
                m_photoSize = picture.photo;
                return true;
            }
        }
        if (!fromStart) {
            if (const std::vector<unsigned char>* kept = in->Kept())
                replay = *kept;
            else if (!seekable)
                return false;
            else
                fromStart = true;
        }
    }
    if (fromStart && !rewind())
        return false;
    JpegSource src {};
    src.decoder = this;
    src.buffer = m_buffer.data();
    src.bufferSize = int32_t(m_buffer.size());
    src.head = fromStart ? head : replay.data();
    src.headSize = fromStart ? headSize : int32_t(replay.size());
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
