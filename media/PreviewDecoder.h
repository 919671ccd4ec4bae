#pragma once
// PreviewDecoder: turns a photo file into an in-memory 16-bit picture at full size.
// JPEG through libjpeg-turbo fed by FeedData; GIF, BMP and PNG through Qt's image readers.
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

class PreviewDecoder {
public:
    // Opens `path`, runs LoadStream(file, -1), closes it. True when a picture was produced;
    // on failure the picture is cleared.
    bool LoadFile(const QString& path);
    // Decodes `count` bytes from the stream's position (negative = to the end).
    bool LoadStream(QIODevice& stream, int32_t count);
    // The decoded picture (QImage::Format_RGB16); null when there is none.
    const QImage& Picture() const { return m_picture; }
    void Clear() { m_picture = QImage(); }

private:
    QImage m_picture;
    std::vector<unsigned char> m_buffer;
};

// The fit rule: where a w x h picture is drawn in a W x H box (outer size).
// Smaller pictures are centred at their own size; larger ones are scaled down keeping the
// aspect ratio (rounding halves to even, integer division for the centring).
QRect FitPreview(int boxW, int boxH, int picW, int picH);
