// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen by keyboard alone: Tab and Shift+Tab through every control in reading order
// without typing into a note, Space and Enter press the focused button, the shortcuts and the
// tooltips that name them, the browse menu from the keyboard, and focus that can be seen.
#include "MainScreenFixture.h"

#include "screens/BrowseForm.h"
#include "screens/ImageButton.h"
#include "screens/SettingsForm.h"
#include "screens/SlideShowForm.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {
// The cell that SetUp's scenario answers to the first query, so one CellID action puts exactly
// this text in CellIdLabel.
const QString Cell = "222-1-1234-5678";

// Shows `window` and makes it the active one, as a user's click would.
bool Activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    // Returns what qWaitForWindowActive returns, false on timeout, so each caller QVERIFYs it; the
    // key clicks below go to QApplication::focusWidget(), which needs an active window.
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// The object names of the widgets the focus visits, `count` presses of Tab (or Shift+Tab) on.
QStringList Visit(Qt::KeyboardModifiers modifiers, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Each press goes to the widget that has focus now, and the name is read after it. The
        // list therefore starts with the widget after the starting one and follows the focus chain
        // press by press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        names << QApplication::focusWidget()->objectName();
    }
    return names;
}
} // namespace

// Each slot runs on a fresh main form: QtTest calls init and cleanup around every test function
// and every data row.
class KeyboardTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void spaceAndEnterPress();
    void shortcuts();
    void tooltipsNameButtonAndShortcut();
    void browseMenuFromKeyboard_data();
    void browseMenuFromKeyboard();
    void focusIsVisible();
};

// Each row lists a screen's controls in the order Tab must reach them, beginning with the control
// after the last one, because the test starts the walk from the last.
void KeyboardTest::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("main") << "main"
                          << QStringList { "PhotoNoteBox", "NextPhotoButton", "WriteNoteButton",
                                 "CellNoteBox", "CellIdButton", "ExitButton", "ShotButton", "PictureButton",
                                 "MenuSoftKey", "ToolsSoftKey" };
    QTest::newRow("browse") << "browse"
                            << QStringList { "CellList", "CellMemoButton", "NextPhotoButton", "MenuButton",
                                   "PhotoNoteBox", "PhotoMemoButton" };
    QTest::newRow("slide show") << "slide show" << QStringList { "PlayButton", "StatusBox", "PauseButton" };
    QTest::newRow("settings") << "settings"
                              << QStringList { "FolderBox", "FolderButton", "WidthBox", "HeightBox",
                                     "UpdateButton", "BackButton", "RemindBox" };
}

// Tab goes round every control in reading order and Shift+Tab back; a note box hands the focus
// on instead of taking a tab character.
void KeyboardTest::tabFollowsReadingOrder()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, order);
    std::unique_ptr<QWidget> form;
    QWidget* window = m_form.get();
    // The screen named in the row is built as a child of the main form; the "main" row builds
    // none, so the main form itself is walked.
    if (screen == "browse")
        form = std::make_unique<BrowseForm>(m_form.get());
    else if (screen == "slide show")
        form = std::make_unique<SlideShowForm>(m_form.get());
    else if (screen == "settings")
        form = std::make_unique<SettingsForm>(&m_form->Settings(), m_form.get());
    if (form)
        window = form.get();
    QVERIFY(Activate(window));
    // Every note box holds text first, so a Tab typed into a box instead of moving on would show
    // as a changed text at the end.
    for (auto* box : window->findChildren<QPlainTextEdit*>())
        box->setPlainText("note");
    // Starting on the last entry makes n presses visit the whole list and end where they began,
    // which also proves the chain closes into a ring.
    window->findChild<QWidget*>(order.last())->setFocus();

    const int n = int(order.size());
    QCOMPARE(Visit(Qt::NoModifier, n), order);
    QStringList backwards;
    // Shift+Tab from the same last entry visits order[n-2] down to order[0], then wraps: i = -1
    // gives (-1 + n) % n = n - 1. For the slide show (n = 3) that is StatusBox, PlayButton,
    // PauseButton.
    for (int i = n - 2; i >= -1; --i)
        backwards << order[(i + n) % n];
    QCOMPARE(Visit(Qt::ShiftModifier, n), backwards);
    for (auto* box : window->findChildren<QPlainTextEdit*>())
        QCOMPARE(box->toPlainText(), QString("note"));
}

void KeyboardTest::spaceAndEnterPress()
{
    QVERIFY(Activate(m_form.get()));
    Find<QWidget>("CellIdButton")->setFocus();
    // Space on a focused image button runs its action as a click would: here CellID, which shows
    // the scenario's cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(CellIdText(), Cell);
    QCOMPARE(Find<ImageButton>("CellIdButton")->imageIndex(), 0); // up again after the key
    Find<QWidget>("WriteNoteButton")->setFocus();
    // Return on WriteNoteButton runs Write notes; with no photo on show it gives the same refusal
    // as a click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_answerer->messages, QStringList { "No current image" });
}

