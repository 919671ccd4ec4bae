// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen: start-up, layout, the CellID action, Next photo and Write notes, driven
// through the real widgets with the simulated radio layer and the test camera.
#include "MainScreenFixture.h"

#include "paths/AppPaths.h"
#include "places/CellDatabase.h"
#include "places/PlaceBook.h"
#include "screens/ImageButton.h"
#include "store/IniFile.h"
#include "tests/fixtures/PaintedText.h"
#include "tests/fixtures/ScaledLayout.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {
// The cell the default scenario answers to the first query.
const QString Cell = "222-1-1234-5678";
// Keys of the cell's photo entries: the cell followed by _1, _2 or _3. Each may have a t_ key
// beside it holding its note.
const QString K1 = Cell + "_1", K2 = Cell + "_2", K3 = Cell + "_3";
} // namespace

// Drives the main form through its own widgets; every slot gets a fresh fixture through init and
// cleanup.
class MainScreenTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // First, while no query of this process has had an answer yet.
    void cellIdWithoutAnswer_data();
    void cellIdWithoutAnswer();

    void layout_data();
    void layout();
    void startupState();
    void softKeysWaitForModalScreens();
    void layoutFollowsTheWindowWidth_data();
    void layoutFollowsTheWindowWidth();
    void menusShowTheirItemsWhole_data();
    void menusShowTheirItemsWhole();
    void fitsATallWindow_data();
    void fitsATallWindow();
    void loadSettings_data();
    void loadSettings();
    void buttonFaces_data();
    void buttonFaces();
    void exitCloses_data();
    void exitCloses();
    void rendersScreen();

    void cellIdShowsCell_data();
    void cellIdShowsCell();
    void cellIdAgainShowsFirstPhoto();
    void storeErrorIsReported();

    void nextPhotoCycles();
    void nextPhotoWithoutAnother();
    void writeNotes_data();
    void writeNotes();
    void writeNotesRefusals();

    void exportPlaces_data();
    void exportPlaces();
    void learnThisPlace();
    void learnThisPlaceTakesTheNeighbours();
};

// Each row scripts one failed answer. label is what CellIdLabel shows afterwards: empty for the
// initfail rows, 0-0-0-0 for the error rows. why is the one text expected both in a box and on
// stderr.
void MainScreenTest::cellIdWithoutAnswer_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("why"); // in one line, in a message and on stderr
    QTest::newRow("no system bus")
        << "initfail 1"
        << ""
        << "No cell: the system bus cannot be reached, so the modem service cannot be asked.";
    QTest::newRow("no modem service")
        << "initfail 2"
        << ""
        << "No cell: the modem service is not running (start ModemManager, or oFono "
           "on phones that use it).";
    QTest::newRow("no modem") << "initfail 3"
                              << ""
                              << "No cell: no modem found.";
    QTest::newRow("location not allowed")
        << "error 2"
        << "0-0-0-0"
        << "No cell: location access is not allowed. Ask the administrator to allow this user the modem's "
           "location (polkit action org.freedesktop.ModemManager1.Location), then try again.";
    QTest::newRow("no network")
        << "error 3"
        << "0-0-0-0"
        << "No cell: no network (no SIM card, no coverage, or the modem is switched off).";
}

void MainScreenTest::cellIdWithoutAnswer()
{
    QFETCH(QString, scenario);
    QFETCH(QString, label);
    QFETCH(QString, why);
    // A memo stored under 0-0-0-0 must stay out of the cell note, even when the label shows that
    // id.
    WriteStore({ "[0-0-0-0]", "memo=never shown" });
    Scenario({ scenario });
    // Notes typed before the action must be cleared by it.
    TypeCellNote("typed");
    TypePhotoNote("typed too");
    // stderr into a pipe while the action runs.
    int pipeFds[2];
    // Both ends are non-blocking. A write past the pipe's buffer fails instead of hanging the
    // test, which only reads after the click, and the read loop stops once the pipe is empty.
    QCOMPARE(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    // Anything already buffered for stderr is written out before the redirection, so it does not
    // land in the pipe.
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    Click("CellIdButton");
    // What the action wrote is flushed into the pipe before stderr is put back.
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeFds[1]);
    QByteArray err;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, n);
    ::close(pipeFds[0]);
    QCOMPARE(CellIdText(), label);
    QCOMPARE(CellNoteText(), QString());
    QCOMPARE(PhotoNoteText(), QString());
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    // Exactly one box, holding the reason.
    QCOMPARE(m_answerer->seen, QStringList({ why }));
    // The same reason, after the program's name, is on stderr; the captured text is the failure
    // message.
    QVERIFY2(err.contains(("ormelin: " + why + "\n").toLocal8Bit()), err.constData());
    // One cue, played before any box and while the label was still empty, even in the rows that
    // then show 0-0-0-0.
    QCOMPARE(m_cues, QStringList({ "0|" }));
}

// Each row gives a control's class and its place at the written 240-pixel width. face is the image
// index expected of an image button at rest, -1 for any other widget.
void MainScreenTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<int>("face");
    QTest::newRow("CellNoteCaption") << "CellNoteCaption"
                                     << "QLabel" << QRect(2, 74, 233, 16) << -1;
    QTest::newRow("CellIdLabel") << "CellIdLabel"
                                 << "QLabel" << QRect(2, 117, 236, 20) << -1;
    QTest::newRow("CellNoteBox") << "CellNoteBox"
                                 << "QLineEdit" << QRect(0, 94, 240, 22) << -1;
    QTest::newRow("CellIdButton") << "CellIdButton"
                                  << "ImageButton" << QRect(6, 141, 40, 40) << 0;
    QTest::newRow("ExitButton") << "ExitButton"
                                << "ImageButton" << QRect(69, 141, 40, 40) << 1;
    QTest::newRow("ShotButton") << "ShotButton"
                                << "ImageButton" << QRect(132, 141, 40, 40) << 2;
    QTest::newRow("PictureButton") << "PictureButton"
                                   << "ImageButton" << QRect(195, 141, 40, 40) << 3;
    QTest::newRow("PreviewBox") << "PreviewBox"
                                << "PreviewBox" << QRect(135, 0, 105, 72) << -1;
    QTest::newRow("PhotoNoteBox") << "PhotoNoteBox"
                                  << "QPlainTextEdit" << QRect(2, 0, 94, 70) << -1;
    QTest::newRow("NextPhotoButton") << "NextPhotoButton"
                                     << "ImageButton" << QRect(99, 1, 32, 32) << 0;
    QTest::newRow("WriteNoteButton") << "WriteNoteButton"
                                     << "ImageButton" << QRect(99, 38, 32, 32) << 1;
}

void MainScreenTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(int, face);
    QWidget* w = Find<QWidget>(qPrintable(name));
    QVERIFY(w);
    // inherits compares class names, so kind must be the class name itself.
    QVERIFY(w->inherits(qPrintable(kind)));
    // Every listed control sits directly on the form, not inside another widget.
    QCOMPARE(w->parentWidget(), m_form.get());
    QCOMPARE(w->geometry(), place);
    if (face >= 0)
        QCOMPARE(w->property("imageIndex").toInt(), face);
}

void MainScreenTest::layoutFollowsTheWindowWidth_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("a 360-pixel phone") << 1.5;
    QTest::newRow("twice as wide") << 2.0;
}

// The window may be resized (maximised on a phone): the soft keys and every control follow.
void MainScreenTest::layoutFollowsTheWindowWidth()
{
    QFETCH(qreal, scale);
    QVERIFY(m_form->maximumWidth() > 240);
    // A QCOMPARE that fails inside the helper returns only from the helper, so this test stops
    // here by itself.
    CheckScaledLayout(m_form.get(), scale);
    if (QTest::currentTestFailed())
        return;
    // The soft keys' menus follow as well.
    auto* menu = Find<QMenu>("MenuPopup");
    const qreal points = menu->font().pointSizeF();
    // The window is set to 240 by 294 times the scale, which is 360 by 441 for 1.5; the menu's
    // point size must grow by the same factor.
    m_form->resize(qRound(240 * scale), qRound(294 * scale));
    QCOMPARE(menu->font().pointSizeF(), points * scale);
    m_form->resize(240, 294);
    // Never smaller than the written layout.
    m_form->resize(200, 250);
    // A resize below the minimum size is clamped to it, so the window stays 240 by 294, at scale
    // 1.
    QCOMPARE(m_form->size(), QSize(240, 294));
    QCOMPARE(LayoutScale(m_form.get()), 1.0);
}

// The scale is the smaller of width/240 and height/294: 1200 by 700 gives min(5, 2.38), the
// height's scale.
void MainScreenTest::menusShowTheirItemsWhole_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("scale 1") << QSize(240, 294);
    QTest::newRow("scale 1.5, a 360-pixel phone") << QSize(360, 441);
    QTest::newRow("scale 2.38, a landscape desktop window") << QSize(1200, 700);
    QTest::newRow("scale 3") << QSize(720, 882);
}

// A soft key's menu, in the font of the window's scale, paints every item's text (and its
// shortcut) whole: the items are as wide as the text and the room the style paints around it
// at that size.
void MainScreenTest::menusShowTheirItemsWhole()
{
    QFETCH(QSize, window);
    m_form->show();
    m_form->resize(window);
    for (const auto& [key, popup] :
        { std::pair("MenuSoftKey", "MenuPopup"), std::pair("ToolsSoftKey", "ToolsPopup") }) {
        auto* menu = Find<QMenu>(popup);
        // The menu takes the form's font, so it already has the scaled size.
        QCOMPARE(menu->font(), m_form->font());
        Click(key);
        QTRY_VERIFY(menu->isVisible());
        QStringList texts;
        for (const QAction* a : menu->actions()) {
            // The style paints an item's shortcut first, then its text.
            if (!a->shortcut().isEmpty())
                texts << a->shortcut().toString(QKeySequence::NativeText);
            texts << a->text();
        }
        // The menu is hidden before comparing, since a failed QCOMPARE returns at once and would
        // leave it open.
        const QStringList painted = PaintedTexts(menu);
        menu->hide();
        QCOMPARE(painted, texts);
    }
}

// resizedHidden hides the form before the resize and shows it after.
void MainScreenTest::fitsATallWindow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("resizedHidden");
    QTest::newRow("a phone shell maximises it before it shows") << QSize(360, 720) << true;
    QTest::newRow("a phone shell maximises it on screen") << QSize(360, 720) << false;
    QTest::newRow("a tall narrow desktop window") << QSize(240, 600) << false;
    QTest::newRow("a window just as tall as the layout") << QSize(480, 588) << false;
    QTest::newRow("a maximised desktop window, landscape") << QSize(1200, 700) << false;
}

