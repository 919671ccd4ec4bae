// SPDX-License-Identifier: GPL-3.0-or-later
// BrowseForm and its edits driven through the widgets and the menu, against a store built by
// each test.
#include "FormsTestKit.h"

#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "media/CuePlayer.h"
#include "places/PlaceBook.h"
#include "screens/BrowseForm.h"
#include "screens/Dialogs.h"
#include "screens/ImageButton.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/PaintedText.h"
#include "tests/fixtures/ScaledLayout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// X and Y name both the INI sections and the photo files. A photo's path is kept under
// "<cell>_<n>" and its note under "t_<cell>_<n>".
const char* const X = "222-1-100-7";
const char* const Y = "222-1-100-8";

// A small store: X (note "park") with photos P1, P2, P3, Y (no note) with one photo.
struct Fixture {
    TestStore store;
    // Full paths of the four photos, all in the store's shoots folder.
    std::string p1, p2, p3, y1;
    Fixture()
    {
        // The store's shoots folder, which the storedir value written below points at.
        const std::string shoots = store.Dir() + "shoots/";
        QDir().mkpath(QString::fromStdString(shoots));
        p1 = shoots + X + "_1.jpg";
        p2 = shoots + X + "_2.jpg";
        p3 = shoots + X + "_3.jpg";
        y1 = shoots + Y + "_1.jpg";
        // Each photo exists as a JPEG file so that the form can open it; P3 has no note and Y has
        // no memo.
        for (const std::string* p : { &p1, &p2, &p3, &y1 })
            MakeJpeg(*p);
        // Lines end in CRLF. [settings] names the folder, memo holds a cell's note, and each photo
        // has a path key and may have a t_ note key.
        store.WriteIni(QByteArray("[settings]\r\nstoredir=") + shoots.c_str() + "\r\n"
            + "[222-1-100-7]\r\nmemo=park\r\n" + "222-1-100-7_1=" + p1.c_str()
            + "\r\nt_222-1-100-7_1=first\r\n" + "222-1-100-7_2=" + p2.c_str()
            + "\r\nt_222-1-100-7_2=second\r\n" + "222-1-100-7_3=" + p3.c_str() + "\r\n"
            + "[222-1-100-8]\r\n222-1-100-8_1=" + y1.c_str() + "\r\n");
    }
};

// Each finder returns null when the form has no child of that object name and type.
ImageButton* Button(QWidget* form, const char* name)
{
    return form->findChild<ImageButton*>(name);
}
QComboBox* Cells(QWidget* form)
{
    return form->findChild<QComboBox*>("CellList");
}
QPlainTextEdit* NoteBox(QWidget* form)
{
    return form->findChild<QPlainTextEdit*>("PhotoNoteBox");
}
int Lamp(QWidget* form)
{
    // 1 when the current photo carries a tag block, 0 otherwise, as lampTellsTaggedPhotos shows.
    return Button(form, "TagLamp")->imageIndex();
}
void Press(QWidget* form, const char* name)
{
    QTest::mouseClick(Button(form, name), Qt::LeftButton);
}

// Every entry that starts with `cell` becomes current in turn, so the last match wins. Place
// members are indented with spaces and never match, which is why the place test picks them by
// index.
void Select(QWidget* form, const char* cell)
{
    QComboBox* list = Cells(form);
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(QLatin1String(cell)))
            list->setCurrentIndex(i);
}

// Matches the whole item text. qFatal ends the test run, so a caller always gets a real action.
QAction* MenuItem(BrowseForm& form, const char* text)
{
    for (QAction* a : form.BrowseMenu()->actions())
        if (a->text() == QLatin1String(text))
            return a;
    qFatal("no menu item %s", text);
}

std::string Description(const std::string& path)
{
    TExif exif;
    exif.ReadExif(path);
    // "(no EXIF)" keeps a photo without an EXIF block apart from one with an empty description.
    return exif.Valid ? exif.ImageDescription : std::string("(no EXIF)");
}

