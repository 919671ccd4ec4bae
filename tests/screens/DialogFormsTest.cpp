// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsForm, InputForm and AboutForm driven through their widgets.
#include "FormsTestKit.h"

#include "paths/Reminders.h"
#include "places/PlaceBook.h"
#include "screens/AboutForm.h"
#include "screens/Dialogs.h"
#include "screens/InputForm.h"
#include "screens/LearnPlaceForm.h"
#include "screens/SettingsForm.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/ScaledLayout.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

// Qt Test object: each private slot runs as one test in declaration order, and a slot ending in
// _data builds the rows that QTest feeds, one run per row, to the slot of the same name without
// the suffix.
class DialogFormsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxNumber_data();
    void boxNumber();
    void settingsSaveWritesAndReadsBack_data();
    void settingsSaveWritesAndReadsBack();
    void settingsUpdateTwiceThenBack();
    void settingsBackSavesNothing();
    void settingsSaveFailureIsReported();
    void settingsFolderWithLineBreakIsRefused();
    void settingsSizeThatIsNoNumberIsRefused();
    void settingsFolderChooser();
    void settingsRemindersBox();
    void learnPlaceAddsTheCellsThatStayed();
    void learnPlaceCancelWhileAsking();
    void inputEnterCancelEscape();
    void editBoxesTellTheKeyboardWhatTheyTake();
    void aboutHelpText();
    void aboutScrollsWithAFinger();
    void formsFollowTheWindowWidth_data();
    void formsFollowTheWindowWidth();
    void fitScales_data();
    void fitScales();

private:
    // Registered as the program's main window in initTestCase; the message checks expect boxes to
    // carry its title, so it must live as long as the test object.
    QWidget m_main;
};

void DialogFormsTest::initTestCase()
{
    // This caption is what settingsSaveWritesAndReadsBack expects as the title of the "Settings
    // Updated!" box.
    m_main.setWindowTitle(QStringLiteral("Ormelin 1.5"));
    // initTestCase runs once before all tests, so every form built later finds this window already
    // registered.
    SetMainWindow(&m_main);
}

void DialogFormsTest::boxNumber_data()
{
    QTest::addColumn<QString>("text");
    // Because -1 marks a refused text, no row can expect the number -1 itself to be accepted.
    QTest::addColumn<int>("value"); // -1: refused
    QTest::newRow("digits") << "640" << 640;
    QTest::newRow("minus sign") << "-10" << -10;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("blanks at the ends") << " 12 " << 12;
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so negating that literal
    // would not give the lowest int32; the row expects that lowest value to be accepted.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("a word is refused") << "big" << -1;
    QTest::newRow("digits then a letter are refused") << "640a" << -1;
    QTest::newRow("a letter first is refused") << "a640" << -1;
    QTest::newRow("empty is refused") << "" << -1;
    QTest::newRow("sign alone is refused") << "-" << -1;
    QTest::newRow("a sign inside is refused") << "1-2" << -1;
    // One past the top of the int32 range must be refused rather than wrap around.
    QTest::newRow("too large is refused") << "99999999999" << -1;
    QTest::newRow("too small is refused") << "-2147483649" << -1;
}

// Comparing whole optionals means a wrong value and a missing value both fail with the two sides
// printed.
void DialogFormsTest::boxNumber()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const std::optional<int32_t> number = BoxNumber(text);
    if (value == -1)
        QVERIFY(!number);
    else
        QCOMPARE(number, std::optional<int32_t>(value));
}

namespace {
// Replaces a line edit's text the way a user would: select all and delete first, so keyClicks does
// not append to what ShowSettings filled in. QVERIFY returns only from this helper, so a missing
// box records a failure while the caller keeps running.
void Type(QWidget* form, const char* box, const QString& text)
{
    auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(box));
    QVERIFY(edit);
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
}