// In a window taller than the layout at its width's scale, the soft keys stay at the bottom,
// nothing overlaps them, and every control is a finger's size at the screen's density where the
// height allows it. A window resized while hidden shows at its real scale.
void MainScreenTest::fitsATallWindow()
{
    QFETCH(QSize, window);
    QFETCH(bool, resizedHidden);
    if (resizedHidden)
        m_form->hide();
    // For example, 360 by 720 gives scale min(1.5, 2.45) = 1.5, so the layout is 441 pixels tall
    // and the window has height to spare.
    m_form->resize(window);
    if (resizedHidden) {
        // Its scale is the new one at once, for a screen opened over it before it shows, say.
        QCOMPARE(LayoutScale(m_form.get()), std::min(window.width() / 240.0, window.height() / 294.0));
        // While the form is still hidden, the soft key bar already sits on the new bottom edge.
        QCOMPARE(Find<QWidget>("SoftKeyBar")->geometry().bottom(), window.height() - 1);
        m_form->show();
    }
    // The window keeps the size asked for.
    QCOMPARE(m_form->size(), window);
    // The width's scale, or the height's in a landscape window (the layout then centred).
    const qreal scale = std::min(window.width() / 240.0, window.height() / 294.0);
    QCOMPARE(LayoutScale(m_form.get()), scale);
    auto* bar = Find<QWidget>("SoftKeyBar");
    // The soft key bar sits on the bottom edge, as wide as 240 at the scale, and centred within a
    // pixel. For 1200 by 700 it is qRound(571.4) = 571 pixels wide, in the middle of 1200.
    QCOMPARE(bar->geometry().bottom(), window.height() - 1);
    QCOMPARE(bar->width(), qRound(240 * scale));
    QVERIFY(qAbs(bar->geometry().center().x() - m_form->rect().center().x()) <= 1);
    const qreal dpi = m_form->screen()->physicalDotsPerInch();
    // The pixel size a control must reach to suit a finger at this screen's density.
    const qreal finger = MinimumControlPixels(dpi);
    const qreal heightScale = LayoutHeightScale(m_form.get());
    // The height's scale is never below the width's, and the layout at the height's scale must
    // still fit the window.
    QVERIFY(heightScale >= LayoutScale(m_form.get()));
    QVERIFY(qRound(294 * heightScale) <= window.height());
    // There is room when the 294-pixel layout, scaled so that a 22-pixel height reaches finger
    // size, still fits the window; only then must every control be that tall.
    const bool room = 294.0 * finger / 22 <= window.height();
    for (QWidget* w : m_form->findChildren<QWidget*>()) {
        // Skips widgets in other windows (the menus), unnamed ones, and Qt's own qt_ widgets.
        if (w->window() != m_form.get() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        // (Each number is rounded on its own: a widget at the right edge may overrun by a pixel.)
        QVERIFY2(m_form->rect().adjusted(0, 0, 1, 1).contains(w->geometry()), qPrintable(w->objectName()));
        // Only the form's direct children are checked against the bar; the soft keys lie inside
        // it.
        if (w->parentWidget() == m_form.get() && w != bar)
            QVERIFY2(!w->geometry().intersects(bar->geometry()), qPrintable(w->objectName()));
        // What counts as a control: the note boxes and every kind of button.
        const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QAbstractButton*>(w) || qobject_cast<ImageButton*>(w);
        if (control && room)
            QVERIFY2(w->height() >= finger,
                qPrintable(QString("%1: %2 < %3").arg(w->objectName()).arg(w->height()).arg(finger)));
    }
    // The height the layout leaves goes to the preview and the photo note side by side at the top;
    // the rows below them move down by as much; the small buttons beside them stay.
    const int spare = window.height() - qRound(294 * heightScale);
    QCOMPARE(Find<QWidget>("PreviewBox")->height(), qRound(72 * heightScale) + spare);
    QCOMPARE(Find<QWidget>("PhotoNoteBox")->height(), qRound(70 * heightScale) + spare);
    for (const auto& [name, y] : { std::pair("CellNoteCaption", 74), std::pair("CellNoteBox", 94),
             std::pair("CellIdLabel", 117), std::pair("ShotButton", 141) })
        QCOMPARE(Find<QWidget>(name)->y(), qRound(y * heightScale) + spare);
    // WriteNoteButton's top follows the height's scale alone, without the spare.
    QCOMPARE(Find<QWidget>("WriteNoteButton")->y(), qRound(38 * heightScale));
    // An image button grown taller shows its face at the button's width.
    auto* cellId = Find<ImageButton>("CellIdButton");
    // The width still follows the layout scale: 60 pixels at 1.5, for example.
    QCOMPARE(cellId->width(), qRound(40 * LayoutScale(m_form.get())));
    // Back at the written size, exactly the written layout.
    m_form->resize(240, 294);
    // The bar returns to the bottom rows of the written layout, 268 to 293.
    QCOMPARE(bar->geometry(), QRect(0, 268, 240, 26));
    QCOMPARE(Find<QWidget>("CellNoteBox")->geometry(), QRect(0, 94, 240, 22));
}

// The soft keys do nothing while a screen or a box is open over the window, so they look it.
void MainScreenTest::softKeysWaitForModalScreens()
{
    m_form->show();
    QWidget* bar = Find<QWidget>("SoftKeyBar");
    QWidget* menuKey = Find<QWidget>("MenuSoftKey");
    QVERIFY(bar->isEnabled());
    // Both start true, so a timer that never ran fails the test.
    bool enabledDuring = true;
    bool keyEnabledDuring = true;
    QDialog screen(m_form.get());
    // A zero-time timer fires inside exec's own event loop while the dialog is modal, samples both
    // widgets, and then closes the dialog.
    QTimer::singleShot(0, &screen, [&] {
        enabledDuring = bar->isEnabled();
        keyEnabledDuring = menuKey->isEnabled();
        screen.reject();
    });
    screen.exec();
    QVERIFY(!enabledDuring);
    QVERIFY(!keyEnabledDuring);
    // Once exec returns, the bar and its key are enabled again.
    QVERIFY(bar->isEnabled());
    QVERIFY(menuKey->isEnabled());
}

void MainScreenTest::startupState()
{
    // A second form is built just for this check. The fixture's form had its title set in SetUp,
    // so only a fresh one shows the title the form gives itself.
    QCOMPARE(MainForm().windowTitle(), QString("Ormelin"));
    QCOMPARE(m_form->objectName(), QString("MainForm"));
    QVERIFY(m_form->width() == 240);
    // Creation order is the order of the table.
    QStringList order;
    // Named widget children; menus are left out because the popups are children of the form too.
    for (QObject* child : m_form->children())
        if (child->isWidgetType() && !child->objectName().isEmpty() && !child->inherits("QMenu"))
            order << child->objectName();
    QCOMPARE(order,
        QStringList({ "SoftKeyBar", "CellNoteCaption", "CellIdLabel", "CellNoteBox", "CellIdButton",
            "ExitButton", "ShotButton", "PictureButton", "PreviewBox", "PhotoNoteBox", "NextPhotoButton",
            "WriteNoteButton" }));
    QCOMPARE(Find<QLabel>("CellNoteCaption")->text(), QString("note linked to current cell"));
    QCOMPARE(CellIdText(), QString());
    QCOMPARE(CellNoteText(), QString());
    QCOMPARE(PhotoNoteText(), QString());
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    QCOMPARE(m_form->palette().color(QPalette::Window), QColor(156, 255, 156));
    QCOMPARE(Find<QLabel>("CellIdLabel")->palette().color(QPalette::Window), QColor(191, 255, 255));
    // The texts of a popup's actions, in their order.
    auto texts = [this](const char* popup) {
        QStringList list;
        for (QAction* a : Find<QMenu>(popup)->actions())
            list << a->text();
        return list;
    };
    QCOMPARE(texts("MenuPopup"),
        QStringList({ "Exit", "About", "Settings", "Edit Photo", "Remove photo", "Remove Cell",
            "Learn this place" }));
    QCOMPARE(texts("ToolsPopup"),
        QStringList({ "SlideShow", "Browse shots", "Load cell positions", "Export places" }));
    // The note boxes ask a phone's on-screen keyboard for free text.
    QCOMPARE(Find<QWidget>("CellNoteBox")->inputMethodHints(), Qt::ImhNone);
    QVERIFY(Find<QWidget>("CellNoteBox")->testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(Find<QWidget>("PhotoNoteBox")->inputMethodHints(), Qt::ImhMultiLine);
    QCOMPARE(Find<QWidget>("MenuSoftKey")->property("text").toString(), QString("Menu"));
    QCOMPARE(Find<QWidget>("ToolsSoftKey")->property("text").toString(), QString("Tools"));
    QCOMPARE(m_cues, QStringList()); // no sound at start-up
    // Start-up reads the store but writes nothing.
    QVERIFY(!QFile::exists(QString::fromStdString(StorePath())));
    // Nor does start-up create the shoots folder.
    QVERIFY(!QDir(ShootsFolder()).exists());
}

void MainScreenTest::loadSettings_data()
{
    QTest::addColumn<QStringList>("store");
    QTest::addColumn<QString>("storeDir"); // "<shoots>" and "<data>" stand for the folders
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // No store file: the shoots folder under the data folder, and 320 by 240.
    QTest::newRow("no file: defaults") << QStringList() << "<shoots>" << 320 << 240;
    QTest::newRow("existing folder kept unchanged")
        << QStringList({ "[settings]", "storedir=<data>", "prefw=640", "prefh=480" }) << "<data>" << 640
        << 480;
    // A folder that does not exist falls back to the shoots folder; the valid width in the same
    // file is still taken.
    QTest::newRow("missing folder falls back")
        << QStringList({ "[settings]", "storedir=/no/such/folder/", "prefw=12" }) << "<shoots>" << 12 << 240;
    QTest::newRow("numbers that do not convert give defaults")
        << QStringList({ "[settings]", "prefw=wide", "prefh=1x" }) << "<shoots>" << 320 << 240;
}

void MainScreenTest::loadSettings()
{
    QFETCH(QStringList, store);
    QFETCH(QString, storeDir);
    QFETCH(int, width);
    QFETCH(int, height);
    // <data> is replaced in the lines before they are written, so the stored folder is one that
    // exists.
    for (QString& line : store)
        line.replace("<data>", DataFolder());
    const QString path = QString::fromStdString(StorePath());
    // The file's bytes before loading, to prove that loading does not rewrite it.
    QByteArray before;
    if (!store.isEmpty()) {
        WriteStore(store);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    m_form->LoadSettings();
    // Both placeholders are replaced in the expected folder.
    storeDir.replace("<shoots>", ShootsFolder()).replace("<data>", DataFolder());
    QCOMPARE(QString::fromStdString(m_form->Settings().StoreDir), storeDir);
    QCOMPARE(m_form->Settings().PreferredWidth, width);
    QCOMPARE(m_form->Settings().PreferredHeight, height);
    QFile f(path);
    // Without a store, loading must not create one.
    if (store.isEmpty()) {
        QVERIFY(!f.exists());
    } else {
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    // Loading creates no shoots folder either, even when that is the folder chosen.
    QVERIFY(!QDir(ShootsFolder()).exists());
}

void MainScreenTest::buttonFaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("normal");
    QTest::addColumn<int>("pressed");
    // The pressed faces of the four main buttons are their normal ones plus 4; those of the two
    // note buttons are plus 2.
    QTest::newRow("CellIdButton") << "CellIdButton" << 0 << 4;
    QTest::newRow("ExitButton") << "ExitButton" << 1 << 5;
    QTest::newRow("ShotButton") << "ShotButton" << 2 << 6;
    QTest::newRow("PictureButton") << "PictureButton" << 3 << 7;
    QTest::newRow("NextPhotoButton") << "NextPhotoButton" << 0 << 2;
    QTest::newRow("WriteNoteButton") << "WriteNoteButton" << 1 << 3;
}

void MainScreenTest::buttonFaces()
{
    QFETCH(QString, name);
    QFETCH(int, normal);
    QFETCH(int, pressed);
    auto* button = Find<ImageButton>(qPrintable(name));
    // Pressed inside the button, at (5, 5), the pressed face shows at once.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(button->imageIndex(), pressed);
    // Released outside: the normal face comes back and no action runs.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(button->imageIndex(), normal);
    // No action ran: the form is still visible and no box was shown.
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_answerer->seen, QStringList());
}

void MainScreenTest::exitCloses_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("ExitButton") << false;
    QTest::newRow("menu Exit") << true;
}

void MainScreenTest::exitCloses()
{
    QFETCH(bool, fromMenu);
    if (fromMenu)
        TriggerMenu("MenuPopup", "Exit");
    else
        Click("ExitButton");
    // Either way the form hides, without writing a store.
    QVERIFY(!m_form->isVisible());
    QVERIFY(!QFile::exists(QString::fromStdString(StorePath())));
}

void MainScreenTest::rendersScreen()
{
    const QImage shot = m_form->grab().toImage();
    // Written next to the build for inspection; the save must succeed.
    const QString png = QString(QT_TESTCASE_BUILDDIR) + "/main-screen.png";
    QVERIFY(shot.save(png));
    QCOMPARE(shot.width(), 240);
    const auto at = [&](int x, int y) { return QColor(shot.pixel(x, y)); };
    QCOMPARE(at(120, 230), QColor(156, 255, 156)); // background below the buttons
    QCOMPARE(at(7, 142), QColor(156, 255, 156)); // a black face corner shows the background
    QCOMPARE(at(120, 130), QColor(191, 255, 255)); // the empty CellId label
    // The faces are drawn in their colours: the average of each face's inside.
    const auto average = [&](const char* name) {
        // Shrunk by 6 pixels on every side, so the background at the edges and corners stays out
        // of the average: a 40 by 40 button gives 28 by 28, or 784 pixels.
        const QRect r = Find<QWidget>(name)->geometry().adjusted(6, 6, -6, -6);
        long sum[3] = { 0, 0, 0 };
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = at(x, y);
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        const long n = long(r.width()) * r.height();
        return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
    };
    // Each rule tests a face's average colour; a failure names the button and the colour found.
    const auto check = [&](const char* name, const std::function<bool(int, int, int)>& rule) {
        const QColor c = average(name);
        QVERIFY2(rule(c.red(), c.green(), c.blue()),
            qPrintable(QString("%1 face averages %2").arg(name, c.name())));
    };
    check("CellIdButton",
        [](int r, int g, int b) { return r < 140 && g < 140 && b < 160 && std::abs(r - g) < 40; });
    check("ExitButton", [](int r, int g, int b) { return r > b + 60 && g > b + 40; });
    check("ShotButton", [](int r, int g, int b) { return g > r + 20 && g > b + 20; });
    check("PictureButton", [](int r, int g, int b) { return b > r + 40 && b > g; });
    check("NextPhotoButton", [](int r, int g, int b) { return r > b + 40 && g > b + 20; });
    check("WriteNoteButton", [](int r, int g, int b) { return r > 180 && g > 180 && b > 160; });
}

void MainScreenTest::cellIdShowsCell_data()
{
    QTest::addColumn<QStringList>("store"); // <p1>, <p2>: existing photos; <gone>: a missing one
    QTest::addColumn<QString>("cellNote");
    QTest::addColumn<QString>("photoNote");
    QTest::addColumn<QString>("photo");
    // keysAfter lists the keys left in the cell's section after the action.
    QTest::addColumn<QStringList>("keysAfter");

    QTest::newRow("a cell never recorded") << QStringList() << ""
                                           << ""
                                           << "" << QStringList();
    QTest::newRow("only a note") << QStringList({ "[" + Cell + "]", "memo=Main square" }) << "Main square"
                                 << ""
                                 << "" << QStringList({ "memo" });
    // The stored photo note has spaces around it; it shows trimmed.
    QTest::newRow("first photo with its note") << QStringList(
        { "[" + Cell + "]", "memo=Market", K1 + "=<p1>", "t_" + K1 + "=  fountain  ", K2 + "=<p2>" })
                                               << "Market"
                                               << "fountain"
                                               << "<p1>" << QStringList({ "memo", K1, "t_" + K1, K2 });
    // The first photo's file is missing, so its entry and its note are removed and the second
    // photo shows.
    QTest::newRow("a dead first entry is skipped and dropped") << QStringList(
        { "[" + Cell + "]", K1 + "=<gone>", "t_" + K1 + "=old", K2 + "=<p2>", "t_" + K2 + "=two" })
                                                               << ""
                                                               << "two"
                                                               << "<p2>" << QStringList({ K2, "t_" + K2 });
    // With no photo left and no memo, the whole section is removed.
    QTest::newRow("all photos dead, no note: the section goes")
        << QStringList({ "[" + Cell + "]", K1 + "=<gone>", "t_" + K1 + "=old" }) << ""
        << ""
        << "" << QStringList();
    QTest::newRow("notes with line breaks come back whole")
        << QStringList({ "[" + Cell + "]", "memo=first\\nsecond", K1 + "=<p1>", "t_" + K1 + "=a\\nb\\\\c" })
        << "first\nsecond"
        << "a\nb\\c"
        << "<p1>" << QStringList({ "memo", K1, "t_" + K1 });
}

void MainScreenTest::cellIdShowsCell()
{
    QFETCH(QStringList, store);
    QFETCH(QString, cellNote);
    QFETCH(QString, photoNote);
    QFETCH(QString, photo);
    QFETCH(QStringList, keysAfter);
    // One JPEG and one PNG, so both formats are shown.
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("p2.png", "PNG");
    const auto fill = [&](QString s) {
        // gone.jpg is never created.
        return s.replace("<p1>", p1).replace("<p2>", p2).replace("<gone>", DataFolder() + "gone.jpg");
    };
    for (QString& line : store)
        line = fill(line);
    if (!store.isEmpty())
        WriteStore(store);
    // A note left in the box must be replaced by the stored one, or cleared.
    TypePhotoNote("left over");
    Click("CellIdButton");
    QCOMPARE(CellIdText(), Cell);
    QCOMPARE(CellNoteText(), cellNote);
    QCOMPARE(PhotoNoteText(), photoNote);
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), fill(photo));
    QCOMPARE(Keys(Cell), keysAfter);
    QCOMPARE(m_cues, QStringList({ "0|" })); // the beep comes before the screen changes
    // A cell never recorded gets no section from the action.
    if (store.isEmpty())
        QVERIFY(!Sections().contains(Cell));
    QCOMPARE(m_answerer->seen, QStringList());
}

