// Placeholder so that the tree builds; replaced by the real button.
#include "screens/ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

ImageList LoadImageList(const QString& resource, int w, int h)
{
    ImageList list;
    QPixmap strip(resource);
    for (int x = 0; x + w <= strip.width(); x += w)
        list.push_back(strip.copy(x, 0, w, h));
    return list;
}

ImageButton::ImageButton(const ImageList* images, int index, QWidget* parent)
    : QWidget(parent)
    , m_images(images)
    , m_index(index)
{
}

void ImageButton::setImageIndex(int index)
{
    if (index != m_index) {
        m_index = index;
        update();
    }
}

void ImageButton::paintEvent(QPaintEvent*)
{
    if (m_images && m_index >= 0 && m_index < m_images->size()) {
        QPainter p(this);
        p.drawPixmap(0, 0, m_images->at(m_index));
    }
}

void ImageButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_down = true;
        emit pressed();
    }
}

void ImageButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_down) {
        m_down = false;
        emit released();
        if (rect().contains(e->position().toPoint()))
            emit clicked();
    }
}