// Finds the button by object name and clicks it with the left mouse button, so the form's own
// clicked handling runs; QVERIFY2 names the missing button in the failure.
void Click(QWidget* form, const char* name)
{
    auto* button = form->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

// Each row gives the typed folder, width and height, then what the ini file should hold and the
// folder the in-memory settings should use.
void DialogFormsTest::settingsSaveWritesAndReadsBack_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("storedFolder");
    QTest::addColumn<int>("storedWidth");
    QTest::addColumn<int>("storedHeight");
    QTest::addColumn<QString>("usedFolder");
    QTest::newRow("folder without a slash gains one")
        << "/media/card/pics"
        << "640"
        << "480"
        << "/media/card/pics/" << 640 << 480 << "/media/card/pics/";
    QTest::newRow("folder with a slash is kept") << "/media/card/pics/"
                                                 << "0"
                                                 << "-10"
                                                 << "/media/card/pics/" << 0 << -10 << "/media/card/pics/";
    // Besides the empty folder, " 0" checks a leading blank and "+2" a plus sign in the size
    // boxes.
    QTest::newRow("empty folder saves a single slash") << ""
                                                       << " 0"
                                                       << "+2"
                                                       << "/" << 0 << 2 << "/";
    // The file keeps the folder as typed; the program uses it with exactly one final slash.
    QTest::newRow("doubled slash stored as typed") << "/media/card//"
                                                   << "1"
                                                   << "2"
                                                   << "/media/card//" << 1 << 2 << "/media/card/";
}

// Shows settings pointing into a fresh store, checks the three boxes were filled from them, types
// the row's values and presses Update, then checks the message, the file and the settings object.
void DialogFormsTest::settingsSaveWritesAndReadsBack()
{
    QFETCH(QString, folder);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, storedFolder);
    QFETCH(int, storedWidth);
    QFETCH(int, storedHeight);
    QFETCH(QString, usedFolder);

    // The store's Ini() is the file read back after the click.
    TestStore store;
    StoreSettings settings;
    SettingsForm form(&settings);
    form.ShowSettings(StoreSettings { store.Dir() + "shoots/", 320, 240 });
    QCOMPARE(
        form.findChild<QLineEdit*>("FolderBox")->text(), QString::fromStdString(store.Dir() + "shoots/"));
    QCOMPARE(form.findChild<QLineEdit*>("WidthBox")->text(), QStringLiteral("320"));
    QCOMPARE(form.findChild<QLineEdit*>("HeightBox")->text(), QStringLiteral("240"));
    Type(&form, "FolderBox", folder);
    Type(&form, "WidthBox", width);
    Type(&form, "HeightBox", height);

    // Created before the click so it is ready when the modal box opens during the click; it
    // records each box's text and title.
    ModalAnswerer answers;
    Click(&form, "UpdateButton");
    QCOMPARE(answers.messages, QStringList { "Settings Updated!" });
    QCOMPARE(answers.titles, QStringList { "Ormelin 1.5" });

    // The fallbacks apply only to a missing key; "?" can match no expected folder.
    TIniFile ini(store.Ini());
    QCOMPARE(QString::fromStdString(ini.ReadText("settings", "storedir", "?")), storedFolder);
    QCOMPARE(ini.ReadNumber("settings", "prefw", 1), storedWidth);
    QCOMPARE(ini.ReadNumber("settings", "prefh", 1), storedHeight);
    // The program uses what was saved at once, without the start-up fallback for a missing folder.
    QCOMPARE(QString::fromStdString(settings.StoreDir), usedFolder);
    QCOMPARE(settings.PreferredWidth, storedWidth);
    QCOMPARE(settings.PreferredHeight, storedHeight);
}

