// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard focus as the program draws it, on its own image buttons and on flat buttons.
class QPainter;
class QPushButton;
class QString;
class QWidget;

// Draws the keyboard focus around `widget` (painting on it): a ring in the palette's highlight
// colour with a line of the highlighted text's colour inside, seen on light and dark faces alike.
void DrawFocusRing(QPainter& painter, const QWidget* widget);
// A push button that shows its focus with DrawFocusRing even where the style draws none (a flat
// button, such as a soft key).
QPushButton* NewFocusRingButton(const QString& text, QWidget* parent);