void KeyboardTest::shortcuts()
{
    QVERIFY(Activate(m_form.get()));
    Find<QWidget>("PhotoNoteBox")->setFocus(); // from inside a note, too
    // The shortcut is sent to the form while a note box holds focus; Ctrl+G must still run CellID
    // rather than type into the box.
    QTest::keyClick(m_form.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(CellIdText(), Cell);
    QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_answerer->messages, QStringList { "No current image" });
    // Each box or dialog the answerer closes took the activation, so the form is made active again
    // before the next shortcut.
    QVERIFY(Activate(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_B, Qt::ControlModifier);
    // Ctrl+B opens the browse screen, which the answerer records by its class name.
    QCOMPARE(m_answerer->seen.last(), QString("dialog BrowseForm"));
    QVERIFY(Activate(m_form.get()));
    QTest::keyClick(m_form.get(), Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q hides the form; QTRY_VERIFY keeps processing events until it is hidden or the timeout
    // passes.
    QTRY_VERIFY(!m_form->isVisible());
}

void KeyboardTest::tooltipsNameButtonAndShortcut()
{
    // Each tooltip names the action and, in brackets, the shortcut that runs it; NextPhotoButton
    // has the same tip on both screens.
    const QList<std::pair<const char*, QString>> expected { { "CellIdButton", "Get the cell (Ctrl+G)" },
        { "ExitButton", "Quit (Ctrl+Q)" }, { "ShotButton", "Take a photo (Ctrl+T)" },
        { "PictureButton", "Attach a picture (Ctrl+O)" }, { "NextPhotoButton", "Next photo (Ctrl+N)" },
        { "WriteNoteButton", "Record the notes (Ctrl+S)" } };
    for (const auto& [name, tip] : expected)
        QCOMPARE(Find<QWidget>(name)->toolTip(), tip);
    // The browse screen is built but not shown; the tooltips are read straight from its buttons.
    BrowseForm browse(m_form.get());
    const QList<std::pair<const char*, QString>> browseTips { { "PhotoMemoButton", "Photo note (Ctrl+S)" },
        { "CellMemoButton", "Cell note (Ctrl+E)" }, { "NextPhotoButton", "Next photo (Ctrl+N)" },
        { "MenuButton", "Menu (Shift+F10)" } };
    for (const auto& [name, tip] : browseTips)
        QCOMPARE(browse.findChild<QWidget*>(name)->toolTip(), tip);
}

void KeyboardTest::browseMenuFromKeyboard_data()
{
    // Key and modifiers are kept as plain ints and cast back to Qt::Key and Qt::KeyboardModifiers
    // in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Menu key in the list") << int(Qt::Key_Menu) << int(Qt::NoModifier) << "CellList";
    QTest::newRow("Shift+F10 in the note") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "PhotoNoteBox";
    QTest::newRow("Space on the button") << int(Qt::Key_Space) << int(Qt::NoModifier) << "MenuButton";
    QTest::newRow("Enter on the button") << int(Qt::Key_Return) << int(Qt::NoModifier) << "MenuButton";
}

void KeyboardTest::browseMenuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    BrowseForm browse(m_form.get());
    QVERIFY(Activate(&browse));
    browse.findChild<QWidget*>(focus)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // All four rows must open the same menu, whatever control holds the focus.
    QTRY_VERIFY(browse.BrowseMenu()->isVisible());
    // The menu opens with no item highlighted.
    QCOMPARE(browse.BrowseMenu()->activeAction(), nullptr);
    // Closed here, before the browse screen goes out of scope at the end of the row.
    browse.BrowseMenu()->close();
}

// A focused control looks different from an unfocused one: the image buttons and the soft keys.
void KeyboardTest::focusIsVisible()
{
    QVERIFY(Activate(m_form.get()));
    for (const char* name : { "CellIdButton", "NextPhotoButton", "MenuSoftKey", "ToolsSoftKey" }) {
        QWidget* control = Find<QWidget>(name);
        // Focus goes to the cell note box first, so each control is grabbed in its unfocused look.
        Find<QWidget>("CellNoteBox")->setFocus();
        const QImage unfocused = control->grab().toImage();
        // TabFocusReason is the reason keyboard navigation gives, so the control gets focus as a
        // Tab would give it.
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        // Any pixel difference passes; the control's name is the failure message.
        QVERIFY2(control->grab().toImage() != unfocused, name);
    }
}

// QTEST_MAIN builds the QApplication and runs the slots in declaration order. The .moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
