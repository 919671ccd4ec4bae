#pragma once
// The program's message boxes and file choosers.
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The main window: owner of ShowMessage boxes and source of their title (its caption).
void SetMainWindow(QWidget* window);

// Modal box with one OK button, titled with the main window's caption, owned by it, brought to
// the foreground when shown. Like every box and chooser here, it opens centred on the program's
// window in front (a screen open over the main window, else the main window) and within the
// screen's available area; its text wraps to fit the screen.
void ShowMessage(const QString& text);
// Modal box with Yes and No, the same title, no owner; true only for Yes (No, Escape or closing
// the box give false).
bool AskYesNo(const QString& text);
// Where a dialog that would like `wanted` (and needs at least `minimum`) opens: centred on `over`
// (the program's window; an empty rectangle for none centres it on `available`), no larger than
// `available` (the screen's area for windows) unless its minimum is, and moved inside it.
QRect DialogPlace(QSize wanted, QSize minimum, const QRect& over, const QRect& available);

// File-open dialog owned by the main window, with a title and a filter ("Image JPG (*.jpg)|*.jpg|..."
// form); the chosen file's full path, std::nullopt when cancelled.
std::optional<QString> PickFile(const QString& title, const QString& filter);
// File-save dialog owned by the main window, with a title and Qt name filters ("GPX (*.gpx)"),
// the first one selected. A name given without an extension gets the first pattern's of the
// filter selected. An existing file is taken only when the user says Yes to replacing it (No
// shows the dialog again). The chosen file's full path and the index of the filter selected;
// std::nullopt when cancelled.
struct SaveChoice {
    QString path;
    int filter = 0;
};
std::optional<SaveChoice> PickSaveFile(const QString& title, const QStringList& nameFilters);
// Folder chooser owned by `owner` (the screen that asks), showing folders only; the chosen
// folder's full path, std::nullopt when cancelled.
std::optional<QString> PickFolder(QWidget* owner, const QString& title);

// "Desc|pattern|Desc|pattern..." (patterns joined by ';') as Qt name filters "Desc (pattern ...)";
// a description that already ends with its patterns in brackets is kept as it is, a pair with an
// empty pattern is left out, and a lone trailing description matches every file.
QStringList NameFilters(const QString& filter);
