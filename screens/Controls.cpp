// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QShortcut>
#include <QVariant>
#include <QWidget>
#include <algorithm>

// With no shortcut the tooltip is the name alone; otherwise it reads, for example, "Save
// (Ctrl+S)", with the key sequence in the platform's own notation.
void NameButton(
    ImageButton* button, const QString& name, const QString& description, const QKeySequence& shortcut)
{
    button->setAccessibleName(name);
    button->setAccessibleDescription(description);
    if (shortcut.isEmpty()) {
        button->setToolTip(name);
        return;
    }
    button->setToolTip(QStringLiteral("%1 (%2)").arg(name, shortcut.toString(QKeySequence::NativeText)));
    // Parented to the button, the shortcut is deleted with it; it clicks the button, which emits
    // pressed and released as a mouse click does.
    auto* key = new QShortcut(shortcut, button);
    QObject::connect(key, &QShortcut::activated, button, &ImageButton::click);
}

namespace {
// A valid kReadAsProperty is what marks a label for ReadAsAccessible; kReadEmptyProperty holds the
// text read while the label is empty.
constexpr const char* kReadAsProperty = "ormelinReadAs";
constexpr const char* kReadEmptyProperty = "ormelinReadEmpty";

class ReadAsAccessible : public QAccessibleWidget {
public:
    explicit ReadAsAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the label wins, and every other kind of text is left to the
        // base class.
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        // With format "Cell %1" and shown text "B4", the name read is "Cell B4"; with no text, it
        // is the stored empty text.
        const QString shown = static_cast<const QLabel*>(widget())->text();
        return shown.isEmpty() ? widget()->property(kReadEmptyProperty).toString()
                               : widget()->property(kReadAsProperty).toString().arg(shown);
    }
};

// Returning null for every other object leaves it to Qt's other factories and default interfaces.
QAccessibleInterface* ReadAsFactory(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(kReadAsProperty).isValid())
        return new ReadAsAccessible(label);
    return nullptr;
}
} // namespace

void ReadLabelAs(QLabel* label, const QString& format, const QString& empty)
{
    // The function-local static installs the factory once, on the first call, however many labels
    // are marked.
    static const bool factory = [] {
        QAccessible::installFactory(ReadAsFactory);
        return true;
    }();
    (void)factory;
    label->setProperty(kReadAsProperty, format);
    label->setProperty(kReadEmptyProperty, empty);
}
