// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's controls as screen readers, the keyboard and the mouse meet them: image buttons
// named and placed, the focus ring, labels read with their meaning.
#include "screens/FormLayout.h"
#include "screens/ImageButton.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <type_traits>

class QLabel;
class QPainter;
class QPushButton;
class QWidget;

// Tells screen readers and the mouse what an image button does: its accessible `name` and
// `description`, and a tooltip with the name and, when given, the `shortcut`, which presses the
// button from anywhere in its window.
void NameButton(
    ImageButton* button, const QString& name, const QString& description, const QKeySequence& shortcut = {});

// Draws the keyboard focus around `widget` (painting on it): a ring in the palette's highlight
// colour with a line of the highlighted text's colour inside, seen on light and dark faces alike.
void DrawFocusRing(QPainter& painter, const QWidget* widget);
// A push button that shows its focus with DrawFocusRing even where the style draws none (a flat
// button, such as a soft key).
QPushButton* NewFocusRingButton(const QString& text, QWidget* parent);

// Screen readers hear `label` as `format` with its text for %1, or `empty` while it has none
// (a label whose text alone would say nothing, such as a bare cell id).
void ReadLabelAs(QLabel* label, const QString& format, const QString& empty);

// An image button on `form`, named and placed like Place (size x size), showing `normal`, and
// `pressed` while it is held down; `normal` comes back when it is released.
template <typename Face>
requires std::is_enum_v<Face> ImageButton* AddImageButton(QWidget* form, const char* name,
    const ImageList* faces, Face normal, Face pressed, int x, int y, int size)
{
    auto* button = new ImageButton(faces, normal, form);
    Place(button, name, x, y, size, size);
    QObject::connect(
        button, &ImageButton::pressed, button, [button, pressed] { button->setImageIndex(pressed); });
    QObject::connect(
        button, &ImageButton::released, button, [button, normal] { button->setImageIndex(normal); });
    return button;
}
