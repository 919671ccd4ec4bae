// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/TextBoxes.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScroller>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>
#include <algorithm>

// Helpers that adapt Qt text boxes to touch and to on-screen keyboards, and they share no state.
// One scrolls a box so that a right-to-left line's start is visible. Another feeds touch-made
// mouse events in pop-up windows to the viewport's QScroller through an event filter parented to
// that viewport. The rest trim low codes from typed text and set input method hints by kind of
// entry.
void ShowLinesFromStart(QPlainTextEdit* box)
{
    QScrollBar* bar = box->horizontalScrollBar();
    const int room = box->viewport()->width();
    int value = 0;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isRightToLeft())
            continue;
        // The cursor before the first character stands at the line's start, its right end.
        const int start = box->cursorRect(QTextCursor(block)).right() + bar->value();
        // Only a line whose start lies past the visible width needs scrolling. The range is
        // widened first so that setValue is not clamped. Example: room 300, start 450 gives value
        // 154.
        if (start >= room) {
            bar->setRange(0, std::max(bar->maximum(), start - room + 4));
            value = start - room + 4;
            break;
        }
    }
    // With no such line the value stays 0, the left edge.
    bar->setValue(value);
}

namespace {

// A pop-up window (a drop-down list) hears a finger as mouse events that Qt makes from the touches:
// those drive the viewport's scroller; a tap still picks, a swipe only scrolls.
class SynthesizedTouchScroll : public QObject {
public:
    explicit SynthesizedTouchScroll(QWidget* viewport)
        : QObject(viewport)
        , m_viewport(viewport)
    {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target != m_viewport)
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
            && type != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Real mouse input, and viewports outside a pop-up window, pass through untouched.
        if (mouse->source() == Qt::MouseEventNotSynthesized
            || !(m_viewport->window()->windowFlags() & Qt::Popup))
            return false;
        QScroller* scroller = QScroller::scroller(m_viewport);
        const QPointF at = mouse->position();
        const auto time = qint64(mouse->timestamp());
        switch (type) {
        case QEvent::MouseButtonPress:
            // A press is never eaten, so a tap still reaches the list and picks; m_swiped restarts
            // with each gesture.
            m_swiped = false;
            scroller->handleInput(QScroller::InputPress, at, time);
            return false;
        case QEvent::MouseMove:
            if (!(mouse->buttons() & Qt::LeftButton))
                return false;
            scroller->handleInput(QScroller::InputMove, at, time);
            // Once the scroller drags or scrolls, the rest of the moves are eaten so the list does
            // not take them as a selection.
            m_swiped = m_swiped || scroller->state() == QScroller::Dragging
                || scroller->state() == QScroller::Scrolling;
            return m_swiped;
        default:
            scroller->handleInput(QScroller::InputRelease, at, time);
            // The release is eaten only after a swipe, so a tap's release still selects.
            return m_swiped;
        }
    }

private:
    QWidget* m_viewport;
    bool m_swiped = false;
};

} // namespace

void ScrollWithFinger(QAbstractScrollArea* area)
{
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    // The viewport owns the filter and deletes it with itself.
    new SynthesizedTouchScroll(area->viewport());
}

QString TrimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text made only of such characters gives an empty string.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void ExpectText(QWidget* box, TextEntry entry)
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (entry) {
    case TextEntry::Note:
        // A one-line note box keeps ImhNone.
        if (qobject_cast<QPlainTextEdit*>(box))
            hints = Qt::ImhMultiLine;
        break;
    case TextEntry::Folder:
        hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLowercase;
        break;
    case TextEntry::Number:
        hints = Qt::ImhDigitsOnly;
        break;
    }
    // Without this attribute the widget takes no input method input, so the hints would not reach
    // the keyboard.
    box->setAttribute(Qt::WA_InputMethodEnabled);
    box->setInputMethodHints(hints);
}
