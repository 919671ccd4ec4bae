// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's controls as screen readers, the keyboard and the mouse meet them: image buttons
// named and placed, the focus ring, labels read with their meaning.
#include "screens/FocusRing.h"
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