void MainScreenTest::cellIdAgainShowsFirstPhoto()
{
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("p2.jpg");
    WriteStore({ "[" + Cell + "]", K1 + "=" + p1, K2 + "=" + p2 });
    // A new scenario file, so the radio layer starts again at its first line.
    Scenario({ Cell });
    Click("CellIdButton");
    Click("NextPhotoButton");
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p2);
    // A second CellID goes back to the first photo, not to the one on show.
    Click("CellIdButton");
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p1);
}

void MainScreenTest::storeErrorIsReported()
{
    // A store that cannot be read: the action says so, naming the file, and goes on living.
    QVERIFY(QDir().mkpath(QString::fromStdString(StorePath())));
    // The store path is taken by a folder, so reading the store fails; the cell still shows, and
    // one box names the path.
    Click("CellIdButton");
    QCOMPARE(CellIdText(), Cell);
    QCOMPARE(m_answerer->seen.size(), 1);
    QVERIFY2(
        m_answerer->seen[0].contains(QString::fromStdString(StorePath())), qPrintable(m_answerer->seen[0]));
    QCOMPARE(m_answerer->titles, QStringList({ "Ormelin 1.5" }));
}

void MainScreenTest::nextPhotoCycles()
{
    // Three pictures in two formats: JPEG, BMP and JPEG.
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("p2.bmp", "BMP"), p3 = MakePicture("p3.jpg");
    WriteStore({ "[" + Cell + "]", "memo=cell", K1 + "=" + p1, "t_" + K1 + "=one", K2 + "=" + p2,
        "t_" + K2 + "=two", K3 + "=" + p3, "t_" + K3 + "=three" });
    Click("NextPhotoButton"); // nothing on show yet: only the error cue
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    Click("CellIdButton");
    // A typed cell note must survive the steps, unsaved.
    TypeCellNote("typed, not saved");
    QStringList shown;
    for (int i = 0; i < 3; ++i) {
        Click("NextPhotoButton");
        shown << QString::fromStdString(m_form->CurrentPhoto()) + " " + PhotoNoteText();
    }
    // CellID shows p1, so the steps go to p2, p3 and back round to p1, each with its own note.
    QCOMPARE(shown, QStringList({ p2 + " two", p3 + " three", p1 + " one" }));
    QCOMPARE(m_cues.size(), 5); // the error cue, the beep, and one per step
    QCOMPARE(CellNoteText(), QString("typed, not saved"));
    // The button shows its rest face again after the clicks.
    QCOMPARE(Find<ImageButton>("NextPhotoButton")->imageIndex(), 0);
    QCOMPARE(m_answerer->seen, QStringList());
}