// Makes `path` impossible to delete, also for root; false when the file system cannot.
bool MakeImmutable(const std::string& path, bool on)
{
    // Needs CAP_LINUX_IMMUTABLE and a file system that has the flag; a failing open or ioctl gives
    // false, and the caller then skips the test.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes; the other inode flags just read are written back as they
    // were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// QtTest runs each private slot once, in declaration order; init runs before every test, and
// initTestCase runs once before all of them.
class BrowseFormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_cues = 0; }
    void listHoldsEveryCellInFileOrder();
    void placesGroupTheirCells();
    void nextCyclesAndRestartsPerCell();
    void nextWithoutPhotosOrWithOne();
    void lampTellsTaggedPhotos();
    void menuOpensByTapRightClickAndLongPress();
    void followsTheWindowWidth();
    void tallWindowGoesToPhotoAndNote();
    void menuShowsItsItemsWhole_data();
    void menuShowsItsItemsWhole();
    void cellListScrollsWithAFinger();
    void recordPhotoNoteWritesStoreAndTag();
    void recordPhotoNoteRefusals();
    void newCellNote();
    void newCellNoteCancelledOrBlank();
    void editPhotoWithoutPhoto();
    void deletePhotoMovesToFirst();
    void deleteOnlyPhotoBlanksBox();
    void deletePhotoThatCannotBeDeleted();
    void deleteCellErasesFilesAndSection();

private:
    QWidget m_main;
    // Counts sound cues through SetDefaultSound; init sets it back to 0 for each test.
    int m_cues = 0;
};

void BrowseFormTest::initTestCase()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
    // Cues are counted here instead of sounded, which is how the tests see the error and note
    // cues.
    SetDefaultSound([this] { ++m_cues; });
}

void BrowseFormTest::listHoldsEveryCellInFileOrder()
{
    TestStore store;
    // Only the section spelt "settings" is left out of the list. "[Settings]" with a capital shows
    // as an entry, a section without a memo shows bare, and one with a memo shows as "cell| memo".
    store.WriteIni("[settings]\r\nprefw=1\r\n[222-1-100-7]\r\nmemo=park\r\n[222-1-100-8]\r\nx=1\r\n"
                   "[Settings]\r\nx=1\r\n");
    {
        // The braces end the TIniFile before the form reads the store.
        TIniFile ini(store.Ini());
        WriteNote(ini, "222-1-100-9", "memo", "two\nlines");
    }
    BrowseForm form;
    form.RefillCellList();
    // The photo note box asks a phone's on-screen keyboard for text on several lines.
    QCOMPARE(form.findChild<QWidget*>("PhotoNoteBox")->inputMethodHints(), Qt::ImhMultiLine);
    QComboBox* list = Cells(&form);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);
    // The note's line break shows as a space in the list, while SelectedEntry below keeps it.
    QCOMPARE(
        shown, (QStringList { "222-1-100-7| park", "222-1-100-8", "Settings", "222-1-100-9| two lines" }));
    // A freshly refilled list selects nothing, and SelectedEntry is then empty.
    QCOMPARE(list->currentIndex(), -1);
    QVERIFY(!form.SelectedEntry());
    list->setCurrentIndex(3);
    QCOMPARE(*form.SelectedEntry(), QStringLiteral("222-1-100-9| two\nlines"));

    // The cell and note of an entry.
    QCOMPARE(CellOfEntry(" 222-1-100-7\t| park "), QStringLiteral("222-1-100-7"));
    QCOMPARE(NoteOfEntry("222-1-100-7| park |x"), QStringLiteral("park |x"));
    QCOMPARE(NoteOfEntry("222-1-100-7"), QString());

    // A new empty store in this scope is what the next refill reads, and it holds no cells.
    TestStore none;
    form.RefillCellList();
    QCOMPARE(list->count(), 0);
}

void BrowseFormTest::nextCyclesAndRestartsPerCell()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    // With no cell chosen, the press does nothing, not even the error cue.
    Press(&form, "NextPhotoButton"); // nothing selected: nothing happens
    QCOMPARE(m_cues, 0);
    Select(&form, X);
    // P3 has no note, so the box empties; after the last photo the cycle starts again at P1.
    const std::vector<std::pair<std::string, QString>> expected { { f.p1, "first" }, { f.p2, "second" },
        { f.p3, "" }, { f.p1, "first" } };
    for (const auto& [photo, note] : expected) {
        Press(&form, "NextPhotoButton");
        QCOMPARE(form.CurrentPhoto(), photo);
        QCOMPARE(NoteBox(&form)->toPlainText(), note);
    }
    // One cue for each photo shown.
    QCOMPARE(m_cues, 4);
    QCOMPARE(form.BrowseCell(), std::string(X));
    // The cycle goes on from P1 to P2.
    Press(&form, "NextPhotoButton");
    QCOMPARE(form.CurrentPhoto(), f.p2);

    // Choosing another cell resets the screen; coming back starts at the first photo.
    Select(&form, Y);
    QVERIFY(form.CurrentPhoto().empty());
    QVERIFY(form.BrowseCell().empty());
    QVERIFY(NoteBox(&form)->toPlainText().isEmpty());
    Select(&form, X);
    Press(&form, "NextPhotoButton");
    // The form does not remember P2 for X: coming back starts at P1.
    QCOMPARE(form.CurrentPhoto(), f.p1);
}

