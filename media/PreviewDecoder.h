// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PreviewDecoder: turns a photo file into an in-memory 16-bit picture, as large as the box it is
// shown in can use. JPEG through libjpeg-turbo fed by FeedData, reduced while it is decoded (DCT
// scaling, then whole-block averaging of the decoded rows); a progressive JPEG shown at 1/8 or
// smaller is drawn from its DC scans alone, read by our own walk of its scans, and the rest of the
// file is never decoded. GIF, BMP and PNG (recognised by their signatures) through Qt's reader
// for that one format, scaled once after decoding. Nothing else is decoded. Without a box the
// picture is the photo's full size (a progressive JPEG too large to decode whole within its
// budgets: 1/8 of it).
//
// The bytes of a load are pulled through FeedData from one read buffer. That buffer is
// allocated by the first load that has data, with that load's byte count but at most 64 KiB,
// and keeps its size for the decoder's life: a later, larger file is handed over in pieces of
// that size. After a load only the picture stays.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

class PreviewDecoder {
public:
    // Largest decoded picture, per side. A larger JPEG is decoded at the largest DCT scale that
    // fits (1/8 at least); a larger PNG, GIF or BMP, and a JPEG still too large at 1/8, is refused
    // from its header, before any pixel memory is allocated.
    static constexpr int kMaxSide = 8192;

    // The box later loads are shown in: its outer size (border included) in device-independent
    // pixels and the screen's device pixel ratio. A load then decodes no more than it takes to
    // cover the rectangle FitPreview gives for the photo's full size, in device pixels: from a
    // much larger photo, two to four times that per side (JPEG pixels averaged in blocks as
    // they are decoded), so that the box's own averaging works as on the full picture. An empty
    // box (the default) asks for the full size.
    void SetBox(QSize box, qreal devicePixelRatio);

    // Opens `path`, runs LoadStream(file, -1), closes it. True when a picture was produced;
    // on failure (missing, unreadable, empty, damaged, too large, not a regular file) the
    // picture is cleared. The open never waits (a FIFO named like a photo is refused).
    bool LoadFile(const QString& path);
    // Decodes `count` bytes from the stream's position (negative = to its end). True when a
    // picture was produced; otherwise the picture is cleared. The stream is only borrowed; a
    // progressive JPEG that libjpeg may decode whole is read twice when the stream can seek
    // (its scans are counted first).
    bool LoadStream(QIODevice& stream, int32_t count);
    // The read callback: places up to `max` bytes of the current load into `buffer` and returns
    // how many (0 = no more data, also outside a load).
    int32_t FeedData(unsigned char* buffer, int32_t max);
    // The decoded picture (QImage::Format_RGB16); null when there is none. Its size may be
    // smaller than the photo's: it is what gets drawn, stretched to where the photo goes.
    const QImage& Picture() const { return m_picture; }
    // The photo's own width and height, which the fit rule works on; empty when there is no picture.
    QSize PhotoSize() const { return m_photoSize; }
    void Clear()
    {
        m_picture = QImage();
        m_photoSize = QSize();
    }
    // Size of the read buffer in bytes; 0 until the first load that had data.
    size_t ReadBufferSize() const { return m_buffer.size(); }

private:
    bool DecodeJpeg(const unsigned char* head, int32_t headSize);
    bool DecodeWithQt(const unsigned char* head, int32_t headSize, const char* format);

    QImage m_picture;
    QSize m_photoSize;
    QSize m_box;
    qreal m_ratio = 1;
    std::vector<unsigned char> m_buffer;
    int32_t m_loadCount = 0;
    int32_t m_remaining = 0;
    QIODevice* m_source = nullptr;
};

// The fit rule: where a w x h picture is drawn in a W x H box (outer size, border included),
// in the box's client coordinates. Smaller pictures are centred at their own size; larger
// ones are scaled down keeping the aspect ratio (rounding halves to even, integer division
// for the centring). An empty picture gives an empty rectangle.
QRect FitPreview(int boxW, int boxH, int picW, int picH);

// How many device pixels a w x h photo needs to cover its place in the box (outer size `box`,
// device pixel ratio `ratio`): the fit rectangle's size times the ratio, rounded up, never more
// than the photo. An empty box needs the whole photo.
QSize PreviewPixels(QSize box, qreal ratio, int picW, int picH);