void MainScreenTest::nextPhotoWithoutAnother()
{
    const QString p1 = MakePicture("p1.jpg");
    // The second entry points at a file that does not exist.
    WriteStore({ "[" + Cell + "]", K1 + "=" + p1, "t_" + K1 + "=one", K2 + "=" + DataFolder() + "gone.jpg" });
    Click("CellIdButton");
    TypePhotoNote("edited");
    // Next finds no other living photo: p1 stays with the edited note untouched, no cue plays, and
    // the dead entry is dropped from the store.
    Click("NextPhotoButton");
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p1);
    QCOMPARE(PhotoNoteText(), QString("edited"));
    QCOMPARE(Keys(Cell), QStringList({ K1, "t_" + K1 }));
    QCOMPARE(m_cues.size(), 1); // only the CellID beep: no step, no cue
}

void MainScreenTest::writeNotes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("cellNote");
    QTest::addColumn<QString>("photoNote");
    QTest::addColumn<QString>("answer"); // "" = no question expected
    QTest::addColumn<bool>("jpeg");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("tagNotes"); // "cell note|photo note" inside the tag; "-" = no tag

    // answer is the reply queued for the question; tagNotes shows what lands in the EXIF
    // description.
    QTest::newRow("photo note, cell note unchanged")
        << "Market"
        << "Market"
        << "Nice view"
        << "" << true << "Recorded note Image!!- also in exif fields"
        << "Market"
        << "Market|Nice view";
    QTest::newRow("new cell note, empty photo note")
        << ""
        << "New"
        << ""
        << "" << true << "Recorded note Image and about this Cell!!- also in exif fields"
        << "New"
        << "New|";
    QTest::newRow("changed cell note, answer No")
        << "Old"
        << "New"
        << "p"
        << "no" << true << "Recorded note Image!!- also in exif fields"
        << "Old"
        << "Old|p";
    QTest::newRow("changed cell note, answer Yes")
        << "Old"
        << "New"
        << "p"
        << "yes" << true << "Recorded note Image and about this Cell!!- also in exif fields"
        << "New"
        << "New|p";
    // A bar inside the photo note is kept in the store but removed from the tag, whose fields are
    // separated by bars.
    QTest::newRow("a bar stays in the store, not in the tag")
        << ""
        << ""
        << "a|b"
        << "" << true << "Recorded note Image!!- also in exif fields"
        << ""
        << "|ab";
    // A PNG gets no tag, and the message leaves out its EXIF part.
    QTest::newRow("a picture that is no JPEG: no exif line") << ""
                                                             << ""
                                                             << "png"
                                                             << "" << false << "Recorded note Image!!"
                                                             << ""
                                                             << "-";
}

