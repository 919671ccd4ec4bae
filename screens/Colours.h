// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's colours on any desktop palette: filled backgrounds with readable text on them.
#include <QColor>
#include <QtGlobal>

class QWidget;

// Fills the widget's background with `colour`; a multi-line text box (a scroll area) gets its
// text area filled too. Other widgets keep their base colour, and so do their children. The
// texts drawn on that background (captions, the box's text) take TextOn(colour), so that they
// stay readable whatever the desktop's palette (a dark theme's light text on a light fill).
void Paint(QWidget* widget, const QColor& colour);
// Near-black or white, whichever contrasts more with `background` (WCAG contrast ratio).
QColor TextOn(const QColor& background);
// The WCAG 2 contrast ratio of two colours, 1 to 21.
qreal ContrastRatio(const QColor& a, const QColor& b);
