// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/PhotoViewer.h"

#include "screens/BusyWork.h"
#include "screens/Colours.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>

namespace {
// A press that moves less than this (logical pixels) is a tap, not a drag.
constexpr qreal kTapSlop = 12.0;
// The photo is decoded up to this many times the screen's size, so that a zoomed photo keeps detail.
constexpr int kDecodeOverScreen = 3;
} // namespace

PhotoViewer::PhotoViewer(const QString& path, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PhotoViewer"));
    Paint(this, Qt::black);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_tap = new QTimer(this);
    m_tap->setSingleShot(true);
    m_tap->setInterval(QApplication::doubleClickInterval());
    connect(m_tap, &QTimer::timeout, this, &QDialog::reject);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->size() : QSize(1024, 1024);
    m_decoder.SetBox(area * kDecodeOverScreen, screen ? screen->devicePixelRatio() : 1.0);
    BusyCursor wait;
    m_decoder.LoadFile(path);
}

void PhotoViewer::Show(const QString& path, QWidget* parent)
{
    // A window of its own, not a dialog over `parent`: window managers and phone shells leave a
    // dialog at its own size, however full screen it asks to be. It still blocks every window.
    PhotoViewer viewer(path, nullptr);
    viewer.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    viewer.setWindowModality(Qt::ApplicationModal);
    if (const QScreen* screen = parent ? parent->screen() : nullptr) {
        viewer.setScreen(parent->screen());
        viewer.setGeometry(screen->geometry());
    }
    viewer.setWindowState(Qt::WindowFullScreen);
    viewer.exec();
}

QRectF PhotoViewer::PhotoRect() const
{
    const QImage& picture = m_decoder.Picture();
    if (picture.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF photo
        = m_decoder.PhotoSize().isEmpty() ? QSizeF(picture.size()) : QSizeF(m_decoder.PhotoSize());
    QSizeF fitted = photo.scaled(size(), Qt::KeepAspectRatio) * m_zoom;
    QRectF place(QPointF(), fitted);
    place.moveCenter(QRectF(rect()).center() + m_offset);
    return place;
}

void PhotoViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF place = PhotoRect();
    if (!place.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, m_decoder.Picture());
    }
}

void PhotoViewer::Keep()
{
    const QSizeF zoomed = PhotoRect().size();
    const qreal dx = std::max<qreal>(0, (zoomed.width() - width()) / 2);
    const qreal dy = std::max<qreal>(0, (zoomed.height() - height()) / 2);
    m_offset = QPointF(std::clamp(m_offset.x(), -dx, dx), std::clamp(m_offset.y(), -dy, dy));
}

void PhotoViewer::ZoomAt(QPointF at, qreal zoom)
{
    zoom = std::clamp(zoom, 1.0, kMaxZoom);
    // The point of the photo under `at` stays under it.
    const QPointF centre = QRectF(rect()).center();
    m_offset = (at - centre) - (at - centre - m_offset) * (zoom / m_zoom);
    m_zoom = zoom;
    Keep();
    update();
}

void PhotoViewer::Pan(QPointF by)
{
    m_offset += by;
    Keep();
    update();
}

void PhotoViewer::Tap(QPointF at)
{
    if (m_tap->isActive() && QLineF(at, m_tapAt).length() < 4 * kTapSlop) {
        m_tap->stop();
        ZoomAt(at, m_zoom > 1.0 ? 1.0 : kDoubleTapZoom);
        return;
    }
    m_tapAt = at;
    m_tap->start();
}

void PhotoViewer::mousePressEvent(QMouseEvent* event)
{
    m_pressAt = m_lastAt = event->position();
    m_dragged = false;
}

void PhotoViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_dragged = m_dragged || QLineF(event->position(), m_pressAt).length() > kTapSlop;
    if (m_dragged)
        Pan(event->position() - m_lastAt);
    m_lastAt = event->position();
}

void PhotoViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_dragged)
        Tap(event->position());
}

void PhotoViewer::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event); // the second press of a double click; its release is the second tap
}

void PhotoViewer::wheelEvent(QWheelEvent* event)
{
    ZoomAt(event->position(), m_zoom * std::pow(1.2, event->angleDelta().y() / 120.0));
}

bool PhotoViewer::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Fingers are handled here, not as the mouse events Qt would make of them: one finger taps
        // and drags, two pinch.
        auto* touch = static_cast<QTouchEvent*>(event);
        const QList<QEventPoint>& points = touch->points();
        if (points.size() >= 2) {
            const qreal distance = QLineF(points[0].position(), points[1].position()).length();
            const QPointF middle = (points[0].position() + points[1].position()) / 2;
            if (!m_pinched || m_pinchDistance <= 0) {
                m_pinched = true;
                m_pinchDistance = distance;
                m_pinchZoom = m_zoom;
            } else if (distance > 0) {
                ZoomAt(middle, m_pinchZoom * distance / m_pinchDistance);
            }
            m_dragged = true; // a pinch ends in no tap
        } else if (points.size() == 1) {
            const QEventPoint& point = points.front();
            if (event->type() == QEvent::TouchBegin) {
                m_pressAt = m_lastAt = point.position();
                m_dragged = m_pinched = false;
            } else {
                m_dragged = m_dragged || QLineF(point.position(), m_pressAt).length() > kTapSlop;
                if (m_dragged && !m_pinched)
                    Pan(point.position() - m_lastAt);
                m_lastAt = point.position();
            }
        }
        if (event->type() == QEvent::TouchEnd) {
            if (!m_dragged && !m_pinched && points.size() == 1)
                Tap(points.front().position());
            m_pinched = false;
            m_pinchDistance = 0;
        }
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Back) { // a phone's back key (Escape: QDialog's)
            reject();
            return true;
        }
        break;
    case QEvent::Resize:
        Keep();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}