void MainScreenTest::writeNotes()
{
    QFETCH(QString, stored);
    QFETCH(QString, cellNote);
    QFETCH(QString, photoNote);
    QFETCH(QString, answer);
    QFETCH(bool, jpeg);
    QFETCH(QString, message);
    QFETCH(QString, memoAfter);
    QFETCH(QString, tagNotes);
    // A JPEG from the camera, which carries EXIF data, or a PNG, which has none.
    const QString photo = jpeg ? MakeExifJpeg("shot.jpg") : MakePicture("pic.png", "PNG");
    QVERIFY(!photo.isEmpty());
    // K1 is the only photo, so CellID puts it on show.
    QStringList store({ "[" + Cell + "]", K1 + "=" + photo });
    if (!stored.isEmpty())
        store << "memo=" + stored;
    WriteStore(store);
    Click("CellIdButton");
    TypeCellNote(cellNote);
    TypePhotoNote(photoNote);
    // The answer is queued before the click, since the question is modal.
    if (!answer.isEmpty())
        m_answerer->QueueAnswer(answer == "yes");
    Click("WriteNoteButton");
    QStringList expected;
    // The question is expected only in the rows that answer it, where a stored memo was changed.
    if (!answer.isEmpty())
        expected << "? Update Note about this Cell ?";
    expected << message;
    QCOMPARE(m_answerer->seen, expected);
    // No box came up that the test had not queued an answer for.
    QVERIFY(!m_answerer->unexpected);
    // The beep of CellID, then the note cue after the question and before the message.
    QCOMPARE(m_cues, QStringList({ "0|", QString("%1|%2").arg(answer.isEmpty() ? 0 : 1).arg(Cell) }));
    QCOMPARE(Read(Cell, "t_" + K1), photoNote);
    QCOMPARE(Read(Cell, "memo"), memoAfter);
    // After No, the cell note box shows the stored memo again.
    QCOMPARE(CellNoteText(), answer == "no" ? stored : cellNote);
    const std::string tag = Description(photo);
    // With "-", no tag may appear. Otherwise the tag holds the cell and both notes between the
    // <ormelin> markers, each field enclosed by bars.
    if (tagNotes == "-")
        QVERIFY(tag.find("<ormelin>") == std::string::npos);
    else
        QCOMPARE(QString::fromStdString(tag), "<ormelin>|" + Cell + "|" + tagNotes + "|</ormelin>");
    // WriteNoteButton is back at its rest face.
    QCOMPARE(Find<ImageButton>("WriteNoteButton")->imageIndex(), 1);
}

