// SPDX-License-Identifier: GPL-3.0-or-later
// The import of tagged photos through the browse screen's menu, with the folder dialog answered
// by the test (the import's own rules are tested in tests/import/).
#include "FormsTestKit.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "screens/BrowseForm.h"
#include "screens/Dialogs.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/StoreTestUtil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <algorithm>

#include <sys/stat.h>

namespace {
// Returns the file's whole contents as bytes, or the text "(missing)" when it cannot be opened, so
// a missing copy never equals a readable source.
std::string Read(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(missing)");
}

// Lists files and subfolders by name, without "." and "..", so the expected lists below can be
// written in a fixed order; a folder that does not exist gives an empty list.
QStringList Files(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Sorted so that the comparisons below do not depend on the order in which the sections stand in
// the file.
std::vector<std::string> SortedSections(const std::string& ini)
{
    std::vector<std::string> sections;
    TIniFile(ini).ListSections(sections);
    std::sort(sections.begin(), sections.end());
    return sections;
}

// Runs the menu item `item` with a cell selected and the folder dialog answered with `folder`
// (empty: the dialog is cancelled).
void RunMenu(BrowseForm& form, ModalAnswerer& answers, const QString& folder, const QString& item)
{
    // The first cell is chosen before the menu runs, as on screen.
    form.findChild<QComboBox*>("CellList")->setCurrentIndex(0);
    // The answer is queued before the action is triggered because the folder dialog opens while
    // trigger() is still running; any other modal widget aborts the test.
    answers.Then([folder](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            qFatal("expected the folder dialog");
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        // Called through the QDialog base, where accept() is public; the call is virtual, so the
        // file dialog's own accept still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    // Every action with exactly this text is triggered; if none matches, nothing runs and the
    // queued answer is left unused.
    for (QAction* a : form.BrowseMenu()->actions())
        if (a->text() == item)
            a->trigger();
}

void RunImport(BrowseForm& form, ModalAnswerer& answers, const QString& folder)
{
    RunMenu(form, answers, folder, "Import Ormelin Photo");
}
} // namespace

class PhotoImportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void importRecordsTaggedPhotosOnly();
    void importTwiceSkipsWhatIsStored();
    void importWithoutSelection();
    void failedCopyIsNotRecorded();
    void shareCopyOfThePhotoOnShow();

private:
    // Registered as the main window once, in initTestCase, and lives as long as the test object.
    QWidget m_main;
};

void PhotoImportTest::initTestCase()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
}

void PhotoImportTest::importRecordsTaggedPhotosOnly()
{
    TestStore store;
    // A cell that exists before the import, so the test can see that it survives and stays chosen.
    store.WriteIni("[1-1-1-1]\r\nmemo=seed\r\n");
    const std::string in = store.Dir() + "in/";
    // The contents of this folder decide the counts in the message checked below.
    storetest::MakeImportFolder(
        in, MakeTaggedJpeg,
        [](const std::string& path, const std::string& description) {
            MakeJpegWithDescription(path, QByteArray::fromStdString(description));
        },
        [](const std::string& path) { MakeJpeg(path); });
    // A named pipe given a photo's name; opening a pipe for reading blocks until a writer appears,
    // so the test would hang if the import opened it.
    QCOMPARE(::mkfifo((in + "fifo.jpg").c_str(), 0600), 0);
    // A foreign photo that is set-uid and world-writable: its copy gets the store's own mode.
    QCOMPARE(::chmod((in + "one.jpg").c_str(), 04777), 0);
    // With the mask at 022, the expected mode 0644 is 0666 with the 022 bits cleared, whatever the
    // environment's mask was; the old mask is restored right after the import.
    const mode_t mask = ::umask(022);

    BrowseForm form;
    form.RefillCellList();
    const std::string shoots = store.Dir() + "shoots/";
    QCOMPARE(form.StoreDir(), shoots); // not there yet: the import creates it
    ModalAnswerer answers;
    RunImport(form, answers, QString::fromStdString(in));
    ::umask(mask);
    // One message for the whole run, a count line followed by one line per reason for skipping.
    QCOMPARE(answers.messages,
        QStringList {
            "4 files imported\n2 skipped: without an Ormelin tag\n2 skipped: tagged with no valid cell" });
    QCOMPARE(answers.unplanned, 1); // the count message
    // The new cells are listed at once; the cell chosen before stays chosen.
    auto* list = form.findChild<QComboBox*>("CellList");
    // The seed cell plus four new ones: 1 + 4 = 5 entries.
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->currentIndex(), 0);
    // Each entry's data is the cell, "| ", then its memo.
    QCOMPARE(list->itemData(0).toString(), QString("1-1-1-1| seed"));

