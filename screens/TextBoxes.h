// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text boxes on a phone and a desktop: what the on-screen keyboard offers, lines shown from their
// start in any script, scrolling with a finger, and typed text without stray blanks.
#include <QString>

class QAbstractScrollArea;
class QPlainTextEdit;
class QWidget;

// Scrolls a box of unwrapped lines sideways so that the start of its first right-to-left line
// that does not fit is in view (such a line starts at its right end, beyond the box's right
// edge); otherwise to the left edge, where every other line starts. Call after setting the text.
void ShowLinesFromStart(QPlainTextEdit* box);

// Lets a finger scroll `area`: a swipe on its viewport scrolls it, with the touch screen's
// kinetic flick. Only touch: the mouse keeps selecting text and dragging the scroll bars.
void ScrollWithFinger(QAbstractScrollArea* area);

// What an edit box takes, told to the input method so that a phone's on-screen keyboard offers
// the right keys: a note is free text in any script (with predictions; on several lines in a
// multi-line box), a folder a path typed as it is (no capitals or predictions put in), a number
// digits only.
enum class TextEntry { Note, Folder, Number };
void ExpectText(QWidget* box, TextEntry entry);

// `text` without the characters of code 32 and below at both ends (blanks and control characters).
QString TrimControls(const QString& text);