void BrowseFormTest::nextWithoutPhotosOrWithOne()
{
    Fixture f;
    QFile::remove(QString::fromStdString(f.p1));
    QFile::remove(QString::fromStdString(f.p2));
    QFile::remove(QString::fromStdString(f.p3));
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    Press(&form, "NextPhotoButton"); // all files gone: the error cue, nothing shown, dead entries pruned
    QCOMPARE(m_cues, 1);
    QVERIFY(form.CurrentPhoto().empty());
    // The entry of a photo whose file is gone is removed from the store.
    QVERIFY(TIniFile(f.store.Ini()).ReadText(X, std::string(X) + "_1", "").empty());

    Select(&form, Y);
    Press(&form, "NextPhotoButton");
    QCOMPARE(form.CurrentPhoto(), f.y1);
    Press(&form, "NextPhotoButton"); // a single photo stays, without a cue
    Press(&form, "NextPhotoButton");
    // With a single photo the press keeps it and plays no cue, so the count stays at the error cue
    // plus Y's first showing.
    QCOMPARE(form.CurrentPhoto(), f.y1);
    QCOMPARE(m_cues, 2);
}

void BrowseFormTest::lampTellsTaggedPhotos()
{
    Fixture f;
    // P1 gets a tag block, P2 gets a description that is not one, and P3 keeps no EXIF at all.
    QVERIFY(WriteTagBlock("park", "first", X, f.p1, f.p1));
    MakeJpegWithDescription(f.p2, "just a description");
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    const std::vector<int> lamps { 1, 0, 0, 1 }; // tagged, other description, no EXIF, tagged
    for (int lamp : lamps) {
        Press(&form, "NextPhotoButton");
        QCOMPARE(Lamp(&form), lamp);
    }
    Select(&form, Y);
    // Choosing another cell shows no photo, so the lamp goes off.
    QCOMPARE(Lamp(&form), 0);
}