    QCOMPARE(SortedSections(store.Ini()),
        (std::vector<std::string> {
            "1-1-1-1", "222-1-100-10", "222-1-100-7", "222-1-100-8", "222-1-100-9" }));
    TIniFile ini(store.Ini());
    // The photo key is the cell with "_1", and its value is the full path of the copy inside the
    // store folder; "memo" and the "t_" key hold the tag's fields.
    QCOMPARE(ini.ReadText("222-1-100-7", "222-1-100-7_1", ""), shoots + "222-1-100-7_1.jpg");
    QCOMPARE(ini.ReadText("222-1-100-7", "memo", ""), std::string("park"));
    QCOMPARE(ini.ReadText("222-1-100-7", "t_222-1-100-7_1", ""), std::string("bench"));
    QCOMPARE(ini.ReadText("222-1-100-8", "222-1-100-8_1", ""), shoots + "222-1-100-8_1.jpeg");
    std::vector<std::string> keys;
    ini.ListKeys("222-1-100-8", keys);
    // The same vector is reused, so each ListKeys call is expected to replace its contents rather
    // than append to them.
    QCOMPARE(keys, std::vector<std::string> { "222-1-100-8_1" });
    ini.ListKeys("222-1-100-9", keys);
    QCOMPARE(keys, std::vector<std::string> { "222-1-100-9_1" }); // fewer fields: notes empty
    // Notes with line breaks come back whole and add no line, key or section to the file.
    QCOMPARE(ReadNote(ini, "222-1-100-10", "memo"), std::string("north\r\ngate"));
    QCOMPARE(ReadNote(ini, "222-1-100-10", "t_222-1-100-10_1"),
        std::string("first line\r\nsecond [line]\r\nmemo=x"));
    ini.ListKeys("222-1-100-10", keys);
    QCOMPARE(keys, (std::vector<std::string> { "222-1-100-10_1", "memo", "t_222-1-100-10_1" }));
    // The raw file is checked too: no stored line may begin with the note's second line or with
    // "memo=x".
    QVERIFY(!store.ReadIni().contains("\nsecond") && !store.ReadIni().contains("\nmemo=x"));

    // Copies are byte for byte; nothing was written outside the store folder.
    QCOMPARE(Read(shoots + "222-1-100-7_1.jpg"), Read(in + "one.jpg"));
    struct stat st { };
    QCOMPARE(::stat((shoots + "222-1-100-7_1.jpg").c_str(), &st), 0);
    // The mask 07777 keeps the set-uid, set-gid and sticky bits as well as the permissions, so a
    // set-uid bit carried over from the source would show here.
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
    // Each copy is named after its cell and photo number and keeps the source's extension, ".jpeg"
    // included.
    QCOMPARE(Files(shoots),
        (QStringList {
            "222-1-100-10_1.jpg", "222-1-100-7_1.jpg", "222-1-100-8_1.jpeg", "222-1-100-9_1.jpg" }));
    QCOMPARE(Files(store.Dir()), (QStringList { "in", "settings.ini", "shoots", "sounds" }));
    QVERIFY(QFile::exists(QString::fromStdString(in + "one.jpg"))); // the source stays
}

void PhotoImportTest::importTwiceSkipsWhatIsStored()
{
    TestStore store;
    // The cell already holds photo key "_1", pointing at a file that does not exist.
    store.WriteIni("[222-1-100-7]\r\nmemo=old\r\n222-1-100-7_1=/gone.jpg\r\n");
    const std::string in = store.Dir() + "in/";
    QVERIFY(QDir().mkpath(QString::fromStdString(in)));
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    BrowseForm form;
    // Without the trailing '/', the files must still land inside "shoots/", not beside it with
    // "shoots" as a name prefix.
    form.SetStoreDir(store.Dir() + "shoots"); // a setting without the final '/': files still go inside
    form.RefillCellList();
    ModalAnswerer answers;
    RunImport(form, answers, QString::fromStdString(in));
    // The same folder a second time: the photo is found already stored, and nothing is added.
    RunImport(form, answers, QString::fromStdString(in));
    QCOMPARE(answers.messages,
        QStringList({ "1 files imported", "0 files imported\n1 skipped: already in the store" }));
    const std::string shoots = store.Dir() + "shoots/";
    TIniFile ini(store.Ini());
    // The key number and the file name are chosen apart: key "_1" was taken, so the key is "_2",
    // while the name "_1.jpg" was still free in the folder.
    QCOMPARE(ini.ReadText("222-1-100-7", "222-1-100-7_2", ""), shoots + "222-1-100-7_1.jpg");
    QCOMPARE(ini.ReadText("222-1-100-7", "222-1-100-7_3", ""), std::string());
    // The tag's memo replaces the old one.
    QCOMPARE(ini.ReadText("222-1-100-7", "memo", ""), std::string("park"));
    QCOMPARE(Files(shoots), QStringList { "222-1-100-7_1.jpg" });
}

