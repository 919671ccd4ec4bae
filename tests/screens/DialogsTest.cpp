// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes and file choosers: titles, buttons, owners, answers, filters.
#include "screens/Dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `answer` on the next modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> answer)
{
    // Polls every 10 ms because the dialog is opened by a blocking call made after WhenModal
    // returns; the timer fires from inside that call's own event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before answering, so the timer cannot fire again while the answer closes
            // this dialog or runs a nested loop.
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

} // namespace

// Qt Test object whose private slots run as tests, each _data slot feeding rows to its namesake.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nameFilters_data();
    void nameFilters();
    void showMessage();
    void askYesNo_data();
    void askYesNo();
    void pickFile();
    void dialogPlace_data();
    void dialogPlace();
    void boxesOpenOverTheProgramWindow();
    void pickFolder();
    void fitWords_data();
    void fitWords();
    void longWordsWrapToTheScreen();
    void longTextFitsASmallScreen();
    void fileDialogFitsTheScreen_data();
    void fileDialogFitsTheScreen();
    void fileChooserPortal_data();
    void fileChooserPortal();
    void fileChooserPortalOnAMuteBus();

private:
    // Registered as the main window before each test; boxes are expected to take its title.
    QWidget m_main;
};

// init runs before every test, so each starts with the same caption and registration.
void DialogsTest::init()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
}

// The input holds description|pattern pairs; the rows expect Qt name filters of the form
// "description (patterns)".
void DialogsTest::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // A description that already ends with its patterns in brackets is kept as it is, not given
    // the patterns twice.
    QTest::newRow("picture filter keeps its descriptions")
        << "Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP "
           "(*.bmp)|*.bmp"
        << QStringList { "Image JPG (*.jpg)", "Image JPEG (*.jpeg)", "Image GIF (*.gif)",
               "Image BMP (*.bmp)" };
    // Semicolons between patterns become blanks inside the brackets.
    QTest::newRow("patterns joined by semicolons")
        << "Pictures|*.jpg;*.png" << QStringList { "Pictures (*.jpg *.png)" };
    // Brackets in the description that are not its pattern list still get the patterns appended.
    QTest::newRow("description with other brackets")
        << "Photos (camera)|*.jpg" << QStringList { "Photos (camera) (*.jpg)" };
    // An empty pattern drops its pair; the pairs after it are still read.
    QTest::newRow("pair without pattern left out") << "None||All|*" << QStringList { "All (*)" };
    // A trailing description without a pattern gets * as its pattern.
    QTest::newRow("lone description matches all")
        << "Text|*.txt|Everything" << QStringList { "Text (*.txt)", "Everything (*)" };
    QTest::newRow("empty") << "" << QStringList {};
}

void DialogsTest::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFilters(filter), expected);
}

// One OK button, the main window's caption as title, owned by the main window, text shown as
// plain text (a note with markup is not rendered).
void DialogsTest::showMessage()
{
    QString title, text;
    QWidget* owner = nullptr;
    QMessageBox::StandardButtons buttons;
    // Starting from AutoText, the PlainText check can only pass because the box set it.
    Qt::TextFormat format = Qt::AutoText;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        owner = box->parentWidget();
        buttons = box->standardButtons();
        format = box->textFormat();
        // Clicking OK closes the box, which lets ShowMessage return.
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage("<b>Problem launching file</b>");
    QCOMPARE(title, QString("Ormelin 1.5"));
    QCOMPARE(text, QString("<b>Problem launching file</b>"));
    QCOMPARE(owner, &m_main);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(format, Qt::PlainText);
}

void DialogsTest::askYesNo_data()
{
    QTest::addColumn<int>("answer"); // a standard button, or 0 for the Escape key
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes goes on") << int(QMessageBox::Yes) << true;
    QTest::newRow("no stops") << int(QMessageBox::No) << false;
    QTest::newRow("escape stops") << 0 << false;
}

void DialogsTest::askYesNo()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    QString title;
    // owner starts as the main window, so the expected nullptr can only come from the box itself.
    QWidget* owner = &m_main;
    QMessageBox::StandardButtons buttons;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        owner = box->parentWidget();
        buttons = box->standardButtons();
        // Row 0 presses Escape instead of a button, which must count as No.
        if (answer)
            box->button(QMessageBox::StandardButton(answer))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(AskYesNo("Remove this photo?"), expected);
    QCOMPARE(title, QString("Ormelin 1.5"));
    // Unlike ShowMessage, the question box is expected to have no parent widget.
    QCOMPARE(owner, nullptr);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
}