void BrowseFormTest::menuOpensByTapRightClickAndLongPress()
{
    BrowseForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList items;
    for (QAction* a : form.BrowseMenu()->actions())
        items << a->text();
    // The nine items in this order; MenuItem finds them by these texts.
    QCOMPARE(items,
        (QStringList { "Back", "Edit Photo", "Delete Photo", "Delete Cell", "Import Ormelin Photo",
            "Share copy without place", "Add cell to a place", "Remove cell from its place", "Open map" }));

    ImageButton* menuButton = Button(&form, "MenuButton");
    QContextMenuEvent rightClick(
        QContextMenuEvent::Mouse, QPoint(20, 20), menuButton->mapToGlobal(QPoint(20, 20)));
    // A right click reaches the button as a context menu event and opens the menu.
    QApplication::sendEvent(menuButton, &rightClick);
    QTRY_VERIFY(form.BrowseMenu()->isVisible());
    form.BrowseMenu()->hide();

    // Held without release, the button shows image 7, and once the hold opens the menu it shows 6
    // again; the 3000 ms timeout covers the hold delay.
    QTest::mousePress(menuButton, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(menuButton->imageIndex(), 7);
    QTRY_VERIFY_WITH_TIMEOUT(form.BrowseMenu()->isVisible(), 3000);
    QCOMPARE(menuButton->imageIndex(), 6);
    form.BrowseMenu()->hide();

    // A finger's tap and hold on a touch screen opens it too.
    QPointingDevice* finger = QTest::createTouchDevice();
    // The touch goes to the form at the button's position, as a touch screen delivers it.
    const QPoint onButton = menuButton->mapTo(&form, QPoint(20, 20));
    QTest::touchEvent(&form, finger).press(0, onButton, &form);
    QTRY_VERIFY_WITH_TIMEOUT(form.BrowseMenu()->isVisible(), 3000);
    form.BrowseMenu()->hide();
    // The release comes after the menu is hidden, so it cannot close or reopen it.
    QTest::touchEvent(&form, finger).release(0, onButton, &form);

    // A plain tap opens it too, below the button, and no second one follows it.
    QTest::mouseClick(menuButton, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY(form.BrowseMenu()->isVisible());
    // The menu's top edge is at or below the button's bottom edge.
    QVERIFY(
        form.BrowseMenu()->geometry().top() >= menuButton->mapToGlobal(QPoint(0, menuButton->height())).y());
    QCOMPARE(menuButton->imageIndex(), 6);
    // 800 ms later the menu is still open: the tap opened it once, and nothing closed or toggled
    // it.
    QTest::qWait(800);
    QVERIFY(form.BrowseMenu()->isVisible());
    form.BrowseMenu()->hide();

    // "Back" ends the screen.
    QTimer::singleShot(0, &form, [&] { MenuItem(form, "Back")->trigger(); });
    QCOMPARE(form.exec(), 1);
}

void BrowseFormTest::recordPhotoNoteWritesStoreAndTag()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    Press(&form, "NextPhotoButton");
    Press(&form, "NextPhotoButton"); // P2

    // ModalAnswerer records the text of each modal message and gives its queued answers to modal
    // inputs, in order.
    ModalAnswerer answers;
    // Two notes in a row: the second replaces the first in the store and in the tag, and each
    // gives the same message.
    for (const char* note : { "old note", "bench\nby the lake" }) {
        NoteBox(&form)->setPlainText(note);
        Press(&form, "PhotoMemoButton");
    }
    QCOMPARE(answers.messages, QStringList(2, "Updated note about this image!- and data in exif fields"));
    TIniFile ini(f.store.Ini());
    // ReadNote gives back the line break, although the file holds the note on one line.
    QCOMPARE(ReadNote(ini, X, std::string("t_") + X + "_2"), std::string("bench\nby the lake"));
    // The note is one line of the file: no key or section came from its second line.
    QVERIFY(!f.store.ReadIni().contains("\nby the lake"));
    // The tag in P2's EXIF description holds the cell, the cell's memo and the photo note.
    const std::optional<TagFields> tag = ParseTagBlock(Description(f.p2));
    QVERIFY(tag);
    QCOMPARE(tag->Cell, std::string(X));
    QCOMPARE(tag->CellNote, std::string("park"));
    QVERIFY(QString::fromStdString(tag->PhotoNote).contains("by the lake"));
    QVERIFY(!QString::fromStdString(tag->PhotoNote).contains("old note"));

    // A cell without a note gives an empty cell note in the tag.
    Select(&form, Y);
    Press(&form, "NextPhotoButton");
    NoteBox(&form)->setPlainText("y note");
    Press(&form, "PhotoMemoButton");
    const std::optional<TagFields> ytag = ParseTagBlock(Description(f.y1));
    QVERIFY(ytag);
    // Y has no memo, so the tag's cell note is empty.
    QCOMPARE(ytag->CellNote, std::string());
    QCOMPARE(ytag->PhotoNote, std::string("y note"));

    // A photo that cannot be rewritten (here: made a link meanwhile, which is never written
    // through) keeps the store's message and says which photo and why.
    QVERIFY(QFile::rename(QString::fromStdString(f.y1), QString::fromStdString(f.y1 + ".real")));
    QVERIFY(QFile::link(QString::fromStdString(f.y1 + ".real"), QString::fromStdString(f.y1)));
    answers.messages.clear();
    NoteBox(&form)->setPlainText("y note 2");
    Press(&form, "PhotoMemoButton");
    // The message adds the photo's path and the reason to the store's usual message.
    QCOMPARE(answers.messages,
        QStringList { QString::fromStdString(
            "Updated note about this image!\nCannot rewrite " + f.y1 + ": is a symbolic link") });
    // The real file keeps the earlier note, "y note".
    QCOMPARE(ParseTagBlock(Description(f.y1 + ".real"))->PhotoNote, std::string("y note"));
}

void BrowseFormTest::recordPhotoNoteRefusals()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    ModalAnswerer answers;
    Press(&form, "PhotoMemoButton"); // no entry selected: nothing at all
    Select(&form, X);
    // A cell is chosen but no photo is shown yet.
    Press(&form, "PhotoMemoButton");
    Press(&form, "NextPhotoButton");
    NoteBox(&form)->clear();
    // A photo is shown but the note box is empty.
    Press(&form, "PhotoMemoButton");
    QCOMPARE(answers.messages, (QStringList { "No current image", "No current Note" }));

    // The photo's entry is gone: nothing written, no message.
    TIniFile(f.store.Ini()).RemoveKey(X, std::string(X) + "_1");
    NoteBox(&form)->setPlainText("lost");
    // The photo's entry was removed after the photo was shown, so the press writes nothing and
    // shows nothing.
    Press(&form, "PhotoMemoButton");
    QCOMPARE(answers.messages.size(), 2);
    QVERIFY(!f.store.ReadIni().contains("lost"));
}

