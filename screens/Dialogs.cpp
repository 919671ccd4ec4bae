#include "screens/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

QPointer<QWidget> g_main;

QString Title()
{
    return g_main ? g_main->windowTitle() : QGuiApplication::applicationDisplayName();
}

// Asks the window manager to put the box in front once it is on screen.
void ComeForward(QWidget* box)
{
    QTimer::singleShot(0, box, [box] {
        box->raise();
        box->activateWindow();
    });
}

} // namespace

void SetMainWindow(QWidget* window)
{
    g_main = window;
}

void ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, g_main);
    box.setTextFormat(Qt::PlainText);
    ComeForward(&box);
    box.exec();
}

bool AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    ComeForward(&box);
    return box.exec() == QMessageBox::Yes;
}

QStringList NameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split('|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            if (!desc.isEmpty())
                out << desc + " (*)";
            break;
        }
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        patterns.removeAll(QString());
        if (patterns.isEmpty())
            continue;
        const QString list = patterns.join(' ');
        const QString shown = desc.isEmpty() ? list : desc;
        // Qt takes the patterns from the last bracket pair of the text.
        out << (shown.endsWith('(' + list + ')') ? shown : shown + " (" + list + ')');
    }
    return out;
}

std::optional<QString> PickFile(const QString& title, const QString& filter)
{
    QFileDialog dialog(g_main, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> PickFolder(QWidget* owner, const QString& title)
{
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
