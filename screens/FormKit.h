// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kit of every screen, the main screen included: fixed placement, colours, image buttons,
// the wait cursor, bringing a window back to the front, and the guard that turns a store error
// into a message box.
#include "screens/ImageButton.h"

#include <QColor>
#include <QKeySequence>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class IniError;
class QAbstractScrollArea;
class QPainter;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QWidget;

// Names `widget` and puts it at (x, y) with size w x h, in logical pixels of the client area at
// scale 1. Once its form follows the window's size (ScaleWithWindow), the widget keeps that
// place and size multiplied by the form's scales (LayoutScales).
void Place(QWidget* widget, const char* name, int x, int y, int w, int h);
// Keeps a placed widget (a child of its form) at its written distance from the form's bottom edge,
// scaled: a bar at the bottom of the layout stays at the bottom of a window taller than the layout.
void PinToBottom(QWidget* widget);

// Gives a placed widget (a child of its form) the window's spare height: where the window is
// taller than the layout at its scales, the widget grows by `share` of the difference, and the
// widgets placed below its row (its top to its bottom, with the other growing widgets that overlap
// it) move down by as much. The written layout keeps its order; at its own height nothing moves.
void GrowWithWindow(QWidget* widget, qreal share = 1.0);

// True when `window` lives on a phone's screen (less than 600 logical pixels in either direction
// of the screen's available area): there a secondary screen opens over the whole window that owns
// it (ScaleWithWindow), its preview and text boxes taking the height the written layout leaves.
bool OnPhoneScreen(const QWidget* window);

// Every control is at least this tall on the screen, where the window's height allows.
constexpr qreal kMinimumControlMillimetres = 7.0;

// A form's scales: `width` applies to every x, width, font and face; `height` to every y and
// height. They are equal unless the controls need to grow to stay kMinimumControlMillimetres
// tall.
struct LayoutScales {
    qreal width = 1.0;
    qreal height = 1.0;
};

// The scales of a form laid out `base` at scale 1 in a window of size `window`, on a screen of
// `dotsPerInch` logical pixels per inch (0 when unknown): the width scale is the window's width
// over the base width, or its height over the base height when that is less (a landscape window:
// the layout is then centred across the window's width), never below 1. The height scale is the same, raised
// so that the smallest control (`smallestControl` pixels tall at scale 1; 0 for none) is at least
// kMinimumControlMillimetres tall, but only as far as the window's height leaves room for the whole
// layout: a window exactly as tall as the layout at the width scale keeps the layout's proportions.
LayoutScales FitScales(QSize window, QSize base, int smallestControl, qreal dotsPerInch);
// kMinimumControlMillimetres in whole logical pixels at `dotsPerInch` (0 when unknown), rounded up.
qreal MinimumControlPixels(qreal dotsPerInch);

// Makes `form` (laid out w x h at scale 1) follow its window's size: FitScales with the form's
// screen's physical density gives its scales (its controls are the placed widgets other than
// captions, bare containers and pictures), applied to every placed widget's position and size
// (rounded to whole pixels); the width scale also applies to the form's font (its pop-up menus'
// too, those made later once the form shows; their items are as wide as their text at that font
// needs). The window may grow (a desktop window the user resizes, a phone shell that maximises it)
// but not shrink below w x h. A window resized while hidden takes its scales when it is shown. It
// opens at the scales of the window that owns it (1 without one); on a phone's screen
// (OnPhoneScreen) at that window's size and maximised, as a phone's app shows each of its screens.
// `rescaled`, when given, runs with each new width scale, after the widgets have moved (to reload the image
// lists at the new size).
void ScaleWithWindow(QWidget* form, int w, int h, std::function<void(qreal)> rescaled = {});
// The form's width scale: 1 until ScaleWithWindow has scaled it.
qreal LayoutScale(const QWidget* form);
// The form's height scale: its width scale unless its controls had to grow.
qreal LayoutHeightScale(const QWidget* form);
// Fills the widget's background with `colour`; a multi-line text box (a scroll area) gets its
// text area filled too. Other widgets keep their base colour, and so do their children. The
// texts drawn on that background (captions, the box's text) take TextOn(colour), so that they
// stay readable whatever the desktop's palette (a dark theme's light text on a light fill).
void Paint(QWidget* widget, const QColor& colour);
// Near-black or white, whichever contrasts more with `background` (WCAG contrast ratio).
QColor TextOn(const QColor& background);
// The WCAG 2 contrast ratio of two colours, 1 to 21.
qreal ContrastRatio(const QColor& a, const QColor& b);

// Tells screen readers and the mouse what an image button does: its accessible `name` and
// `description`, and a tooltip with the name and, when given, the `shortcut`, which presses the
// button from anywhere in its window.
void NameButton(
    ImageButton* button, const QString& name, const QString& description, const QKeySequence& shortcut = {});
// Scrolls a box of unwrapped lines sideways so that the start of its first right-to-left line
// that does not fit is in view (such a line starts at its right end, beyond the box's right
// edge); otherwise to the left edge, where every other line starts. Call after setting the text.
void ShowLinesFromStart(QPlainTextEdit* box);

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

// The message for a store file that could not be read or rewritten; it names the file.
QString StoreErrorText(const IniError& error);

// Runs `action`; a store or file error it raises is shown in a message box (StoreErrorText for
// the store) instead of escaping into the event loop. Returns false when an error was shown.
bool Guarded(const std::function<void()>& action);

// Shows the wait cursor for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A widget whose press, during a WaitResponsive, runs `action` once the wait is over.
struct AnsweredPress {
    QWidget* widget;
    std::function<void()> action;
};

// Runs `work` (the cell query: up to 5 s waiting for the radio) on a worker thread while the
// windows keep repainting and show the wait cursor; returns its result (an exception it throws
// is thrown here). The user's input meanwhile acts neither then nor afterwards (nothing is
// queued up to replay once the wait is over), with two exceptions that take effect as soon as
// the wait ends, once each: a press on one of the `answered` widgets runs its action, and a
// request to close a window (its close button, Escape in a dialog) closes it. A wait started
// while another runs does its work at once, in the calling thread.
std::string WaitResponsive(
    const std::function<std::string()>& work, const std::vector<AnsweredPress>& answered = {});
// True while a WaitResponsive runs: a timer's tick then skips its turn.
bool WaitingResponsive();

// Shows `window`, restores it from the minimised state and brings it to the front: the main
// screen after a secondary screen closed, and a running instance when the program starts again.
void BringToFront(QWidget* window);
