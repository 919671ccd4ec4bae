// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's menu openers of the secondary screens: what each fills in before it
// shows its screen, and what the settings screen leaves in the main screen.
#include "FormsTestKit.h"

#include "app/MainForm.h"
#include "media/CuePlayer.h"
#include "screens/Dialogs.h"
#include "screens/ImageButton.h"
#include "store/IniFile.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Runs `act` on the screen once it is shown; the answerer stays free for the boxes it opens.
ModalAnswerer::Step Later(const std::function<void(QDialog*)>& act)
{
    // The answerer calls this with the newly shown widget; a non-dialog fails the test and returns
    // before scheduling. The zero-delay timer runs `act` only once the dialog's own event loop is
    // turning. Because the dialog is the timer's context, the call is dropped if the dialog is
    // destroyed first.
    return [act](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        QVERIFY(dialog);
        QTimer::singleShot(0, dialog, [dialog, act] { act(dialog); });
    };
}
} // namespace

class OpenersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set once for the whole test case, the default-sound hook counts cues instead of playing
        // them; with TestStore's empty sounds folder every cue lands here.
        SetDefaultSound([this] { ++m_cues; });
    }
    void init() { m_cues = 0; }
    void aboutStartsWithCaption();
    void settingsShowsAndKeepsValues();
    void browseListsCellsWithCue();
    void slideShowOpensAndCloses();

private:
    int m_cues = 0;
};

// Every test sets the caption and registers the main window the same way before calling an opener.
void OpenersTest::aboutStartsWithCaption()
{
    TestStore store;
    MainForm main;
    main.setWindowTitle(MainForm::kCaption);
    SetMainWindow(&main);
    ModalAnswerer answers;
    QString text;
    answers.Then(Later([&](QDialog* about) {
        QCOMPARE(about->objectName(), QStringLiteral("AboutForm"));
        text = about->findChild<QPlainTextEdit*>("HelpBox")->toPlainText();
        about->findChild<QPushButton*>("BackButton")->click();
    }));
    main.OpenAbout();
    // Checked after OpenAbout returns: the screen is modal, so the step ran and Back closed it
    // before this line.
    QVERIFY(text.startsWith("Ormelin 1.5\nOrmelin scatta foto"));
}

void OpenersTest::settingsShowsAndKeepsValues()
{
    TestStore store;
    MainForm main;
    main.setWindowTitle(MainForm::kCaption);
    SetMainWindow(&main);
    ModalAnswerer answers;
    QStringList shown;
    // The values are read before any edit. Update is expected to raise a message box that the
    // answerer records in messages; Back then closes the screen.
    answers.Then(Later([&](QDialog* settings) {
        for (const char* box : { "FolderBox", "WidthBox", "HeightBox" })
            shown << settings->findChild<QLineEdit*>(box)->text();
        settings->findChild<QLineEdit*>("WidthBox")->setText("640");
        settings->findChild<QLineEdit*>("FolderBox")->setText("/no/such/folder");
        settings->findChild<QPushButton*>("UpdateButton")->click();
        settings->findChild<QPushButton*>("BackButton")->click();
    }));
    main.OpenSettings();
    // Right after the first start: the effective store folder and the default size.
    QCOMPARE(shown, (QStringList { QString::fromStdString(store.Dir() + "shoots/"), "320", "240" }));
    QCOMPARE(answers.messages, QStringList { "Settings Updated!" });
    // The edited folder comes back with a trailing '/', even though it does not exist. Height
    // keeps 240 because only the width was changed, and prefw in settings.ini shows the update
    // reached the file.
    QCOMPARE(main.Settings().StoreDir, std::string("/no/such/folder/"));
    QCOMPARE(main.Settings().PreferredWidth, 640);
    QCOMPARE(main.Settings().PreferredHeight, 240);
    QCOMPARE(TIniFile(store.Ini()).ReadNumber("settings", "prefw", 0), 640);
}

void OpenersTest::browseListsCellsWithCue()
{
    // Each pass gets its own store and main screen: once with a prepared settings.ini, once with
    // none at all.
    for (const bool withStore : { true, false }) {
        TestStore store;
        // Both "settings" and "Settings" are present. The expected list keeps "Settings" but not
        // the lowercase section, shows a memo as "| park", lists a section without one bare, and
        // keeps file order.
        if (withStore)
            store.WriteIni("[settings]\r\nprefw=1\r\n[222-1-100-7]\r\nmemo=park\r\n[222-1-100-8]\r\nx=1\r\n"
                           "[Settings]\r\nx=1\r\n");
        MainForm main;
        main.setWindowTitle(MainForm::kCaption);
        SetMainWindow(&main);
        ModalAnswerer answers;
        QStringList entries;
        int cuesWhenShown = -1;
        answers.Then(Later([&](QDialog* browse) {
            QCOMPARE(browse->objectName(), QStringLiteral("BrowseForm"));
            auto* list = browse->findChild<QComboBox*>("CellList");
            for (int i = 0; i < list->count(); ++i)
                entries << list->itemText(i);
            QCOMPARE(list->currentIndex(), -1);
            cuesWhenShown = m_cues;
            browse->reject();
        }));
        // init() only resets per test, but this loop opens the screen twice, so the count restarts
        // for each pass.
        m_cues = 0;
        main.OpenBrowse();
        QCOMPARE(cuesWhenShown, 1); // "clack" before the screen shows
        if (withStore)
            QCOMPARE(entries, (QStringList { "222-1-100-7| park", "222-1-100-8", "Settings" }));
        else
            QCOMPARE(entries, QStringList());
    }
}

void OpenersTest::slideShowOpensAndCloses()
{
    TestStore store;
    MainForm main;
    main.setWindowTitle(MainForm::kCaption);
    SetMainWindow(&main);
    ModalAnswerer answers;
    bool shownOff = false;
    answers.Then(Later([&](QDialog* show) {
        QCOMPARE(show->objectName(), QStringLiteral("SlideShowForm"));
        auto* timer = show->findChild<QTimer*>("SlideTimer");
        // True only if, at the moment the screen shows, the slide timer is idle and the status box
        // is empty.
        shownOff
            = !timer->isActive() && show->findChild<QPlainTextEdit*>("StatusBox")->toPlainText().isEmpty();
        timer->start(); // running when the screen closes
        show->reject();
    }));
    main.OpenSlideShow();
    QVERIFY(shownOff);
    // No box appeared that the answerer had no step for, even though the screen closed with its
    // timer running.
    QCOMPARE(answers.unplanned, 0);
}

QTEST_MAIN(OpenersTest)
#include "OpenersTest.moc"
