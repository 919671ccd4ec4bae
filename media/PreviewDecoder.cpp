// Placeholder so that the tree builds; replaced by the decoder.
#include "media/PreviewDecoder.h"

#include <QFile>

bool PreviewDecoder::LoadFile(const QString& path)
{
    QImage img(path);
    m_picture = img.isNull() ? QImage() : img.convertToFormat(QImage::Format_RGB16);
    return !m_picture.isNull();
}
bool PreviewDecoder::LoadStream(QIODevice&, int32_t)
{
    m_picture = QImage();
    return false;
}
QRect FitPreview(int boxW, int boxH, int picW, int picH)
{
    if (picW <= boxW && picH <= boxH)
        return QRect((boxW - picW) / 2, (boxH - picH) / 2, picW, picH);
    return QRect(0, 0, boxW, boxH);
}