// On an empty store no cell can be chosen: the import runs all the same and lists the new cells.
void PhotoImportTest::importWithoutSelection()
{
    TestStore store;
    const std::string in = store.Dir() + "in/";
    QVERIFY(QDir().mkpath(QString::fromStdString(in)));
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    BrowseForm form;
    form.RefillCellList();
    auto* list = form.findChild<QComboBox*>("CellList");
    QCOMPARE(list->count(), 0);
    ModalAnswerer answers;
    // Like RunMenu, but without choosing a cell first, since the list is empty.
    const auto importFrom = [&](const QString& folder) {
        answers.Then([folder](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                qFatal("expected the folder dialog");
            if (folder.isEmpty())
                return dialog->reject();
            dialog->setDirectory(folder);
            static_cast<QDialog*>(dialog)->accept();
        });
        for (QAction* a : form.BrowseMenu()->actions())
            if (a->text() == "Import Ormelin Photo")
                a->trigger();
    };
    // A cancelled dialog shows no message box at all.
    importFrom(QString()); // cancelled: no message, nothing changes
    QCOMPARE(answers.messages, QStringList());
    QCOMPARE(answers.unplanned, 0);
    importFrom(QString::fromStdString(in));
    QCOMPARE(answers.messages, QStringList { "1 files imported" });
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemData(0).toString(), QString("222-1-100-7| park"));
    // No cell was chosen before, so none is chosen after the import either.
    QCOMPARE(list->currentIndex(), -1);
}

void PhotoImportTest::failedCopyIsNotRecorded()
{
    TestStore store;
    store.WriteIni("[1-1-1-1]\r\nmemo=seed\r\n");
    const std::string in = store.Dir() + "in/";
    QVERIFY(QDir().mkpath(QString::fromStdString(in)));
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    // A plain file, so that no folder can be created beneath it.
    MakeJpeg(store.Dir() + "afile");
    BrowseForm form;
    // Creating this path fails, because "afile" is a file, not a folder.
    form.SetStoreDir(store.Dir() + "afile/shoots/"); // cannot be created
    form.RefillCellList();
    ModalAnswerer answers;
    RunImport(form, answers, QString::fromStdString(in));
    QCOMPARE(answers.messages,
        QStringList { "0 files imported\n1 skipped: could not be copied into the store folder" });
    // Only the seed remains: a photo that could not be copied adds no section.
    QCOMPARE(SortedSections(store.Ini()), std::vector<std::string> { "1-1-1-1" });
}

QTEST_MAIN(PhotoImportTest)
#include "PhotoImportTest.moc"

// The share copy of the photo on show goes into the chosen folder under a name without the
// cell, never over an existing file; the photo itself stays as it was.
void PhotoImportTest::shareCopyOfThePhotoOnShow()
{
    TestStore store;
    // The photo lies in the store folder under a stored copy's name, and the ini points its cell's
    // "_1" key at it.
    const std::string photo = store.Dir() + "222-1-100-7_1.jpg";
    MakeTaggedJpeg(photo, "222-1-100-7", "park", "bench");
    store.WriteIni(QByteArray::fromStdString("[222-1-100-7]\r\n222-1-100-7_1=" + photo + "\r\n"));
    const std::string out = store.Dir() + "out/";
    QVERIFY(QDir().mkpath(QString::fromStdString(out)));
    const std::string before = Read(photo);
    BrowseForm form;
    form.RefillCellList();
    ModalAnswerer answers;
    // Choosing the cell and moving to the next photo puts that cell's first photo on show.
    form.findChild<QComboBox*>("CellList")->setCurrentIndex(0);
    form.NextPhoto();
    QCOMPARE(form.CurrentPhoto(), photo);
    RunMenu(form, answers, QString(), "Share copy without place"); // cancelled: nothing
    RunMenu(form, answers, QString::fromStdString(out), "Share copy without place");
    // The second share finds "shared-1.jpg" taken and writes "shared-2.jpg" instead of overwriting
    // it.
    RunMenu(form, answers, QString::fromStdString(out), "Share copy without place");
    QCOMPARE(answers.messages,
        (QStringList { QString::fromStdString("Share copy saved as " + out + "shared-1.jpg"),
            QString::fromStdString("Share copy saved as " + out + "shared-2.jpg") }));
    QCOMPARE(Files(out), (QStringList { "shared-1.jpg", "shared-2.jpg" }));
    QCOMPARE(Read(photo), before);
    TExif x;
    x.ReadExif(out + "shared-1.jpg");
    // The copy reads back as complete Exif, but without the tag block.
    QCOMPARE(x.Result, TExif::Outcome::Complete);
    QVERIFY(!HasTagBlock(x));
    QCOMPARE(Read(out + "shared-2.jpg"), Read(out + "shared-1.jpg"));
}