// The clicks run from a zero-delay timer so they happen inside form.exec()'s event loop, which
// would otherwise block before any click. Each Update reports on its own, the second saving width
// 800, and Back then ends exec.
void DialogFormsTest::settingsUpdateTwiceThenBack()
{
    TestStore store;
    StoreSettings settings;
    SettingsForm form(&settings);
    form.ShowSettings(StoreSettings { "/a/", 320, 240 });
    ModalAnswerer answers;
    int result = -1;
    QTimer::singleShot(0, &form, [&] {
        Click(&form, "UpdateButton");
        Type(&form, "WidthBox", "800");
        Click(&form, "UpdateButton");
        Click(&form, "BackButton");
    });
    result = form.exec();
    // 1 is the value of QDialog::Accepted; the test expects Back to end exec with it.
    QCOMPARE(result, 1);
    QCOMPARE(answers.messages, (QStringList { "Settings Updated!", "Settings Updated!" }));
    QCOMPARE(settings.PreferredWidth, 800);
    // A fresh TIniFile reads the file on disk, so the check does not rest on the in-memory
    // settings.
    QCOMPARE(TIniFile(store.Ini()).ReadNumber("settings", "prefw", 0), 800);
}

// Values typed but never saved with Update are dropped by Back: no ini file appears and the
// settings keep their old values.
void DialogFormsTest::settingsBackSavesNothing()
{
    TestStore store;
    // The same object is both the form's target and what it shows, so any write by Back would show
    // up in it.
    StoreSettings settings { "/kept/", 1, 2 };
    SettingsForm form(&settings);
    form.ShowSettings(settings);
    QTimer::singleShot(0, &form, [&] {
        Type(&form, "FolderBox", "/changed/");
        Type(&form, "WidthBox", "999");
        Click(&form, "BackButton");
    });
    QCOMPARE(form.exec(), 1);
    // This rests on a fresh store having no ini file before the test.
    QVERIFY(!QFile::exists(QString::fromStdString(store.Ini())));
    QCOMPARE(settings.StoreDir, std::string("/kept/"));
    QCOMPARE(settings.PreferredWidth, 1);
}

// Update while the ini path is a folder must give exactly one message that names settings.ini, not
// the success text, and leave the in-memory folder as it was.
void DialogFormsTest::settingsSaveFailureIsReported()
{
    TestStore store;
    // A folder where settings.ini should be: the store can be neither read nor rewritten.
    QVERIFY(QDir().mkpath(QString::fromStdString(store.Ini())));
    StoreSettings settings { "/kept/", 1, 2 };
    SettingsForm form(&settings);
    form.ShowSettings(settings);
    ModalAnswerer answers;
    Click(&form, "UpdateButton");
    // Exactly one box: the failure report, with no success message after it.
    QCOMPARE(answers.messages.size(), 1);
    QVERIFY(answers.messages[0] != "Settings Updated!");
    QVERIFY(answers.messages[0].contains("settings.ini"));
    QCOMPARE(settings.StoreDir, std::string("/kept/"));
}

// A folder name with a line break would add lines to settings.ini (a cell section whose photo
// entry names any file): refused, nothing saved, nothing changed in memory.
void DialogFormsTest::settingsFolderWithLineBreakIsRefused()
{
    // Besides the newline case, a lone carriage return and an embedded NUL must be refused with
    // the same line-break message.
    for (const QString& folder :
        { QStringLiteral("/media/x\n[222-1-1-1]\n222-1-1-1_1=/home/u/.bashrc"), QStringLiteral("/media/x\r"),
            QStringLiteral("/media/x") + QChar(u'\0') + QStringLiteral("y") }) {
        // A new store and form for each folder, so one case's file cannot hide another's.
        TestStore store;
        StoreSettings settings { "/kept/", 1, 2 };
        SettingsForm form(&settings);
        form.ShowSettings(settings);
        // setText places the text exactly, control characters included, without going through key
        // events.
        form.findChild<QLineEdit*>("FolderBox")->setText(folder);
        ModalAnswerer answers;
        Click(&form, "UpdateButton");
        QCOMPARE(answers.messages,
            QStringList { "The folder name may not contain a line break. The settings were not saved." });
        QVERIFY(!QFile::exists(QString::fromStdString(store.Ini())));
        QCOMPARE(settings.StoreDir, std::string("/kept/"));
    }
}