void MainScreenTest::writeNotesRefusals()
{
    // Nothing on show yet: the first refusal.
    Click("WriteNoteButton");
    const QString photo = MakePicture("p.jpg");
    WriteStore({ "[" + Cell + "]", K1 + "=" + photo });
    Click("CellIdButton");
    // A photo on show but nothing typed: the second refusal.
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList({ "No current image", "No current Note" }));

    // The photo on show lost its entry meanwhile: nothing is written and nothing is said.
    m_answerer->Clear();
    // The store is rewritten behind the form's back, without K1.
    WriteStore({ "[" + Cell + "]", "memo=kept" });
    TypePhotoNote("lost");
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList());
    // The store is untouched: only the memo remains.
    QCOMPARE(Keys(Cell), QStringList({ "memo" }));

    // A multi-line photo note is stored on one line and read back whole.
    WriteStore({ "[" + Cell + "]", K1 + "=" + photo });
    TypePhotoNote("line one\nline two");
    Click("WriteNoteButton");
    TIniFile ini(StorePath());
    // ReadNote gives the note back with its line break.
    QCOMPARE(ReadNote(ini, Cell.toStdString(), ("t_" + K1).toStdString()), std::string("line one\nline two"));
    QFile f(QString::fromStdString(StorePath()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Split on '\n' only, so each piece keeps its trailing CR.
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // [cell], the photo, its note, and the end after the last CR LF
    // The note is on the third line, which starts with the note's first line of text, so the break
    // did not end the line.
    QVERIFY(lines[2].startsWith(("t_" + K1 + "=line one").toUtf8()));

    // A pasted note holding a zero character is recorded without it.
    m_answerer->Clear();
    // A zero character inside the text.
    TypePhotoNote("pasted" + QString(QChar(0)) + " note");
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList({ "Recorded note Image!!- also in exif fields" }));
    // Stored with the zero removed and the words joined.
    QCOMPARE(Read(Cell, "t_" + K1), QString("pasted note"));
}

void MainScreenTest::exportPlaces_data()
{
    QTest::addColumn<QString>("chosen"); // the name given in the save dialog; empty: cancelled
    QTest::addColumn<bool>("brokenDatabase");
    QTest::addColumn<QString>("written"); // the file written, empty: none
    QTest::addColumn<QString>("start"); // its first bytes
    QTest::addColumn<QString>("message"); // %1: the data folder
    QTest::addColumn<QString>("existing"); // a file there before, holding "old"; the replacement is refused
    // Added to a message when cells without a known position were left out. The CSV row exports
    // both cells; the GPX and GeoJSON rows export none.
    const QString leftOut = "\n2 cells without a known position left out.\nNo cell database is loaded.";
    QTest::newRow("the extension names the format")
        << "places.csv" << false << "places.csv"
        << "cell,latitude,longitude,range,note,place,photo 1,photo 1 note\r\n"
        << "Exported 2 places to %1places.csv."
        << "";
    QTest::newRow("a bare name takes the filter's") << "places" << false << "places.gpx"
                                                    << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    << "Exported 0 places to %1places.gpx." + leftOut << "";
    QTest::newRow("geojson") << "places.GeoJSON" << false << "places.GeoJSON"
                             << "{\"type\":\"FeatureCollection\""
                             << "Exported 0 places to %1places.GeoJSON." + leftOut << "";
    QTest::newRow("a database that cannot be opened") << "places.gpx" << true << ""
                                                      << ""
                                                      << "\nNothing exported."
                                                      << "";
    QTest::newRow("cancelled") << "" << false << ""
                               << ""
                               << ""
                               << "";
    // The answerer says No to replacing the file; the dialog then comes back and is cancelled, and
    // the old file stays.
    QTest::newRow("a bare name of an existing file is not replaced unasked")
        << "places" << false << "places.gpx"
        << "old"
        << "%1places.gpx already exists.\nDo you want to replace it?"
        << "places.gpx";
}