// Title and filter as given, owned by the main window; the chosen path comes back, a cancel
// gives nothing.
void DialogsTest::pickFile()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("a photo.jpg");
    QFile f(photo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QString title;
    QStringList filters;
    QWidget* owner = nullptr;
    QString start;
    // Started from some other folder, the chooser opens in the user's home folder.
    const QString before = QDir::currentPath();
    // The current folder is the photo's folder, so a dialog that opened there would be told apart
    // from one that opened in home.
    QVERIFY(QDir::setCurrent(dir.path()));
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        start = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        owner = dialog->parentWidget();
        // No portal here: Qt's own dialog, on the screen.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // The whole frame, title bar included, must lie inside the available area.
        QVERIFY(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
        dialog->selectFile(photo);
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto chosen = PickFile("Choose file", "Image JPG (*.jpg)|*.jpg|Image GIF (*.gif)|*.gif");
    // Restored before the checks, so a failing QCOMPARE cannot leave the process in the temporary
    // folder.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(chosen, std::optional<QString>(photo));
    QCOMPARE(start, QDir::homePath());
    QCOMPARE(title, QString("Choose file"));
    QCOMPARE(filters, (QStringList { "Image JPG (*.jpg)", "Image GIF (*.gif)" }));
    QCOMPARE(owner, &m_main);

    // Rejecting the dialog must give nullopt, not an empty string.
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    QCOMPARE(PickFile("Choose file", "Image JPG (*.jpg)|*.jpg"), std::nullopt);
}

void DialogsTest::dialogPlace_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("over");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("place");
    const QRect desktop(0, 0, 1280, 800);
    // The window's centre is (220, 247); a 200x100 box centred there starts at 120, 197.
    QTest::newRow("centred on the window") << QSize(200, 100) << QSize(50, 50) << QRect(100, 100, 240, 294)
                                           << desktop << QRect(120, 197, 200, 100);
    // The screen's centre is (640, 400), so the box starts at 540, 350.
    QTest::newRow("no window: centred on the screen")
        << QSize(200, 100) << QSize(50, 50) << QRect() << desktop << QRect(540, 350, 200, 100);
    // Centring on (1320, 897) would leave the screen; the box is pushed back to 1280 - 200 = 1080
    // and 800 - 100 = 700.
    QTest::newRow("window near the edge: kept on screen")
        << QSize(200, 100) << QSize(50, 50) << QRect(1200, 750, 240, 294) << desktop
        << QRect(1080, 700, 200, 100);
    // 624x412 does not fit 240x320, so it shrinks to the whole available area, still above the
    // 200x250 minimum.
    QTest::newRow("file chooser on a 240x320 screen")
        << QSize(624, 412) << QSize(200, 250) << QRect(0, 0, 240, 294) << QRect(0, 0, 240, 320)
        << QRect(0, 0, 240, 320);
    // Width shrinks to 360; the height 412 fits and is centred on the window's centre y = 32 + 344
    // = 376, giving 376 - 206 = 170.
    QTest::newRow("file chooser on a 360x720 phone, under its top bar")
        << QSize(624, 412) << QSize(200, 250) << QRect(0, 32, 360, 688) << QRect(0, 32, 360, 688)
        << QRect(0, 170, 360, 412);
    // The minimum 300x400 exceeds the screen, so the box keeps the minimum with its top left
    // corner at the screen's corner.
    QTest::newRow("larger minimum: top left corner on screen")
        << QSize(624, 412) << QSize(300, 400) << QRect(0, 0, 240, 294) << QRect(0, 0, 240, 320)
        << QRect(0, 0, 300, 400);
}

void DialogsTest::dialogPlace()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, over);
    QFETCH(QRect, available);
    QFETCH(QRect, place);
    QCOMPARE(DialogPlace(wanted, minimum, over, available), place);
}

