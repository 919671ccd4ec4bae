// Placeholder so that the tree builds; replaced by the real box.
#include "screens/PreviewBox.h"

#include "media/PreviewDecoder.h"

#include <QPainter>

PreviewBox::PreviewBox(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
}

void PreviewBox::Bind(PreviewDecoder* decoder, std::string* currentPhoto)
{
    m_decoder = decoder;
    m_currentPhoto = currentPhoto;
}

void PreviewBox::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    if (m_decoder && m_currentPhoto && !m_currentPhoto->empty() && !m_decoder->Picture().isNull()) {
        const QImage& pic = m_decoder->Picture();
        p.drawImage(FitPreview(width(), height(), pic.width(), pic.height()), pic);
    }
    QFrame::paintEvent(e);
}
