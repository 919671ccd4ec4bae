// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/Colours.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

void Paint(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, TextOn(colour));
    // Set on a form, the base colour would pass to every edit box on it.
    if (qobject_cast<QAbstractScrollArea*>(widget)) {
        pal.setColor(QPalette::Base, colour);
        pal.setColor(QPalette::Text, TextOn(colour));
        pal.setColor(QPalette::PlaceholderText, TextOn(colour));
    }
    widget->setPalette(pal);
    // Without auto-fill, the Window colour would not be drawn behind the widget.
    widget->setAutoFillBackground(true);
}

namespace {
// Relative luminance (WCAG 2): linear sRGB channels weighted.
qreal Luminance(const QColor& c)
{
    // This is the sRGB linearisation: values up to 0.04045 scale linearly, and larger ones follow
    // the 2.4 power curve.
    const auto channel
        = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

qreal ContrastRatio(const QColor& a, const QColor& b)
{
    const qreal la = Luminance(a), lb = Luminance(b);
    // The +0.05 keeps the ratio finite. Black against white gives (1+0.05)/(0+0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TextOn(const QColor& background)
{
    const QColor dark(0x20, 0x20, 0x20);
    const QColor light(Qt::white);
    // When both colours contrast equally, the dark text is chosen.
    return ContrastRatio(dark, background) >= ContrastRatio(light, background) ? dark : light;
}