// Tools > Export places: a save dialog names the file (its extension, else the filter shown, the
// format), the export is written, and a box says where and how many cells were left out.
void MainScreenTest::exportPlaces()
{
    QFETCH(QString, chosen);
    QFETCH(bool, brokenDatabase);
    QFETCH(QString, written);
    QFETCH(QString, start);
    QFETCH(QString, message);
    QFETCH(QString, existing);
    // An old file holding "old", with a No queued for the replace question.
    if (!existing.isEmpty()) {
        QFile old(DataFolder() + existing);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        m_answerer->QueueAnswer(false);
    }
    if (brokenDatabase) {
        // Text that is no cell database, written where the program looks for one.
        QFile db(QString::fromStdString(CellDatabasePath()));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write("not a cell database\n");
    }
    // Two cells. The first memo has an accented letter, a comma and quotes; the second cell is set
    // off by an empty line.
    WriteStore({ "[" + Cell + "]", "memo=Caff\u00E8, \"bar\"", Cell + "_1=/photos/a.jpg", "", "[1-2-3-4]",
        "memo=x" });
    // The store's bytes before the export, to show that the export leaves the store as it was.
    const QByteArray store = [this] {
        QFile f(QString::fromStdString(StorePath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // An empty name cancels the dialog.
    m_answerer->QueueFile(chosen.isEmpty() ? QString() : DataFolder() + chosen);
    TriggerMenu("ToolsPopup", "Export places");

    // Refusing to replace a file shows the dialog again (here cancelled).
    QCOMPARE(m_answerer->fileDialogTitles,
        QStringList(existing.isEmpty() ? 1 : 2, QStringLiteral("Export places")));
    // Only the end of the broken-database message is fixed; the other rows compare the whole text,
    // with the data folder filled in.
    if (message.isEmpty())
        QCOMPARE(m_answerer->messages, QStringList());
    else if (brokenDatabase)
        QVERIFY2(m_answerer->messages.size() == 1 && m_answerer->messages[0].endsWith(message),
            qPrintable(m_answerer->messages.join('|')));
    else
        QCOMPARE(m_answerer->messages, QStringList({ message.arg(DataFolder()) }));
    QStringList files = QDir(DataFolder()).entryList({ "places*" }, QDir::Files | QDir::Hidden);
    // Exactly the one file written, or none.
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList({ written }));
    if (!written.isEmpty()) {
        QFile f(DataFolder() + written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll().startsWith(start.toUtf8()), qPrintable(written));
    }
    QFile f(QString::fromStdString(StorePath()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The store is byte for byte as it was before.
    QCOMPARE(f.readAll(), store);
}

// The two tests defined after QTEST_MAIN are still slots declared in the class; the macro only
// defines main.
QTEST_MAIN(MainScreenTest)
// "Learn this place": a name, then the serving cell followed in the background; the cell added to
// the place. A name that cannot name a place is told; no name, nothing.
void MainScreenTest::learnThisPlace()
{
    Scenario(QStringList(100, Cell)); // one line per query
    m_form->SetLearnTiming(1, 50);
    // The input box gets "[Home]" and is accepted; the name is refused with a message.
    m_answerer->Then(ModalAnswerer::Enter("[Home]"));
    TriggerMenu("MenuPopup", "Learn this place");
    QCOMPARE(m_answerer->messages.size(), 1);
    QVERIFY(m_answerer->messages[0].startsWith("\"[Home]\" cannot name a place: "));
    // Cancelling the box adds no message, and nothing is learned.
    m_answerer->Then(ModalAnswerer::CancelInput("Home"));
    TriggerMenu("MenuPopup", "Learn this place");
    QCOMPARE(m_answerer->messages.size(), 1);
    QVERIFY(ReadPlaceBook(DataFolder().toStdString()).empty());

    // Clears what the answerer has seen so far.
    m_answerer->Clear();
    m_answerer->Then(ModalAnswerer::Enter("Home"));
    m_answerer->Then([](QWidget*) {}); // the learning screen runs by itself
    TriggerMenu("MenuPopup", "Learn this place");
    // First the name box, then the learning screen, then the box listing the cells learned.
    QCOMPARE(m_answerer->seen,
        QStringList({ "dialog InputForm", "dialog LearnPlaceForm", "Cells learned for \"Home\": " + Cell }));
    const std::vector<NamedPlace> places = ReadPlaceBook(DataFolder().toStdString());
    QCOMPARE(places.size(), size_t(1));
    // The book holds one place, with the serving cell alone.
    QCOMPARE(places[0].Cells, std::vector<std::string> { Cell.toStdString() });
}

// "Learn this place" learns the neighbouring cells the modem reports beside the serving cell: one
// reported at every look joins, one reported once does not.
void MainScreenTest::learnThisPlaceTakesTheNeighbours()
{
    const QString neighbour = "222-1-100-31";
    // Every look reports the cell and its neighbour; the second look also reports one more cell.
    QStringList looks(100, Cell + " " + neighbour);
    looks[1] += " 222-1-100-32";
    Scenario(looks);
    m_form->SetLearnTiming(1, 50);
    m_answerer->Then(ModalAnswerer::Enter("Corner"));
    m_answerer->Then([](QWidget*) {}); // the learning screen runs by itself
    TriggerMenu("MenuPopup", "Learn this place");
    const std::vector<NamedPlace> places = ReadPlaceBook(DataFolder().toStdString());
    QCOMPARE(places.size(), size_t(1));
    // The serving cell comes first, then the neighbour; the cell seen only once is not learned.
    QCOMPARE(places[0].Cells, (std::vector<std::string> { Cell.toStdString(), neighbour.toStdString() }));
}

#include "MainScreenTest.moc"