// A width or height that is not a number is refused with a message: nothing is saved, and the
// values in use stay.
void DialogFormsTest::settingsSizeThatIsNoNumberIsRefused()
{
    TestStore store;
    // The file is written with CRLF line ends and its exact bytes kept in before, so each case
    // proves the file was not rewritten, not only that the values match.
    store.WriteIni("[settings]\r\nprefw=640\r\nprefh=480\r\n");
    const QByteArray before = store.ReadIni();
    // Each case breaks one box: a word, digits with a suffix, or an empty width; the expected
    // message quotes the text as typed.
    const struct {
        const char* width;
        const char* height;
        const char* message;
    } cases[] = {
        { "big", "480", "The photo width \"big\" is not a number. The settings were not saved." },
        { "640", "480px", "The photo height \"480px\" is not a number. The settings were not saved." },
        { "", "480", "The photo width \"\" is not a number. The settings were not saved." },
    };
    for (const auto& c : cases) {
        StoreSettings settings { "/kept/", 640, 480 };
        SettingsForm form(&settings);
        form.ShowSettings(settings);
        Type(&form, "WidthBox", QString::fromLatin1(c.width));
        Type(&form, "HeightBox", QString::fromLatin1(c.height));
        ModalAnswerer answers;
        Click(&form, "UpdateButton");
        QCOMPARE(answers.messages, QStringList { QString::fromLatin1(c.message) });
        // Byte-for-byte comparison: even a rewrite with the same values would fail here.
        QCOMPARE(store.ReadIni(), before);
        QCOMPARE(settings.PreferredWidth, 640);
        QCOMPARE(settings.PreferredHeight, 480);
        QCOMPARE(settings.StoreDir, std::string("/kept/"));
    }
}

// FolderButton opens a file dialog; rejecting it must leave the box unchanged, accepting it must
// put the dialog's folder in the box.
void DialogFormsTest::settingsFolderChooser()
{
    TestStore store;
    const QString chosen = QString::fromStdString(store.Dir()) + "pics";
    QVERIFY(QDir().mkpath(chosen));
    StoreSettings settings;
    SettingsForm form(&settings);
    form.ShowSettings(StoreSettings { "/before/", 320, 240 });
    auto* box = form.findChild<QLineEdit*>("FolderBox");

    ModalAnswerer answers;
    // Then sets what the answerer does with the next modal widget; reject plays the part of
    // Cancel.
    answers.Then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    Click(&form, "FolderButton");
    QCOMPARE(box->text(), QStringLiteral("/before/"));

    answers.Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        // With no file selected, accepting makes the dialog return the folder it is showing.
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    Click(&form, "FolderButton");
    // cleanPath on both sides ignores a trailing slash the form may add to the chosen folder.
    QCOMPARE(QDir::cleanPath(box->text()), QDir::cleanPath(chosen));
    QCOMPARE(answers.unplanned, 0);
}

