// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/Dialogs.h"

#include "ormelin/BusHandshake.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sdbus-c++/sdbus-c++.h>
#include <string>
#include <vector>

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

QScreen* ProgramScreen()
{
    QWidget* over = ProgramWindow();
    return over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
}

// Opens `dialog` centred on `over` (the program's window), fitted to the screen's available area.
void FitToScreen(QDialog* dialog, QWidget* over = ProgramWindow())
{
    QScreen* screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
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

// A dialog of Qt's takes the font of the program's window, scaled with its layout.
void TakeProgramFont(QWidget* dialog)
{
    if (QWidget* over = ProgramWindow())
        dialog->setFont(over->window()->font());
}

// A message box sizes itself when shown; its words are fitted to the screen's width first, and
// once it is up it is placed again at its real size.
void PrepareBox(QMessageBox* box)
{
    TakeProgramFont(box);
    if (QScreen* screen = ProgramScreen()) {
        // The text's room: the area less the box's frame, margins and icon column, at most as
        // wide as a box on a desktop; less its title, buttons and margins in height.
        const QRect available = screen->availableGeometry();
        const int margin = box->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, box);
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        const int line = box->fontMetrics().height();
        const QSize room(std::min(available.width() - 4 * margin - 2 * frame - 32, 500),
            available.height() - 4 * margin - 2 * frame - 6 * line);
        const QString text = FitText(box->text(), box->font(), room);
        box->setText(text);
        // On a narrow screen the text takes the room's width, not the box's usual half screen.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setMinimumWidth(std::min(room.width(),
                box->fontMetrics().boundingRect(QRect(0, 0, 1 << 24, 1 << 24), 0, text).width()));
    }
    const QPointer<QWidget> over = ProgramWindow();
    FitToScreen(box, over);
    QTimer::singleShot(0, box, [box, over] { FitToScreen(box, over); });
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
    PrepareBox(&box);
    ComeForward(&box);
    box.exec();
}

bool AskYesNo(const QString& text, DefaultAnswer byDefault)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(byDefault == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    PrepareBox(&box);
    ComeForward(&box);
    return box.exec() == QMessageBox::Yes;
}

UnrecordedNotes AskRecordBeforeQuit(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, Title(), text,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, g_main);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Save)->setText(QStringLiteral("Record"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Discard"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Stay"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    PrepareBox(&box);
    ComeForward(&box);
    switch (box.exec()) {
    case QMessageBox::Save:
        return UnrecordedNotes::Record;
    case QMessageBox::Discard:
        return UnrecordedNotes::Discard;
    default:
        return UnrecordedNotes::Stay;
    }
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

namespace {
// `text` with each word (a run without blanks or line breaks) replaced by `change(word)`.
QString MapWords(const QString& text, const std::function<QString(const QString&)>& change)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (end > start)
            out += change(text.mid(start, end - start));
        // The blanks up to the next word as they are.
        while (end < text.size() && text.at(end).isSpace())
            out += text.at(end++);
        start = end;
    }
    return out;
}
} // namespace

QString FitWords(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    return MapWords(text, [&](const QString& word) {
        if (metrics.horizontalAdvance(word) <= width)
            return word;
        QString broken;
        for (qsizetype i = 0; i < word.size(); ++i) {
            broken += word.at(i);
            // Never inside a surrogate pair.
            if (i + 1 < word.size() && !word.at(i).isHighSurrogate())
                broken += QChar(0x200B);
        }
        return broken;
    });
}

QString FitText(const QString& text, const QFont& font, QSize room)
{
    const QFontMetrics metrics(font);
    // However small the screen, a few characters a line and a few lines.
    room = room.expandedTo(QSize(8 * metrics.averageCharWidth(), 3 * metrics.height()));
    const auto height = [&](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, room.width(), 1 << 24), Qt::TextWordWrap, t).height();
    };
    QString fitted = FitWords(text, font, room.width());
    for (const int lines : { 6, 3, 2, 1 }) {
        if (height(fitted) <= room.height())
            break;
        const int longest
            = std::max(lines * room.width() - 2 * metrics.averageCharWidth(), 6 * metrics.averageCharWidth());
        fitted = FitWords(MapWords(text,
                              [&](const QString& word) {
                                  return metrics.horizontalAdvance(word) > longest
                                      ? metrics.elidedText(word, Qt::ElideMiddle, longest)
                                      : word;
                              }),
            font, room.width());
    }
    return fitted;
}

