#pragma once
// The kit of every screen, the main screen included: fixed placement, colours, image buttons,
// the wait cursor, bringing a window back to the front, and the guard that turns a store error
// into a message box.
#include "screens/ImageButton.h"

#include <QColor>
#include <QString>
#include <functional>
#include <string>

class IniError;
class QWidget;

// Names `widget` and puts it at (x, y) with size w x h, in logical pixels of the client area.
void Place(QWidget* widget, const char* name, int x, int y, int w, int h);
// Fills the widget's background with `colour`; a multi-line text box (a scroll area) gets its
// text area filled too. Other widgets keep their base colour, and so do their children.
void Paint(QWidget* widget, const QColor& colour);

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

// Shows `window`, restores it from the minimised state and brings it to the front: the main
// screen after a secondary screen closed, and a running instance when the program starts again.
void BringToFront(QWidget* window);