// A question opens centred on the program's window, not on the screen, and fits the screen.
void DialogsTest::boxesOpenOverTheProgramWindow()
{
    // Shown at a known place so the boxes' positions can be checked against its frame.
    m_main.setGeometry(40, 60, 240, 294);
    m_main.show();
    QRect question, message;
    WhenModal([&](QWidget* w) {
        question = w->frameGeometry();
        static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
    });
    AskYesNo("Update Note about this Cell ?");
    WhenModal([&](QWidget* w) {
        message = w->frameGeometry();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    ShowMessage("Problem with the store file /home/user/.local/share/ormelin/settings.ini: the disk is full");
    // Hidden before the checks; its frame geometry still gives the centre used below.
    m_main.hide();
    const QRect available = m_main.screen()->availableGeometry();
    for (const QRect& box : { question, message }) {
        QVERIFY2(available.contains(box),
            qPrintable(QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        // Horizontally within 40 pixels of the window's centre, or pushed to the screen's left
        // edge when the box is too wide to be centred there.
        QVERIFY2(qAbs(box.center().x() - m_main.frameGeometry().center().x()) <= 40
                || box.left() == available.left(),
            qPrintable(QString::number(box.center().x())));
        QVERIFY(qAbs(box.center().y() - m_main.frameGeometry().center().y()) <= 40);
    }
}

// Owned by the screen that asks (here a modal screen over the main window).
void DialogsTest::pickFolder()
{
    QTemporaryDir dir;
    QDialog screen(&m_main);
    std::optional<QString> chosen, cancelled;
    QWidget* owner = nullptr;
    // Both pickers run from inside screen.exec(), so the screen is the active modal window when
    // each opens.
    QTimer::singleShot(0, &screen, [&] {
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            owner = dialog->parentWidget();
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            dialog->selectFile(dir.path());
            static_cast<QDialog*>(dialog)->accept();
        });
        // An empty title is accepted; only the owner and the chosen path are checked.
        chosen = PickFolder(&screen, QString());
        WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        cancelled = PickFolder(&screen, "Import");
        // Accepting ends screen.exec() so the checks below can run.
        screen.accept();
    });
    screen.exec();
    QCOMPARE(chosen, std::optional<QString>(dir.path()));
    QCOMPARE(owner, &screen);
    QCOMPARE(cancelled, std::nullopt);
}

void DialogsTest::fitWords_data()
{
    // Zero-width space: a break opportunity that draws nothing.
    const QChar zw(0x200B);
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitted");
    QTest::newRow("short words stay") << "Remove this photo?"
                                      << "Remove this photo?";
    // The path has 28 characters; split(QString()) gives an empty piece at each end plus one per
    // character, so mid(1, 28) takes the characters and join puts 27 zero-width spaces between
    // them, none after the last.
    QTest::newRow("a long word wraps anywhere") << "File /abcdefghij/abcdefghij/x.jpg\nmissing"
                                                << "File "
            + QString("/abcdefghij/abcdefghij/x.jpg").split(QString()).mid(1, 28).join(zw) + "\nmissing";
    // Runs of blanks, empty lines and a trailing blank come back unchanged.
    QTest::newRow("blanks and line breaks kept") << "a  b\n\nc "
                                                 << "a  b\n\nc ";
    QTest::newRow("empty") << ""
                           << "";
}

// Words wider than the room (here 100 pixels) get a break opportunity after every character.
void DialogsTest::fitWords()
{
    QFETCH(QString, text);
    QFETCH(QString, fitted);
    QFont font;
    font.setPixelSize(12);
    // 100 pixels of room with a 12-pixel font.
    QCOMPARE(FitWords(text, font, 100), fitted);
}

// A message holding a long path without blanks wraps within the screen's width.
void DialogsTest::longWordsWrapToTheScreen()
{
    // Each step adds 29 characters: 20 steps give 590, so the loop stops at 21 steps and 619.
    QString path = "/home/user";
    while (path.size() < 600)
        path += "/a-folder-name-without-blanks";
    const QString text = "Problem with the store file " + path + ":\nthe disk is full";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect box;
    int labelWidth = 0;
    int widestRun = 0; // the widest text between two break opportunities
    QString shown;
    WhenModal([&](QWidget* w) {
        auto* message = qobject_cast<QMessageBox*>(w);
        QVERIFY(message);
        // The box is read only once it is visible and has had 20 ms to settle its layout.
        QTRY_VERIFY(message->isVisible());
        QTest::qWait(20);
        box = message->frameGeometry();
        shown = message->text();
        // qt_msgbox_label is the object name of the label inside Qt's message box.
        if (auto* label = message->findChild<QLabel*>("qt_msgbox_label")) {
            labelWidth = label->width();
            // Splits at blanks and zero-width spaces, the places where the label may break a line.
            static const QRegularExpression breaks("[\\s\\x{200B}]+");
            for (const QString& run : shown.split(breaks, Qt::SkipEmptyParts))
                widestRun = std::max(widestRun, label->fontMetrics().horizontalAdvance(run));
        }
        message->button(QMessageBox::Ok)->click();
    });
    ShowMessage(text);
    // With the zero-width spaces removed the text is unchanged, so only break marks were added.
    QCOMPARE(QString(shown).remove(QChar(0x200B)), text);
    QVERIFY2(available.contains(box), qPrintable(QString("%1 wide").arg(box.width())));
    QVERIFY(labelWidth > 0);
    QVERIFY2(widestRun <= labelWidth, qPrintable(QString("%1 > %2").arg(widestRun).arg(labelWidth)));
}

// On a small screen a long path is shortened in its middle until the text fits the room's height;
// the start and the end of the text stay.
void DialogsTest::longTextFitsASmallScreen()
{
    QString path = "/home/user";
    // Folders numbered 0 to 11, so the text ends with "blanks-11".
    for (int i = 0; i < 12; ++i)
        path += QString("/a-long-folder-name-without-blanks-%1").arg(i);
    const QString text = "Problem with the store file " + path + "/settings.ini:\ncannot read " + path;
    QFont font;
    font.setPixelSize(12);
    const QSize room(180, 160);
    const QString fitted = FitText(text, font, room);
    const QFontMetrics metrics(font);
    // Measured with word wrap at the room's width and an unlimited height, so an overflow shows in
    // the height.
    const QRect used = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, fitted);
    QVERIFY2(used.height() <= room.height(), qPrintable(QString::number(used.height())));
    QVERIFY(used.width() <= room.width());
    const QString plain = QString(fitted).remove(QChar(0x200B));
    // U+2026, the horizontal ellipsis, marks where the middle was cut.
    QVERIFY(plain.contains(QChar(0x2026)));
    QVERIFY(plain.startsWith("Problem with the store file /home/user/a-long"));
    QVERIFY(plain.contains("blanks-11/settings.ini:\ncannot read /home/user/a-long"));
    QVERIFY(plain.endsWith("blanks-11"));
    // No room at all: still the start and the end of every word, each a few characters.
    const QString tiny = QString(FitText(text, font, QSize(0, 0))).remove(QChar(0x200B));
    QVERIFY2(
        tiny.startsWith("P") && tiny.endsWith("1") && tiny.contains(" the store file /h"), qPrintable(tiny));
    // Under a quarter of the original length.
    QVERIFY(tiny.size() < text.size() / 4);
    // Room enough: nothing is left out.
    QCOMPARE(QString(FitText(text, font, QSize(180, 2000))).remove(QChar(0x200B)), text);
}

void DialogsTest::fileDialogFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("narrow");
    // The first two rows are narrow enough that the side bar is expected to be hidden.
    QTest::newRow("240x320 screen") << QRect(0, 0, 240, 320) << true;
    QTest::newRow("360x720 phone under its top bar") << QRect(0, 32, 360, 688) << true;
    QTest::newRow("desktop") << QRect(0, 0, 1280, 800) << false;
}

