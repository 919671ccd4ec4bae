// Placeholder so that the tree builds; replaced by the real dialogs.
#include "screens/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
QPointer<QWidget> g_main;
}

void SetMainWindow(QWidget* window) { g_main = window; }
QWidget* MainWindow() { return g_main; }

void ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, g_main ? g_main->windowTitle() : QString(), text, QMessageBox::Ok,
                    g_main);
    box.exec();
}

bool AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::Question, g_main ? g_main->windowTitle() : QString(), text,
                    QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> PickFile(const QString& title, const QString&)
{
    const QString f = QFileDialog::getOpenFileName(g_main, title);
    if (f.isEmpty())
        return std::nullopt;
    return f;
}

std::optional<QString> PickFolder(const QString& title)
{
    const QString f = QFileDialog::getExistingDirectory(g_main, title);
    if (f.isEmpty())
        return std::nullopt;
    return f;
}