// The box turns the autostart entry of the reminders on and off at once and shows it when the
// screen opens; a failure is told and the box shows what is in effect. The entry goes into a
// private config folder, and no watcher can start (nothing on PATH, none beside the test).
void DialogFormsTest::settingsRemindersBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both variables are saved so the scope guard can restore them even when a QVERIFY returns
    // early.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME"), path = qgetenv("PATH");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    qputenv("PATH", QFile::encodeName(dir.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("PATH", path);
    });
    const QString entry = dir.path() + "/config/autostart/org.ormelin.Ormelin.Reminders.desktop";
    // The entry's path follows XDG_CONFIG_HOME, which keeps the file inside the temporary folder.
    QCOMPARE(RemindersEntryPath(), entry);
    StoreSettings settings;
    ModalAnswerer answers;
    {
        SettingsForm form(&settings);
        auto* box = form.findChild<QCheckBox*>("RemindBox");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Remind me when I arrive"));
        QVERIFY(!box->isChecked());
        // click() toggles the box and emits its signals as a user would; the entry must exist
        // right away, without pressing Update.
        box->click();
        QVERIFY(QFile::exists(entry));
        // Opening it shows the entry is a readable file, not a folder of that name.
        QVERIFY(QFile(entry).open(QIODevice::ReadOnly));
    }
    {
        SettingsForm form(&settings);
        auto* box = form.findChild<QCheckBox*>("RemindBox");
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!QFile::exists(entry));
    }
    // Neither the switch on nor the switch off may show any message.
    QCOMPARE(answers.messages, QStringList());
    // The autostart folder cannot be made: a file stands in its way.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/blocked"));
    QVERIFY(QDir().mkpath(dir.path() + "/blocked"));
    QFile blocker(dir.path() + "/blocked/autostart");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsForm form(&settings);
    auto* box = form.findChild<QCheckBox*>("RemindBox");
    // Turning on must fail here because the autostart folder cannot be created.
    box->click();
    QCOMPARE(answers.messages.size(), 1);
    QVERIFY2(answers.messages[0].startsWith("The reminders could not be turned on: "),
        qPrintable(answers.messages[0]));
    QVERIFY(answers.messages[0].contains("autostart"));
    // After the failure the box goes back to unchecked, matching the entry that was not written.
    QVERIFY(!box->isChecked());
}

// The cells that stayed are added to the place; a cell seen once, and no-cell answers, are not.
void DialogFormsTest::learnPlaceAddsTheCellsThatStayed()
{
    TestStore store;
    // Counts the route's calls; atomic so the count stays correct if the form queries from another
    // thread.
    std::atomic<int> asked = 0;
    const auto route = [&asked]() -> std::string {
        const int i = asked++;
        // Calls 0 to 7 give one cell, call 8 a second cell once, call 9 an answer the form must
        // skip, and each later call a third cell; with at least 15 calls, calls 10 to 14 repeat
        // the third cell, so only the first and third are expected to be learned.
        return i < 8 ? "222-1-1-1" : i == 8 ? "222-1-1-9" : i == 9 ? "0-0-0-0" : "222-1-1-2";
    };
    ModalAnswerer answers;
    answers.Then([](QWidget*) {}); // the learning screen runs by itself
    LearnPlaceForm learn(store.Dir(), "Caff\xC3\xA8", route, 1, 40);
    QCOMPARE(learn.exec(), 1);
    // Fewer calls could leave the third cell unrepeated, so this guards the expectation below.
    QVERIFY(asked >= 15);
    const std::vector<std::string> both { "222-1-1-1", "222-1-1-2" };
    QCOMPARE(learn.Added(), both);
    QCOMPARE(answers.messages,
        QStringList { QString::fromUtf8("Cells learned for \"Caff\xC3\xA8\": 222-1-1-1, 222-1-1-2") });
    // ReadPlaceBook reads the place book from the store folder, so the result is checked on disk
    // as well as in the form.
    const std::vector<NamedPlace> places = ReadPlaceBook(store.Dir());
    QCOMPARE(places.size(), size_t(1));
    QCOMPARE(places[0].Name, std::string("Caff\xC3\xA8"));
    QCOMPARE(places[0].Cells, both);

    // No cell at all: told, nothing added.
    answers.Clear();
    answers.Then([](QWidget*) {});
    LearnPlaceForm none(
        store.Dir(), "Nowhere", [] { return std::string("0-0-0-0"); }, 1, 40);
    QCOMPARE(none.exec(), 1);
    QVERIFY(none.Added().empty());
    QCOMPARE(answers.messages,
        QStringList { "No cell stayed long enough to be learned: nothing was added to \"Nowhere\"." });
    // Still one place: the empty run neither adds a second nor removes the first.
    QCOMPARE(ReadPlaceBook(store.Dir()).size(), size_t(1));
}

