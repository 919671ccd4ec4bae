// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PhotoViewer: a photo over the whole screen, opened by a tap on a preview box. Fitted whole to
// the screen at first; a double tap zooms in at the finger (and out again), two fingers pinch
// the zoom, one finger or the mouse drags the zoomed photo, the wheel zooms at the pointer, and a
// single tap, Escape or Back go back.
#include "media/PreviewDecoder.h"

#include <QDialog>
#include <QPointF>

class QTimer;

class PhotoViewer : public QDialog {
    Q_OBJECT
public:
    // Decodes `path` (UTF-8 on disk, like CurrentPhoto) for the screen of `parent`, with room
    // for the zoom; a photo that cannot be decoded shows a black screen, which a tap leaves.
    explicit PhotoViewer(const QString& path, QWidget* parent = nullptr);
    // Shows `path` full screen over `parent` and returns once the user went back.
    static void Show(const QString& path, QWidget* parent);

    // The zoom over the fitted photo: 1 (whole photo) to kMaxZoom.
    qreal Zoom() const { return m_zoom; }
    static constexpr qreal kMaxZoom = 6.0;
    static constexpr qreal kDoubleTapZoom = 2.5;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The photo's rectangle on the screen at the present zoom and offset.
    QRectF PhotoRect() const;
    void ZoomAt(QPointF at, qreal zoom);
    void Pan(QPointF by);
    void Keep(); // the offset within what the zoomed photo allows
    void Tap(QPointF at);

    PreviewDecoder m_decoder;
    qreal m_zoom = 1.0;
    QPointF m_offset; // the photo's centre from the window's centre
    // One finger or the mouse: where it went down, where it was last, whether it dragged.
    QPointF m_pressAt, m_lastAt;
    bool m_dragged = false;
    // Two fingers: their distance and the zoom when the pinch began.
    qreal m_pinchDistance = 0.0, m_pinchZoom = 1.0;
    bool m_pinched = false;
    QTimer* m_tap = nullptr; // a first tap waits this long for a second
    QPointF m_tapAt;
};
