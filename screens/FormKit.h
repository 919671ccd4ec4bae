#pragma once
// Small helpers shared by the secondary screens: fixed placement, colours, text conversion
// and the guard that turns a store error into a message box.
#include <QColor>
#include <QString>
#include <functional>
#include <string>

class QWidget;

// Names `w` and puts it at (x, y) with size w x h, in logical pixels of the client area.
void Place(QWidget* widget, const char* name, int x, int y, int w, int h);
// Fills the widget's background (and a text box's base) with `colour`.
void Paint(QWidget* widget, const QColor& colour);

inline QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
inline std::string U8(const QString& text)
{
    return text.toStdString();
}

// `text` without the characters of code 32 and below at both ends (blanks and control characters).
QString TrimControls(const QString& text);

// Runs `action`; a store or file error it raises is shown in a message box instead of
// escaping into the event loop. Returns false when an error was shown.
bool Guarded(const std::function<void()>& action);

// Shows the wait cursor for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