// Qt's own chooser fits the screen's available area with its name field, Open and Cancel in view;
// on a narrow screen without its side bar.
void DialogsTest::fileDialogFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(bool, narrow);
    QFileDialog dialog(&m_main, "Choose file");
    // Qt's own widget dialog, so its children can be found by their object names below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters("Image JPG (*.jpg)|*.jpg|Image GIF (*.gif)|*.gif"));
    FitFileDialog(&dialog, available);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.width() <= available.width());
    QVERIFY(dialog.height() <= available.height());
    // sidebar, fileNameEdit and buttonBox are object names inside Qt's widget file dialog.
    auto* sidebar = dialog.findChild<QWidget*>("sidebar");
    QVERIFY(sidebar);
    QCOMPARE(sidebar->isVisible(), !narrow);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(name && buttons);
    QList<QWidget*> needed { name };
    for (QAbstractButton* b : buttons->buttons())
        needed << b;
    QCOMPARE(needed.size(), 3); // the name field, Open and Cancel
    for (QWidget* w : needed) {
        QVERIFY(w->isVisible());
        // The child's rectangle mapped into the dialog's coordinates, to check it is not clipped.
        const QRect inDialog(w->mapTo(&dialog, QPoint()), w->size());
        QVERIFY2(dialog.rect().contains(inDialog),
            qPrintable(w->objectName() + " " + w->metaObject()->className()));
        // At least 24 pixels wide, so none is squeezed to nothing.
        QVERIFY(w->width() >= 24);
    }
    dialog.reject();
}