bool FileChooserPortalOffered(const std::string& busAddress)
{
    using namespace std::chrono_literals;
    static const std::string kPortal = "org.freedesktop.portal.Desktop";
    // The library's handshake has no limit of ours: a bus that does not answer it in a second
    // (stopped, or a socket nobody serves) offers no portal, and start-up goes on.
    if (!ormelin::BusAnswers(busAddress.empty() ? ormelin::SessionBusAddress() : busAddress, 1000ms))
        return false;
    try {
        const std::unique_ptr<sdbus::IConnection> bus = busAddress.empty()
            ? sdbus::createSessionBusConnection()
            : sdbus::createSessionBusConnectionWithAddress(busAddress);
        const auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool running = false;
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(500ms)
            .withArguments(kPortal)
            .storeResultsTo(running);
        if (!running) {
            std::vector<std::string> activatable;
            daemon->callMethod("ListActivatableNames")
                .onInterface("org.freedesktop.DBus")
                .withTimeout(500ms)
                .storeResultsTo(activatable);
            if (std::find(activatable.begin(), activatable.end(), kPortal) == activatable.end())
                return false;
        }
        // Starting the portal may take a moment; a portal without the file chooser answers with an
        // error.
        const auto portal = sdbus::createProxy(*bus, kPortal, "/org/freedesktop/portal/desktop");
        sdbus::Variant version;
        portal->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(2s)
            .withArguments(std::string("org.freedesktop.portal.FileChooser"), std::string("version"))
            .storeResultsTo(version);
        return version.containsValueOfType<uint32_t>() && version.get<uint32_t>() >= 1;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {
constexpr const char* kPortalTheme = "xdgdesktopportal";
}

void PreferFileChooserPortal()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        return;
    const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes");
    if (themes.entryList({ QString("*%1*").arg(kPortalTheme) }, QDir::Files).isEmpty())
        return;
    if (FileChooserPortalOffered())
        qputenv("QT_QPA_PLATFORMTHEME", kPortalTheme);
}

bool UsesDesktopFileChooser()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") || QFileInfo::exists("/.flatpak-info")
        || !qEnvironmentVariableIsEmpty("SNAP");
}

void FitFileDialog(QFileDialog* dialog, const QRect& available)
{
    dialog->ensurePolished();
    if (available.width() < dialog->sizeHint().width()) {
        // Narrow: the side bar, the captions and the view and folder buttons give their room to the
        // list, the name field and the buttons.
        for (const char* name : { "sidebar", "lookInLabel", "fileNameLabel", "fileTypeLabel",
                 "newFolderButton", "listModeButton", "detailModeButton" })
            if (auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(name)))
                w->hide();
        if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
            for (int column = 1; column < tree->header()->count(); ++column)
                tree->header()->hideSection(column);
        dialog->setViewMode(QFileDialog::List);
    }
    dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(available.size()));
    dialog->resize(dialog->sizeHint().boundedTo(available.size()));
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

namespace {
// Qt's own dialog is fitted to the screen and placed over the window (should the desktop's theme
// offer no dialog of its own, Qt's is shown so fitted too).
void FitChooser(QFileDialog* dialog)
{
    // Given no folder, a chooser starts where a user's files are, not in the folder the program
    // happened to be started from.
    if (dialog->directory() == QDir::current())
        dialog->setDirectory(QDir::home());
    if (!UsesDesktopFileChooser())
        dialog->setOption(QFileDialog::DontUseNativeDialog);
    TakeProgramFont(dialog);
    if (QScreen* screen = ProgramScreen())
        FitFileDialog(dialog, screen->availableGeometry());
    FitToScreen(dialog);
}
} // namespace

std::optional<QString> PickFile(const QString& title, const QString& filter)
{
    QFileDialog dialog(g_main, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    FitChooser(&dialog);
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
        FitChooser(&dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        last = SaveChoice { dialog.selectedFiles().first(),
            int(nameFilters.indexOf(dialog.selectedNameFilter())) };
        if (!QFileInfo(last->path).fileName().contains('.') && !dialog.defaultSuffix().isEmpty())
            last->path += '.' + dialog.defaultSuffix();
        // No: the dialog again, for another name.
        if (!QFileInfo::exists(last->path)
            || AskYesNo(
                QCoreApplication::translate("Dialogs", "%1 already exists.\nDo you want to replace it?")
                    .arg(last->path)))
            return last;
    }
}

std::optional<QString> PickFolder(QWidget* owner, const QString& title)
{
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitChooser(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