void BrowseFormTest::newCellNote()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    Select(&form, Y);
    Press(&form, "NextPhotoButton");
    ModalAnswerer answers;
    // The answer queued for the input dialog that the cell memo button opens, with spaces around
    // the text.
    answers.Then(ModalAnswerer::Enter("  corner shop "));
    QTest::mousePress(Button(&form, "CellMemoButton"), Qt::LeftButton);
    QTest::mouseRelease(Button(&form, "CellMemoButton"), Qt::LeftButton);
    QCOMPARE(answers.messages, QStringList { "Updated Note on CellId 222-1-100-8" });
    QCOMPARE(TIniFile(f.store.Ini()).ReadText(Y, "memo", ""), std::string("corner shop")); // the file trims
    // The list is refilled with the new note; the refill leaves nothing selected and no photo
    // shown.
    QCOMPARE(Cells(&form)->itemText(1), QStringLiteral("222-1-100-8| corner shop"));
    QCOMPARE(Cells(&form)->currentIndex(), -1);
    QVERIFY(form.CurrentPhoto().empty());
    // After the dialog the button is back at image 3.
    QCOMPARE(Button(&form, "CellMemoButton")->imageIndex(), 3);
    QCOMPARE(m_cues, 2); // clack, then the note cue
}

void BrowseFormTest::newCellNoteCancelledOrBlank()
{
    Fixture f;
    const QByteArray before = f.store.ReadIni();
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    ModalAnswerer answers;
    // One answer for each press: a cancelled input, then an input of only blanks.
    answers.Then(ModalAnswerer::CancelInput("typed then cancelled"));
    answers.Then(ModalAnswerer::Enter(" \t "));
    Press(&form, "CellMemoButton");
    Press(&form, "CellMemoButton");
    QCOMPARE(answers.messages, QStringList());
    QCOMPARE(f.store.ReadIni(), before);
    QCOMPARE(m_cues, 0);
    // Neither press changed the selection; X is the first entry.
    QCOMPARE(Cells(&form)->currentIndex(), 0);
    QCOMPARE(Button(&form, "CellMemoButton")->imageIndex(), 3);
}

void BrowseFormTest::editPhotoWithoutPhoto()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    // A cell is chosen but Next was never pressed, so there is no photo to edit.
    Select(&form, X);
    ModalAnswerer answers;
    MenuItem(form, "Edit Photo")->trigger();
    QCOMPARE(answers.messages, QStringList { "No current image to edit" });
}

void BrowseFormTest::deletePhotoMovesToFirst()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    ModalAnswerer answers;
    // No photo is shown yet, so only the message comes, with no question.
    MenuItem(form, "Delete Photo")->trigger();
    QCOMPARE(answers.messages, QStringList { "No current image !" });

    Press(&form, "NextPhotoButton");
    Press(&form, "NextPhotoButton"); // P2
    // Answering No leaves the file in place.
    answers.Then(ModalAnswerer::No());
    MenuItem(form, "Delete Photo")->trigger();
    QVERIFY(QFile::exists(QString::fromStdString(f.p2)));

    answers.Then(ModalAnswerer::Yes());
    MenuItem(form, "Delete Photo")->trigger();
    // The question, with the cell, the count and the file name, comes once for No and once for
    // Yes.
    QCOMPARE(answers.messages,
        (QStringList { "No current image !",
            "Are you sure ?\nCell 222-1-100-7: 1 photo goes (222-1-100-7_2.jpg).",
            "Are you sure ?\nCell 222-1-100-7: 1 photo goes (222-1-100-7_2.jpg).", "Photo deleted !" }));
    QVERIFY(!QFile::exists(QString::fromStdString(f.p2)));
    // After the deletion the form goes to the cell's first photo and its note.
    QCOMPARE(form.CurrentPhoto(), f.p1);
    QCOMPARE(NoteBox(&form)->toPlainText(), QStringLiteral("first"));
    TIniFile ini(f.store.Ini());
    // Both keys of P2 go; P3 keeps its number, so the photos are not renumbered.
    QVERIFY(ini.ReadText(X, std::string(X) + "_2", "").empty());
    QVERIFY(ini.ReadText(X, std::string("t_") + X + "_2", "").empty());
    QCOMPARE(ini.ReadText(X, std::string(X) + "_3", ""), f.p3);
}

void BrowseFormTest::deleteOnlyPhotoBlanksBox()
{
    Fixture f;
    BrowseForm form;
    form.RefillCellList();
    Select(&form, Y);
    Press(&form, "NextPhotoButton");
    NoteBox(&form)->setPlainText("kept in the box");
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::Yes());
    MenuItem(form, "Delete Photo")->trigger();
    QCOMPARE(answers.messages.last(), QStringLiteral("Photo deleted !"));
    QVERIFY(form.CurrentPhoto().empty());
    // The box keeps the typed text although no photo is shown.
    QCOMPARE(NoteBox(&form)->toPlainText(), QStringLiteral("kept in the box"));
    std::vector<std::string> sections;
    TIniFile(f.store.Ini()).ListSections(sections);
    // With its only photo gone, Y's section is removed as a whole.
    QCOMPARE(sections, (std::vector<std::string> { "settings", X }));
}

