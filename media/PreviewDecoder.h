#pragma once
// PreviewDecoder: turns a photo file into an in-memory 16-bit picture at full size.
// JPEG through libjpeg-turbo fed by FeedData; GIF, BMP and PNG (recognised by their signatures)
// through Qt's reader for that one format. Nothing else is decoded.
//
// The bytes of a load are pulled through FeedData from one read buffer. That buffer is
// allocated by the first load that has data, with that load's byte count, and keeps its size
// for the decoder's life: a later, larger file is handed over in pieces of that size.
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

class PreviewDecoder {
public:
    // Largest picture accepted, per side; larger ones are refused from their header, before
    // any pixel memory is allocated.
    static constexpr int kMaxSide = 8192;

    // Opens `path`, runs LoadStream(file, -1), closes it. True when a picture was produced;
    // on failure (missing, unreadable, empty, damaged, too large, not a regular file) the
    // picture is cleared. The open never waits (a FIFO named like a photo is refused).
    bool LoadFile(const QString& path);
    // Decodes `count` bytes from the stream's position (negative = to its end). True when a
    // picture was produced; otherwise the picture is cleared. The stream is only borrowed; a
    // JPEG in a stream that can seek is read twice (its scans are counted first).
    bool LoadStream(QIODevice& stream, int32_t count);
    // The read callback: places up to `max` bytes of the current load into `buffer` and returns
    // how many (0 = no more data, also outside a load).
    int32_t FeedData(unsigned char* buffer, int32_t max);
    // The decoded picture (QImage::Format_RGB16); null when there is none.
    const QImage& Picture() const { return m_picture; }
    void Clear() { m_picture = QImage(); }
    // Size of the read buffer in bytes; 0 until the first load that had data.
    size_t ReadBufferSize() const { return m_buffer.size(); }

private:
    bool DecodeJpeg(const unsigned char* head, int32_t headSize);
    bool DecodeWithQt(const unsigned char* head, int32_t headSize, const char* format);

    QImage m_picture;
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