void DialogsTest::fileChooserPortal_data()
{
    QTest::addColumn<QString>("portal"); // the interface the mock portal offers; empty for none
    QTest::addColumn<bool>("offered");
    QTest::newRow("portal with a file chooser") << "org.freedesktop.portal.FileChooser" << true;
    QTest::newRow("portal without a file chooser") << "org.freedesktop.portal.Settings" << false;
    QTest::newRow("no portal on the bus") << "" << false;
}

// The portal is asked for on the session bus (a private one here, with a mock portal).
void DialogsTest::fileChooserPortal()
{
    QFETCH(QString, portal);
    QFETCH(bool, offered);
    // An address with no bus behind it must give false rather than an error.
    QCOMPARE(FileChooserPortalOffered("unix:path=/nonexistent/bus"), false);
    QProcess daemon;
    // A private session bus; --print-address=1 writes its address as the first line on standard
    // output.
    daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    QVERIFY(daemon.waitForStarted());
    QVERIFY(daemon.waitForReadyRead(5000));
    const std::string address = daemon.readLine().trimmed().toStdString();
    QVERIFY(!address.empty());
    std::unique_ptr<sdbus::IConnection> mock;
    std::unique_ptr<sdbus::IObject> object;
    if (!portal.isEmpty()) {
        // The mock claims the portal's bus name and exposes a version property on the row's
        // interface at the portal's object path.
        mock = sdbus::createSessionBusConnectionWithAddress(address);
        mock->requestName("org.freedesktop.portal.Desktop");
        object = sdbus::createObject(*mock, "/org/freedesktop/portal/desktop");
        object->registerProperty("version").onInterface(portal.toStdString()).withGetter([] {
            return uint32_t(3);
        });
        object->finishRegistration();
        // Its event loop runs on its own thread, so it can answer the query made from this thread.
        mock->enterEventLoopAsync();
    }
    QCOMPARE(FileChooserPortalOffered(address), offered);
    // At start-up the portal's theme is picked where the portal is offered, unless the session or
    // the user named a theme.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // With no theme named, the portal's theme is expected to be picked only when offered and
    // installed.
    PreferFileChooserPortal();
    const QByteArray picked = qgetenv("QT_QPA_PLATFORMTHEME");
    // A theme already named must be left alone.
    qputenv("QT_QPA_PLATFORMTHEME", "kde");
    PreferFileChooserPortal();
    const QByteArray kept = qgetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    // Whether Qt has an xdgdesktopportal platform theme plugin installed; without it nothing is
    // picked even when the portal is offered.
    const bool themeInstalled = !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes")
                                     .entryList({ "*xdgdesktopportal*" }, QDir::Files)
                                     .isEmpty();
    QCOMPARE(picked, QByteArray(offered && themeInstalled ? "xdgdesktopportal" : ""));
    QCOMPARE(kept, QByteArray("kde"));
    // The mock's loop is left before its object and connection are destroyed.
    if (mock)
        mock->leaveEventLoop();
    object.reset();
    mock.reset();
    daemon.kill();
    daemon.waitForFinished();
}

// A session bus that takes connections and never answers (a stopped dbus-daemon) offers no
// portal, and says so within the handshake's limit instead of holding start-up for 90 s. Asked in a
// child process, killed if it still waits, so that the test cannot hang.
void DialogsTest::fileChooserPortalOnAMuteBus()
{
    QProcess daemon;
    daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    QVERIFY(daemon.waitForStarted());
    QVERIFY(daemon.waitForReadyRead(5000));
    const std::string address = daemon.readLine().trimmed().toStdString();
    QVERIFY(!address.empty());
    ::kill(pid_t(daemon.processId()), SIGSTOP);
    // The daemon was just stopped with SIGSTOP: connections can still be made to its socket, but
    // nothing answers them.
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    // The child exits with 1 if the portal is offered and 0 if not; _exit skips the parent's exit
    // handlers in the child.
    if (child == 0)
        ::_exit(FileChooserPortalOffered(address) ? 1 : 0);
    int status = 0;
    // Polls every 20 ms for up to 20 s.
    while (::waitpid(child, &status, WNOHANG) == 0 && clock.elapsed() < 20000)
        QThread::msleep(20);
    const bool waiting = ::waitpid(child, &status, WNOHANG) == 0;
    // A child still waiting is killed and reaped, so no process is left behind.
    if (waiting) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::kill(pid_t(daemon.processId()), SIGCONT);
    daemon.kill();
    daemon.waitForFinished();
    // Checked only after the daemon is resumed and killed, so a failure does not leave a stopped
    // daemon behind.
    QVERIFY2(!waiting, "still waiting on a stopped bus after 20 s");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    qInfo("answered in %lld ms", clock.elapsed());
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
