#pragma once
// The program's message boxes and file choosers.
#include <QString>
#include <optional>

class QWidget;

// The main window: owner of ShowMessage boxes and source of their title (its caption).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// Modal box with one OK button, titled with the main window's caption, owned by it.
void ShowMessage(const QString& text);
// Modal box with Yes and No, the same title, no owner; true only for Yes.
bool AskYesNo(const QString& text);
// File-open dialog with a title and a filter ("Image JPG (*.jpg)|*.jpg|..." form);
// std::nullopt when cancelled.
std::optional<QString> PickFile(const QString& title, const QString& filter);
// Folder chooser; std::nullopt when cancelled.
std::optional<QString> PickFolder(const QString& title = QString());