// A slow radio does not hold the screen: Cancel answers while a query is under way, and nothing
// is added.
void DialogFormsTest::learnPlaceCancelWhileAsking()
{
    TestStore store;
    // Each query blocks for 300 ms, so Cancel arrives while one is under way.
    const auto slow = [] {
        QThread::msleep(300);
        return std::string("222-1-1-1");
    };
    ModalAnswerer answers;
    // Cancel is clicked 100 ms after the screen opens, inside the first 300 ms query.
    answers.Then([](QWidget* w) { QTimer::singleShot(100, w, [w] { Click(w, "CancelButton"); }); });
    LearnPlaceForm learn(store.Dir(), "Home", slow, 60, 10);
    QElapsedTimer clock;
    clock.start();
    // Cancel ends exec with 2, unlike the 1 that a finished run gives.
    QCOMPARE(learn.exec(), 2);
    // A loose bound: it fails only if Cancel waited for many slow queries to finish.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(learn.findChild<QProgressBar*>("LearnProgress"));
    QVERIFY(answers.messages.isEmpty());
    // No places.ini: a cancelled run writes nothing to the store.
    QVERIFY(!QFile::exists(QString::fromStdString(store.Dir() + "places.ini")));
}

// Each case runs on a fresh InputForm inside its exec loop and checks the result and Text(): OK
// and Enter give 1 and the typed text, Cancel and Escape give 2 and an empty text.
void DialogFormsTest::inputEnterCancelEscape()
{
    struct Case {
        const char* name;
        std::function<void(InputForm&)> act;
        int result;
        QString text;
    };
    const auto box = [](InputForm& f) { return f.findChild<QLineEdit*>("InputBox"); };
    const std::vector<Case> cases {
        { "Enter acts as OK",
            [&](InputForm& f) {
                QTest::keyClicks(box(f), "park bench");
                QTest::keyClick(box(f), Qt::Key_Return);
            },
            1, "park bench" },
        { "OK keeps the text",
            [&](InputForm& f) {
                QTest::keyClicks(box(f), "x");
                Click(&f, "OkButton");
            },
            1, "x" },
        { "OK with an empty box", [&](InputForm& f) { Click(&f, "OkButton"); }, 1, "" },
        { "Cancel empties the box",
            [&](InputForm& f) {
                QTest::keyClicks(box(f), "typed");
                Click(&f, "CancelButton");
            },
            2, "" },
        { "Escape is Cancel",
            [&](InputForm& f) {
                QTest::keyClicks(box(f), "typed");
                QTest::keyClick(box(f), Qt::Key_Escape);
            },
            2, "" },
    };
    for (const Case& c : cases) {
        InputForm form;
        form.SetPrompt("Input new note for this cell");
        QCOMPARE(form.objectName(), QStringLiteral("InputForm"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Input"));
        // Queued so the action runs once exec has started its loop; c and form are captured by
        // reference and stay valid because exec returns before the loop body ends.
        QTimer::singleShot(0, &form, [&] { c.act(form); });
        // QVERIFY2 names the case in a failure message.
        QVERIFY2(form.exec() == c.result, c.name);
        QVERIFY2(form.Text() == c.text, c.name);
    }
}

// A phone's on-screen keyboard offers the keys each box takes: text for a note, a path typed as it
// is for the folder, digits for the sizes.
void DialogFormsTest::editBoxesTellTheKeyboardWhatTheyTake()
{
    StoreSettings settings;
    SettingsForm form(&settings);
    InputForm input;
    const struct {
        QWidget* box;
        Qt::InputMethodHints hints;
    } cases[] = {
        { form.findChild<QWidget*>("FolderBox"),
            Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLowercase },
        { form.findChild<QWidget*>("WidthBox"), Qt::ImhDigitsOnly },
        { form.findChild<QWidget*>("HeightBox"), Qt::ImhDigitsOnly },
        { input.findChild<QWidget*>("InputBox"), Qt::ImhNone },
    };
    for (const auto& c : cases) {
        QVERIFY(c.box);
        QCOMPARE(c.box->inputMethodHints(), c.hints);
        // The hints only matter if the widget accepts input method events at all.
        QVERIFY(c.box->testAttribute(Qt::WA_InputMethodEnabled));
    }
}

// The help box must be read-only, wrap at its width, sit at 0,0 with size 240x160, and hold an
// Italian section before an English one, each with a rule of equals signs and the same key words.
void DialogFormsTest::aboutHelpText()
{
    AboutForm about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    auto* help = about.findChild<QPlainTextEdit*>("HelpBox");
    QVERIFY(help);
    QVERIFY(help->isReadOnly());
    QCOMPARE(help->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(help->geometry(), QRect(0, 0, 240, 160));
    const QString text = help->toPlainText();
    // Newlines on both sides match only a heading on a line of its own; italian > 0 also requires
    // some text before it.
    const qsizetype italian = text.indexOf("\nITALIANO\n");
    const qsizetype english = text.indexOf("\nENGLISH\n");
    QVERIFY(italian > 0 && english > italian);
    // A rule must appear before the Italian heading and another between the two headings.
    QVERIFY(text.left(italian).contains("=====") && text.mid(italian, english - italian).contains("====="));
    // Every word must appear in both sections, so a term added to one language only fails.
    for (const char* word : { "CellID", "MCC", "MNC", "LAC", "CID", "SHOT", "PICTURE", "BROWSE", "WRITE",
             "SLIDESHOW", "BROWSE SHOTS", "jpeg" })
        QVERIFY2(
            text.mid(italian, english - italian).contains(word) && text.mid(english).contains(word), word);

    // Back is clicked from inside exec's loop and must end it with 1.
    QTimer::singleShot(0, &about, [&] { Click(&about, "BackButton"); });
    QCOMPARE(about.exec(), 1);
}

// A finger swiping up over the help text scrolls it down; the mouse does not grab it.
void DialogFormsTest::aboutScrollsWithAFinger()
{
    AboutForm about;
    // The form must be shown and exposed before touch events can reach its viewport.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto* help = about.findChild<QPlainTextEdit*>("HelpBox");
    QVERIFY(help);
    QScrollBar* bar = help->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QWidget* viewport = help->viewport();
    // A touch device registered with QTest, so the events below arrive as touch, not as mouse.
    QPointingDevice* finger = QTest::createTouchDevice();
    // The finger starts 140 pixels down the 160-pixel-high box and moves up 120 pixels in 12 steps
    // of 10, ending at 20.
    QPoint at(100, 140);
    QTest::touchEvent(viewport, finger).press(0, at, viewport);
    for (int step = 0; step < 12; ++step) {
        at.ry() -= 10;
        QTest::qWait(10);
        QTest::touchEvent(viewport, finger).move(0, at, viewport);
    }
    QTest::touchEvent(viewport, finger).release(0, at, viewport);
    // QTRY_VERIFY polls up to its default timeout, as the scroll may land after the release.
    QTRY_VERIFY(bar->value() > 0);
}

// Three forms times two scales; addRow puts the form's name into each row title.
void DialogFormsTest::formsFollowTheWindowWidth_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<qreal>("scale");
    for (const char* form : { "SettingsForm", "InputForm", "AboutForm" }) {
        // 1.5 is a 360-pixel window over the 240 pixels the forms are laid out for.
        QTest::addRow("%s on a 360-pixel phone", form) << form << 1.5;
        QTest::addRow("%s twice as wide", form) << form << 2.0;
    }
}

// Builds the named form behind a QDialog pointer and lets CheckScaledLayout check its layout at
// the row's scale.
void DialogFormsTest::formsFollowTheWindowWidth()
{
    QFETCH(QString, form);
    QFETCH(qreal, scale);
    StoreSettings settings;
    std::unique_ptr<QDialog> dialog;
    if (form == "SettingsForm")
        dialog = std::make_unique<SettingsForm>(&settings);
    else if (form == "InputForm")
        dialog = std::make_unique<InputForm>();
    else
        dialog = std::make_unique<AboutForm>();
    CheckScaledLayout(dialog.get(), scale);
}

void DialogFormsTest::fitScales_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("smallest");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("height");
    // The rows expect width as the smaller of window width/240 and window height/294, and height
    // as the larger of that and the 7 mm growth, capped at window height/294; neither goes below
    // 1.
    const QSize written(240, 294);
    // 7 mm: 28 pixels at 100 dots per inch, 37 at 134 (a 360-pixel phone's 5.9-inch screen).
    QTest::newRow("written size: as written") << written << 22 << 134.0 << 1.0 << 1.0;
    // dpi 0 gives no millimetre size, so the controls do not grow.
    QTest::newRow("density unknown") << QSize(240, 600) << 22 << 0.0 << 1.0 << 1.0;
    // smallest 0: no control size to grow from.
    QTest::newRow("no control") << QSize(240, 600) << 0 << 134.0 << 1.0 << 1.0;
    // 28/22 ≈ 1.27 high, well under the cap 600/294 ≈ 2.04; width 240/240 = 1.
    QTest::newRow("tall window: controls grow to 7 mm") << QSize(240, 600) << 22 << 100.0 << 1.0 << 28 / 22.0;
    // 360/240 = 1.5 wide; 37/22 ≈ 1.68 high, under the cap 688/294 ≈ 2.34.
    QTest::newRow("phone: 1.5 wide, grown to 7 mm") << QSize(360, 688) << 22 << 134.0 << 1.5 << 37 / 22.0;
    // The 7 mm growth would be 37/22 ≈ 1.68, but the window's height allows only 320/294 ≈ 1.09.
    QTest::newRow("the window's height limits the growth")
        << QSize(240, 320) << 22 << 134.0 << 1.0 << 320 / 294.0;
    // Width 480/240 = 2 already exceeds the 28/22 growth, so height follows width.
    QTest::newRow("wide enough already") << QSize(480, 700) << 22 << 100.0 << 2.0 << 2.0;
    // 1280/240 ≈ 5.33 would overflow the height, so width drops to 800/294 ≈ 2.72 and height
    // matches it.
    QTest::newRow("landscape desktop window: the height's scale")
        << QSize(1280, 800) << 22 << 96.0 << 800 / 294.0 << 800 / 294.0;
    // 294/294 = 1 caps both, though the window is 2.5 times as wide.
    QTest::newRow("wide and short: never below 1") << QSize(600, 294) << 22 << 96.0 << 1.0 << 1.0;
    // Both 200/240 and 250/294 are below 1; the rows expect 1, the written size.
    QTest::newRow("narrower than written: never below 1") << QSize(200, 250) << 22 << 134.0 << 1.0 << 1.0;
    // 40-pixel controls already exceed 37 pixels at 134 dpi.
    QTest::newRow("large controls need nothing") << QSize(240, 600) << 40 << 134.0 << 1.0 << 1.0;
}

void DialogFormsTest::fitScales()
{
    QFETCH(QSize, window);
    QFETCH(int, smallest);
    QFETCH(qreal, dpi);
    QFETCH(qreal, width);
    QFETCH(qreal, height);
    // 240x294 is the written size the rows are built on.
    const LayoutScales scales = FitScales(window, QSize(240, 294), smallest, dpi);
    // QCOMPARE on qreal compares fuzzily, so quotients like 37 / 22.0 match values computed
    // another way.
    QCOMPARE(scales.width, width);
    QCOMPARE(scales.height, height);
}

QTEST_MAIN(DialogFormsTest)
#include "DialogFormsTest.moc"
