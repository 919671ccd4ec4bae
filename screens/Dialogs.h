// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's message boxes and file choosers.
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QFileDialog;
class QFont;
class QWidget;

// The main window: owner of ShowMessage boxes and source of their title (its caption).
void SetMainWindow(QWidget* window);

// Modal box with one OK button, titled with the main window's caption, owned by it, brought to
// the foreground when shown. Like every box and chooser here, it opens centred on the program's
// window in front (a screen open over the main window, else the main window) and within the
// screen's available area, in that window's font (scaled with its layout); its text wraps to fit
// the screen (FitText).
void ShowMessage(const QString& text);
// Modal box with Yes and No, the same title, no owner; true only for Yes (No, Escape or closing
// the box give false). Enter gives `byDefault`: No for a question whose Yes loses something.
enum class DefaultAnswer { Yes, No };
bool AskYesNo(const QString& text, DefaultAnswer byDefault = DefaultAnswer::Yes);
// What to do with notes typed and not recorded when the program is to end.
enum class UnrecordedNotes { Record, Discard, Stay };
// Modal box with the buttons Record, Discard and Stay (Enter: Record; Escape or closing: Stay),
// the same title, owned by the main window.
UnrecordedNotes AskRecordBeforeQuit(const QString& text);
// Where a dialog that would like `wanted` (and needs at least `minimum`) opens: centred on `over`
// (the program's window; an empty rectangle for none centres it on `available`), no larger than
// `available` (the screen's area for windows) unless its minimum is, and moved inside it.
QRect DialogPlace(QSize wanted, QSize minimum, const QRect& over, const QRect& available);

// `text` with a zero-width space after every character of each word (a run without blanks or
// line breaks) wider than `width` pixels in `font`, so that it wraps anywhere; the rest as it is.
QString FitWords(const QString& text, const QFont& font, int width);
// `text` fitted to `room` (pixels in `font`): FitWords to its width and, while the wrapped text is
// taller than the room, its longest words (beyond 6, then 3, 2, 1 lines) shortened in the middle
// with an ellipsis, so that the start and the end of a long path stay.
QString FitText(const QString& text, const QFont& font, QSize room);

// The file choosers are the desktop's own where it offers them (UsesDesktopFileChooser): the
// file-chooser portal through Qt's portal platform theme, picked at start-up where the portal is
// offered (PreferFileChooserPortal). Otherwise they are Qt's own dialog, fitted to the screen: no
// larger than its available area, placed on it, the side bar and the detail columns left out when
// it is narrow (FitFileDialog).
//
// True when the session bus (at `busAddress`; empty: the user's session bus) offers the
// file-chooser portal: org.freedesktop.portal.Desktop, running or activatable, answers for its
// FileChooser interface. False without a bus, on any error and after a short time-out.
bool FileChooserPortalOffered(const std::string& busAddress = {});
// To call before the application object exists: when the user named no platform theme
// (QT_QPA_PLATFORMTHEME), Qt's portal theme is installed and the portal is offered, picks that theme.
void PreferFileChooserPortal();
// True when the file choosers are the desktop's: a platform theme is named (the portal's, picked by
// PreferFileChooserPortal, or one the session or the user chose, such as KDE's or GTK's, whose
// dialogs are the desktop's), or the program runs in a Flatpak or Snap sandbox (Qt then uses the
// portal).
bool UsesDesktopFileChooser();
// Fits Qt's own file dialog into `available` (the screen's available area): at most its size, and
// when narrower than the dialog wants, without the side bar, the "Look in" and field captions and
// the detail view's extra columns, so that the name field, Open and Cancel stay on the screen.
void FitFileDialog(QFileDialog* dialog, const QRect& available);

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