void BrowseFormTest::deletePhotoThatCannotBeDeleted()
{
    Fixture f;
    // Without the flag the file could be deleted, and the test would show nothing.
    if (!MakeImmutable(f.p1, true))
        QSKIP("the file system cannot make a file undeletable here");
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    Press(&form, "NextPhotoButton");
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::Yes());
    // Each Yes answers one confirmation, first for the photo and then for the cell.
    MenuItem(form, "Delete Photo")->trigger();
    answers.Then(ModalAnswerer::Yes());
    MenuItem(form, "Delete Cell")->trigger();
    // The flag is cleared before the checks, since a failing QCOMPARE returns at once and would
    // leave an undeletable file behind.
    MakeImmutable(f.p1, false);
    // Two confirmations and two failure messages, one of each for each menu action.
    QCOMPARE(answers.messages.size(), 4);
    QVERIFY(answers.messages[1].startsWith("Unable delete photo"));
    QVERIFY(answers.messages[3].startsWith("Unable delete photo"));
    // The photo keeps its entry and note; the cell is not erased and nothing loops.
    TIniFile ini(f.store.Ini());
    QCOMPARE(ini.ReadText(X, std::string(X) + "_1", ""), f.p1);
    QCOMPARE(ini.ReadText(X, std::string("t_") + X + "_1", ""), std::string("first"));
}

void BrowseFormTest::deleteCellErasesFilesAndSection()
{
    Fixture f;
    // P2's file is gone before the cell is erased, and the erase still goes through.
    QFile::remove(QString::fromStdString(f.p2));
    BrowseForm form;
    form.RefillCellList();
    Select(&form, X);
    Press(&form, "NextPhotoButton");
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::No());
    // Answering No keeps every file.
    MenuItem(form, "Delete Cell")->trigger();
    QVERIFY(QFile::exists(QString::fromStdString(f.p1)));

    answers.Then(ModalAnswerer::Yes());
    MenuItem(form, "Delete Cell")->trigger();
    QCOMPARE(answers.messages.last(), QStringLiteral("Cell Section Id 222-1-100-7 erased"));
    QVERIFY(!QFile::exists(QString::fromStdString(f.p1)));
    QVERIFY(!QFile::exists(QString::fromStdString(f.p3)));
    // Y's photo is not touched.
    QVERIFY(QFile::exists(QString::fromStdString(f.y1)));
    std::vector<std::string> sections;
    TIniFile(f.store.Ini()).ListSections(sections);
    QCOMPARE(sections, (std::vector<std::string> { "settings", Y }));
    // Only Y is left, and after the erase nothing is selected or shown.
    QCOMPARE(Cells(&form)->count(), 1);
    QCOMPARE(Cells(&form)->currentIndex(), -1);
    QVERIFY(form.CurrentPhoto().empty());
    QCOMPARE(Lamp(&form), 0);
}

// QTEST_MAIN supplies main, creates the application and runs this class; the slots defined below
// are already declared in the class.
QTEST_MAIN(BrowseFormTest)
void BrowseFormTest::followsTheWindowWidth()
{
    for (qreal scale : { 1.5, 2.0 }) {
        BrowseForm form;
        CheckScaledLayout(&form, scale);
        // Stops after the first failing scale, so that its failures are not repeated for the next
        // one.
        if (QTest::currentTestFailed())
            return;
    }
}

