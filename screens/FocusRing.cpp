// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/FocusRing.h"

#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

void DrawFocusRing(QPainter& painter, const QWidget* widget)
{
    // The ring is a twentieth of the widget's width and at least 2 pixels wide: a 60-pixel button
    // gets 3.
    const int w = std::max(2, widget->width() / 20);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    QPen ring(widget->palette().color(QPalette::Highlight), w);
    ring.setJoinStyle(Qt::MiterJoin);
    painter.setPen(ring);
    // The pen is centred on the rectangle's edge, so the rectangle is inset by half the pen's
    // width to keep the whole ring on the widget.
    painter.drawRect(QRectF(widget->rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
    painter.setPen(QPen(widget->palette().color(QPalette::HighlightedText), 1));
    // The rectangle is narrowed by one more pixel on the right and the bottom because an
    // unantialiased 1-pixel outline covers one pixel beyond its width and height.
    painter.drawRect(widget->rect().adjusted(w, w, -w - 1, -w - 1));
    painter.restore();
}

namespace {
class FocusRingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        // The ring is drawn over the style's painting, and only while the button has focus.
        if (hasFocus()) {
            QPainter painter(this);
            DrawFocusRing(painter, this);
        }
    }
};
} // namespace

QPushButton* NewFocusRingButton(const QString& text, QWidget* parent)
{
    return new FocusRingButton(text, parent);
}
