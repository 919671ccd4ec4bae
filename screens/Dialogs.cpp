#include "screens/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

QPointer<QWidget> g_main;

QString Title()
{
    return g_main ? g_main->windowTitle() : QGuiApplication::applicationDisplayName();
}

// The program's window in front: a modal screen open over the main window, else the main window.
QWidget* ProgramWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return g_main;
}

// Opens `dialog` centred on the program's window, fitted to the screen's available area. (A
// message box wraps its text itself, to at most the screen's width on a small screen.)
void FitToScreen(QDialog* dialog)
{
    QWidget* over = ProgramWindow();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    dialog->ensurePolished();
    const QSize wanted = dialog->size().isValid() && dialog->testAttribute(Qt::WA_Resized)
        ? dialog->size()
        : dialog->sizeHint();
    const QRect place
        = DialogPlace(wanted, dialog->minimumSizeHint(), over ? over->frameGeometry() : QRect(), available);
    if (place.size() != wanted)
        dialog->resize(place.size());
    dialog->move(place.topLeft());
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
    FitToScreen(&box);
    ComeForward(&box);
    box.exec();
}

bool AskYesNo(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    FitToScreen(&box);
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

QRect DialogPlace(QSize wanted, QSize minimum, const QRect& over, const QRect& available)
{
    QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    const QRect& around = over.isEmpty() ? available : over;
    QRect place(QPoint(around.x() + (around.width() - size.width()) / 2,
                    around.y() + (around.height() - size.height()) / 2),
        size);
    // Inside the available area; a dialog larger than the area keeps its top left corner on it.
    if (place.right() > available.right())
        place.moveRight(available.right());
    if (place.bottom() > available.bottom())
        place.moveBottom(available.bottom());
    if (place.left() < available.left())
        place.moveLeft(available.left());
    if (place.top() < available.top())
        place.moveTop(available.top());
    return place;
}

std::optional<QString> PickFile(const QString& title, const QString& filter)
{
    QFileDialog dialog(g_main, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    FitToScreen(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<SaveChoice> PickSaveFile(const QString& title, const QStringList& nameFilters)
{
    // "GPX (*.gpx)" -> "gpx": the suffix of a bare name follows the filter on show.
    const auto suffix = [](const QString& filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        if (star < 0)
            return QString();
        qsizetype end = star + 2;
        while (end < filter.size() && filter[end] != ' ' && filter[end] != ')' && filter[end] != ';')
            ++end;
        return filter.mid(star + 2, end - star - 2);
    };
    std::optional<SaveChoice> last;
    for (;;) {
        QFileDialog dialog(g_main, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog adds the suffix to a name typed in its box but not always to one selected
        // otherwise, and asks about the file before it has: the question is asked here, once the
        // name is final.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(nameFilters);
        if (last && last->filter >= 0)
            dialog.selectNameFilter(nameFilters[last->filter]);
        dialog.setDefaultSuffix(suffix(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, suffix](const QString& filter) { dialog.setDefaultSuffix(suffix(filter)); });
        if (last)
            dialog.selectFile(last->path);
        FitToScreen(&dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        last = SaveChoice { dialog.selectedFiles().first(),
            int(nameFilters.indexOf(dialog.selectedNameFilter())) };
        if (!QFileInfo(last->path).fileName().contains('.') && !dialog.defaultSuffix().isEmpty())
            last->path += '.' + dialog.defaultSuffix();
        // No: the dialog again, for another name.
        if (!QFileInfo::exists(last->path)
            || AskYesNo(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(last->path)))
            return last;
    }
}

std::optional<QString> PickFolder(QWidget* owner, const QString& title)
{
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitToScreen(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