// A window taller than the layout (opened over a phone's window): the preview takes most of the
// spare height and the photo note the rest; the buttons beside the preview stay, Photo Memo goes
// down with the note, which wraps its lines. Back at the written size, nothing has moved.
void BrowseFormTest::tallWindowGoesToPhotoAndNote()
{
    BrowseForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 212 is the layout's written height; the window gets 300 pixels more than that.
    form.resize(240, 212 + 300);
    // The width stays 240, so the width scale stays 1 and only heights scale.
    const qreal hs = LayoutHeightScale(&form);
    QCOMPARE(LayoutScale(&form), 1.0);
    const int spare = form.height() - qRound(212 * hs);
    QVERIFY(spare > 200);
    const auto at = [&](const char* name) { return form.findChild<QWidget*>(name)->geometry(); };
    // 70 percent of the spare height goes to the preview and 30 percent to the note. With an hs of
    // 1 and a spare of 300, that is 210 and 90, making the preview 334 and the note 149 high.
    const int toPreview = qRound(spare * 0.7), toNote = qRound(spare * 0.3);
    QCOMPARE(at("PreviewBox"), QRect(2, qRound(24 * hs), 194, qRound(124 * hs) + toPreview));
    QCOMPARE(at("PhotoNoteBox"), QRect(2, qRound(149 * hs) + toPreview, 194, qRound(59 * hs) + toNote));
    // The note ends within a pixel of the bottom, which allows for the two roundings.
    QVERIFY(qAbs(at("PhotoNoteBox").bottom() + 1 - (qRound(208 * hs) + spare)) <= 1);
    QCOMPARE(at("PhotoMemoButton").y(), qRound(153 * hs) + toPreview);
    // These stay at their written y, scaled only by hs, and get none of the spare height.
    for (const auto& [name, y] :
        { std::pair("CellList", 0), std::pair("TagLamp", 0), std::pair("CellMemoButton", 24),
            std::pair("NextPhotoButton", 67), std::pair("MenuButton", 110) })
        QCOMPARE(at(name).y(), qRound(y * hs));
    QCOMPARE(NoteBox(&form)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The open cell list keeps the start of a long entry, where the cell and its note begin, and
    // its entries are a finger's height.
    QComboBox* list = Cells(&form);
    // (Longer than the screen is wide: the open list grows to its widest entry as far as that.)
    const QString note = "the park by the river, where the old mill stands beside the bridge"
        + QString(" and on").repeated(40);
    // An entry longer than the screen is wide.
    list->addItem("222-1-1234-5678| " + note);
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // Taken while the popup is open, like the entry's rectangle, before the popup is hidden.
    const QStringList painted = PaintedTexts(list->view()->viewport());
    const QRect entry = list->view()->visualRect(list->model()->index(0, 0));
    list->hidePopup();
    QCOMPARE(painted.size(), 1);
    // The text keeps its start and is cut at the end with an ellipsis.
    QVERIFY2(painted.front().startsWith("222-1-1234-5678| the park") && painted.front().endsWith(u'\u2026'),
        qPrintable(painted.front()));
    QVERIFY(entry.height() >= MinimumControlPixels(list->screen()->physicalDotsPerInch()));
    form.resize(240, 212);
    // At the written size the boxes are back at their written geometry.
    QCOMPARE(at("PreviewBox"), QRect(2, 24, 194, 124));
    QCOMPARE(at("PhotoNoteBox"), QRect(2, 149, 194, 59));
}

void BrowseFormTest::menuShowsItsItemsWhole_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("overScaledOwner");
    // Four scales, each run once with the form itself resized and once with it opened over a
    // scaled owner: eight rows in all.
    for (qreal scale : { 1.0, 1.5, 2.38, 3.0 }) {
        QTest::addRow("resized to scale %g", scale) << scale << false;
        QTest::addRow("opened over a window at scale %g", scale) << scale << true;
    }
}

// The menu, in the font of the screen's scale (its own window's or the scale it opened at over a
// scaled window), paints every item's text whole.
void BrowseFormTest::menuShowsItsItemsWhole()
{
    QFETCH(qreal, scale);
    QFETCH(bool, overScaledOwner);
    QWidget owner;
    // The owner scales with its window from a 240 by 294 layout and is then resized to `scale`.
    ScaleWithWindow(&owner, 240, 294);
    owner.show();
    owner.resize(qRound(240 * scale), qRound(294 * scale));
    // Opened over the owner, the form takes the owner's scale; without an owner, it is resized to
    // that scale below.
    BrowseForm form(overScaledOwner ? &owner : nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (!overScaledOwner)
        form.resize(qRound(240 * scale), qRound(212 * scale));
    QVERIFY(qAbs(LayoutScale(&form) - scale) < 0.01);
    QMenu* menu = form.BrowseMenu();
    // The menu uses the form's font, so its text scales with the layout.
    QCOMPARE(menu->font(), form.font());
    QContextMenuEvent rightClick(
        QContextMenuEvent::Mouse, QPoint(20, 20), Button(&form, "MenuButton")->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(Button(&form, "MenuButton"), &rightClick);
    QTRY_VERIFY(menu->isVisible());
    QStringList texts;
    // Only visible items count, both in the expected texts and in the height check.
    for (const QAction* a : menu->actions())
        if (a->isVisible())
            texts << a->text();
    const QStringList painted = PaintedTexts(menu);
    // Every item is a finger's height.
    const qreal finger = MinimumControlPixels(menu->screen()->physicalDotsPerInch());
    for (QAction* a : menu->actions())
        if (a->isVisible())
            QVERIFY2(menu->actionGeometry(a).height() >= finger, qPrintable(a->text()));
    // The menu is hidden before the comparison, since a failing QCOMPARE returns at once and would
    // leave it open.
    menu->hide();
    // Each painted text equals its item's text, so none was cut.
    QCOMPARE(painted, texts);
}

// The open cell list scrolls when a finger swipes up on it.
void BrowseFormTest::cellListScrollsWithAFinger()
{
    TestStore store;
    QByteArray ini = "[settings]\r\n";
    // Sixty cells, each with a memo, so that the popup needs scrolling.
    for (int i = 0; i < 60; ++i)
        ini += QByteArray("[222-1-100-") + QByteArray::number(i) + "]\r\nmemo=place " + QByteArray::number(i)
            + "\r\n";
    store.WriteIni(ini);
    BrowseForm form;
    form.RefillCellList();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QComboBox* list = Cells(&form);
    QCOMPARE(list->count(), 60);
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    QScrollBar* bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const int before = bar->value();
    QWidget* viewport = view->viewport();
    QPointingDevice* finger = QTest::createTouchDevice();
    // The finger starts near the bottom and moves up in 12 steps of at least one pixel each, close
    // to the viewport's height minus 20 in all.
    QPoint at(viewport->width() / 2, viewport->height() - 10);
    QTest::touchEvent(viewport, finger).press(0, at, viewport);
    for (int step = 0; step < 12; ++step) {
        at.ry() -= qMax(1, (viewport->height() - 20) / 12);
        // A short wait before each move spreads the swipe over time.
        QTest::qWait(10);
        QTest::touchEvent(viewport, finger).move(0, at, viewport);
    }
    QTest::touchEvent(viewport, finger).release(0, at, viewport);
    // Swiping up moves the scroll bar further down the list.
    QTRY_VERIFY(bar->value() > before);
    list->hidePopup();
}

// Each place is a heading that cannot be chosen, with its cells under it (a cell the store holds
// nothing for too); the cells of no place follow. A cell chosen under its place shows its photos
// and notes; cells go into a place by name and out of it again.
void BrowseFormTest::placesGroupTheirCells()
{
    Fixture f;
    // Home holds a cell the store has nothing for, and X; its note is "keys".
    AddPlaceCells(f.store.Dir(), "Home", { "222-1-9-9", X });
    SetPlaceNote(f.store.Dir(), "Home", "keys");
    BrowseForm form;
    form.RefillCellList();
    QComboBox* list = Cells(&form);
    const auto texts = [list] {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->itemText(i);
        return t;
    };
    // The heading with its note, then its cells indented by four spaces in the place's order, then
    // Y, the one cell that belongs to no place.
    QCOMPARE(texts(),
        (QStringList { "Place Home| keys", "    222-1-9-9", "    222-1-100-7| park", "222-1-100-8" }));
    // The heading cannot be chosen.
    QVERIFY(!(list->model()->flags(list->model()->index(0, 0)) & Qt::ItemIsEnabled));
    QVERIFY(!form.SelectedEntry());
    // Index 2 is X under Home.
    list->setCurrentIndex(2);
    QCOMPARE(*form.SelectedEntry(), QStringLiteral("222-1-100-7| park"));
    Press(&form, "NextPhotoButton");
    QCOMPARE(form.CurrentPhoto(), f.p1);
    QCOMPARE(NoteBox(&form)->toPlainText(), QStringLiteral("first"));

    ModalAnswerer answers;
    answers.Then(ModalAnswerer::Enter("Home"));
    Select(&form, Y);
    MenuItem(form, "Add cell to a place")->trigger();
    // Y joins Home at the end of its cells and shows last under it, which leaves no cell outside a
    // place.
    QCOMPARE(ReadPlaceBook(f.store.Dir())[0].Cells, (std::vector<std::string> { "222-1-9-9", X, Y }));
    QCOMPARE(texts().last(), QStringLiteral("    222-1-100-8"));

    list->setCurrentIndex(2); // X, under Home
    MenuItem(form, "Remove cell from its place")->trigger();
    QCOMPARE(ReadPlaceBook(f.store.Dir())[0].Cells, (std::vector<std::string> { "222-1-9-9", Y }));
    // X leaves Home and moves to the cells of no place, after Home's cells.
    QCOMPARE(texts(),
        (QStringList { "Place Home| keys", "    222-1-9-9", "    222-1-100-8", "222-1-100-7| park" }));
    // X is now a top-level entry, so Select finds it again.
    Select(&form, X);
    MenuItem(form, "Remove cell from its place")->trigger();
    // The only message is for X, which now belongs to no place.
    QCOMPARE(answers.messages, QStringList { "This cell belongs to no place." });
}

#include "BrowseFormTest.moc"
