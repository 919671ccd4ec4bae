// SPDX-License-Identifier: GPL-3.0-or-later
// Shot, Picture, Edit Photo, Remove photo and Remove Cell on the main screen, with the
// simulated radio layer and the test camera library.
#include "MainScreenFixture.h"

#include "paths/AppPaths.h"
#include "screens/ImageButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// The cell id used by every test. Photo entries of its store section are keyed <cell>_<n>, and a
// photo's note is keyed t_<key>, as the stores written below show.
const QString Cell = "222-1-1234-5678";
// K1, K2 and K3 are the keys that the first three photos of the cell are expected under, in this
// order, whether they came from Shot or Picture.
const QString K1 = Cell + "_1", K2 = Cell + "_2", K3 = Cell + "_3";
// Appended to the recorded message only when the photo got its tag written. The GIF row of
// picture_data expects the message without it.
const QString ExifLine = "- inserted data in exif fields";
} // namespace

// Every slot and every data row runs on a fresh main screen, because init and cleanup wrap each
// one in the fixture's SetUp and TearDown.
class PhotoActionsTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // First, while no query of this process has had an answer yet.
    void removeCellOfZeroCell();

    void shot_data();
    void shot();
    void shotCameraArguments();
    void shotCancelled_data();
    void shotCancelled();
    void shotRefusals();
    void shotOfRecordedPath();
    void newPhotoNeverLandsOnAnExistingOne();
    void shotStoreError();
    void photoFolderUnusable();

    void picture_data();
    void picture();
    void pictureTwiceAndCancelled();
    void pictureNotRecorded_data();
    void pictureNotRecorded();

    void editPhoto();
    void removePhoto();
    void removePhotoRefusals();
    void removePhotoRecordedTwice();
    void removePhotoUndeletable();
    void removeCell();
    void removeCellRefusals();
    void removeCellUndeletable();
    void removalQuestionsDefaultToNo();
};

// The failed query still leaves 0-0-0-0 in the cell id box, and the store has a section of that
// name. So Remove Cell asks with 0 photos and erases only that section, keeping the real cell's.
void PhotoActionsTest::removeCellOfZeroCell()
{
    WriteStore({ "[0-0-0-0]", "memo=odd", "[" + Cell + "]", "memo=kept" });
    // This scenario makes the cell query fail, so the first message seen is the "No cell" one.
    // That message comes before the question.
    Scenario({ "error 7" });
    Click("CellIdButton");
    QCOMPARE(CellIdText(), QString("0-0-0-0"));
    // One Yes is queued for the erase question. The answerer records every message it is shown in
    // seen, in order, so the comparison checks the failure, the question and the confirmation
    // together.
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove Cell");
    QCOMPARE(m_answerer->seen,
        QStringList({ "No cell: the modem service failed to answer.",
            "? All data for this cell will be erased ? Are you sure ?\nCell 0-0-0-0: 0 photos go.",
            "Cell Section Id 0-0-0-0 erased" }));
    QCOMPARE(Sections(), QStringList({ Cell }));
}

// Each row gives the note already stored in the cell section, the note typed in the box, and the
// answer to the update question (empty when no question may come). It also gives the message
// without its EXIF line, the memo left in the store, and the note written into the photo's tag.
void PhotoActionsTest::shot_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("tagNote");

    QTest::newRow("first photo, no note") << ""
                                          << ""
                                          << ""
                                          << "Recorded Image about this Cell!!"
                                          << ""
                                          << "";
    QTest::newRow("first photo with a typed note") << ""
                                                   << "Main square"
                                                   << ""
                                                   << "Recorded Image and Note about this Cell!!"
                                                   << "Main square"
                                                   << "Main square";
    QTest::newRow("changed note, Yes") << "Old"
                                       << "New"
                                       << "yes"
                                       << "Recorded Image and Note about this Cell!!"
                                       << "New"
                                       << "New";
    QTest::newRow("changed note, No") << "Old"
                                      << "New"
                                      << "no"
                                      << "Recorded Image about this Cell!!"
                                      << "Old"
                                      << "Old";
    // An emptied box against a stored note still asks the question, and Yes clears the memo and
    // tags an empty note. A cancelled shot treats the same box differently (see
    // shotCancelled_data).
    QTest::newRow("note emptied, Yes removes it") << "Old"
                                                  << ""
                                                  << "yes"
                                                  << "Recorded Image and Note about this Cell!!"
                                                  << ""
                                                  << "";
    // The stored and typed notes are equal, so no answer is queued. Any question would then count
    // as unexpected and fail the check on m_answerer->unexpected.
    QTest::newRow("same note: no question") << "Same"
                                            << "Same"
                                            << ""
                                            << "Recorded Image about this Cell!!"
                                            << "Same"
                                            << "Same";
}

// The answer is queued before the click because the question comes up during the Shot action. The
// expected list is built the same way, with the question only when an answer was queued.
void PhotoActionsTest::shot()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(QString, memoAfter);
    QFETCH(QString, tagNote);
    if (!stored.isEmpty())
        WriteStore({ "[" + Cell + "]", "memo=" + stored });
    TypeCellNote(typed);
    // The photo note box is filled only to prove that a shot empties it; PhotoNoteText is expected
    // empty afterwards.
    TypePhotoNote("cleared by the shot");
    if (!answer.isEmpty())
        m_answerer->QueueAnswer(answer == "yes");
    Click("ShotButton");

    // The first photo of a cell is expected as <cell>_1.jpg in the shoots folder, recorded under
    // K1, and shown as the current photo.
    const QString photo = ShootsFolder() + Cell + "_1.jpg";
    QStringList expected;
    if (!answer.isEmpty())
        expected << "? Update Note about this Cell ?";
    expected << message + ExifLine;
    QCOMPARE(m_answerer->seen, expected);
    QVERIFY(!m_answerer->unexpected);
    QCOMPARE(CellIdText(), Cell);
    QCOMPARE(Read(Cell, K1), photo);
    QCOMPARE(Read(Cell, "memo"), memoAfter);
    // After No the box goes back to the stored note. In every other row it keeps what was typed.
    QCOMPARE(CellNoteText(), answer == "no" ? stored : typed);
    QCOMPARE(PhotoNoteText(), QString());
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), photo);
    // The tag has the form <ormelin>|cell|note||</ormelin>, and the note is the one that ends up
    // kept. For example, the row "changed note, No" expects
    // <ormelin>|222-1-1234-5678|Old||</ormelin>.
    QCOMPARE(
        QString::fromStdString(Description(photo)), "<ormelin>|" + Cell + "|" + tagNote + "||</ormelin>");
    // After a completed shot the Shot button shows image 2 of its set.
    QCOMPARE(Find<ImageButton>("ShotButton")->imageIndex(), 2);
    QCOMPARE(m_cues, QStringList()); // a shot has no cue of its own
}

// The test camera writes its arguments one per line into the file named by this variable. Two
// shots give two blocks: folder, file name, title, width and height, and then, judging by the
// second file name at index 6, six lines per block.
void PhotoActionsTest::shotCameraArguments()
{
    const QString args = DataFolder() + "camera-args.txt";
    qputenv("ORMELIN_TEST_CAMERA_ARGS", args.toUtf8());
    // The preferred size in the settings section must reach the camera as its fourth and fifth
    // arguments. LoadSettings rereads the store that was written just before.
    WriteStore({ "[settings]", "prefw=640", "prefh=480" });
    m_form->LoadSettings();
    // A 30-character note reaches the camera as its title cut to 20 characters, "A note of thirty
    // cha".
    TypeCellNote("A note of thirty characters..");
    Click("ShotButton");
    TypeCellNote("");
    Click("ShotButton");
    QFile f(args);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    QVERIFY(lines.size() >= 10);
    QCOMPARE(lines.mid(0, 5),
        QStringList({ ShootsFolder(), Cell + "_1.jpg", "A note of thirty cha", "640", "480" }));
    QCOMPARE(lines[6], Cell + "_2.jpg");
    // Without a cell note the title is the date and time.
    QVERIFY2(lines[7].contains(QString::number(QDate::currentDate().year() % 100)), qPrintable(lines[7]));
    // The second shot lands on _2. The memo, recorded with the first shot, sits between the two
    // photo keys in the section.
    QCOMPARE(Keys(Cell), QStringList({ K1, "memo", K2 }));
}

// These rows are for a camera that returns without a photo, so only the note handling runs. Here
// seen must list every message, the update question included.
void PhotoActionsTest::shotCancelled_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("memoAfter");

    QTest::newRow("no note: nothing at all") << ""
                                             << ""
                                             << "" << QStringList() << "";
    QTest::newRow("a typed note is recorded")
        << ""
        << "Bus stop"
        << "" << QStringList({ "Recorded Note about this Cell!!" }) << "Bus stop";
    QTest::newRow("the stored note is not replaced unasked")
        << "Old"
        << "New"
        << "no" << QStringList({ "? Update Note about this Cell ?" }) << "Old";
    QTest::newRow("replaced when the user agrees")
        << "Old"
        << "New"
        << "yes" << QStringList({ "? Update Note about this Cell ?", "Recorded Note about this Cell!!" })
        << "New";
    // Unlike a completed shot, an empty box here asks nothing and leaves the stored note as it
    // was.
    QTest::newRow("an empty box removes nothing") << "Old"
                                                  << ""
                                                  << "" << QStringList() << "Old";
}

// This variable makes the test camera cancel. Afterwards no key containing "_" (a photo entry) may
// exist, and no photo may be current.
void PhotoActionsTest::shotCancelled()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QStringList, seen);
    QFETCH(QString, memoAfter);
    qputenv("ORMELIN_TEST_CAMERA_CANCEL", "1");
    if (!stored.isEmpty())
        WriteStore({ "[" + Cell + "]", "memo=" + stored });
    TypeCellNote(typed);
    if (!answer.isEmpty())
        m_answerer->QueueAnswer(answer == "yes");
    Click("ShotButton");
    QCOMPARE(m_answerer->seen, seen);
    QVERIFY(!m_answerer->unexpected);
    QCOMPARE(Read(Cell, "memo"), memoAfter);
    QCOMPARE(CellNoteText(), answer == "no" ? stored : typed);
    QCOMPARE(Keys(Cell).filter("_"), QStringList());
    QCOMPARE(m_form->CurrentPhoto(), std::string());
}

void PhotoActionsTest::shotRefusals()
{
    // No cell: nothing happens beyond the message.
    Scenario({ "initfail 3" });
    // When the modem cannot be started, the CellId message is the only effect, and the shoots
    // folder is not even created.
    Click("ShotButton");
    QCOMPARE(m_answerer->seen, QStringList({ "CellId not available!!\nNo cell: no modem found." }));
    QVERIFY(!QDir(ShootsFolder()).exists());

    // Every name of the cell taken: the photo is refused, no file is overwritten.
    m_answerer->Clear();
    // The scenario now answers with the cell. The files are created empty, so a size of 0
    // afterwards proves that _1.jpg was not written over.
    Scenario({ Cell });
    QVERIFY(QDir().mkpath(ShootsFolder()));
    for (int m = 1; m <= 4000; ++m) {
        QFile f(ShootsFolder() + Cell + QString("_%1.jpg").arg(m));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Click("ShotButton");
    // There is exactly one message, and it names the shoots folder. Because nothing is recorded,
    // the store file is never created.
    QCOMPARE(m_answerer->seen.size(), 1);
    QVERIFY2(m_answerer->seen[0].contains(ShootsFolder()), qPrintable(m_answerer->seen[0]));
    QCOMPARE(QFileInfo(ShootsFolder() + Cell + "_1.jpg").size(), 0);
    QVERIFY(!QFile::exists(QString::fromStdString(StorePath())));
}

// ORMELIN_TEST_CAMERA_PATH makes the test camera save every photo to one fixed path, set on the
// next line.
void PhotoActionsTest::shotOfRecordedPath()
{
    // A camera that saves under a path already recorded for the cell (its file was deleted
    // meanwhile, a camera never replaces one): no second entry.
    const QString fixed = ShootsFolder() + "camera.jpg";
    qputenv("ORMELIN_TEST_CAMERA_PATH", fixed.toUtf8());
    Click("ShotButton");
    QVERIFY(QFile::remove(fixed));
    // After the file is removed, the second shot returns the same path. It is not recorded again
    // under K2, though both shots still show their message.
    Click("ShotButton");
    QCOMPARE(Keys(Cell), QStringList({ K1 }));
    QCOMPARE(Read(Cell, K1), fixed);
    QCOMPARE(m_answerer->seen.size(), 2);
    // With the file still there the camera refuses: nothing is replaced, nothing recorded again.
    m_answerer->Clear();
    // A third shot with the file present produces no message at all and leaves the one entry.
    Click("ShotButton");
    QCOMPARE(m_answerer->seen, QStringList());
    QCOMPARE(Keys(Cell), QStringList({ K1 }));
}

void PhotoActionsTest::newPhotoNeverLandsOnAnExistingOne()
{
    // A store folder saved without its final '/' (by hand, or by another version) and a photo
    // already at <folder>/<cell>_1.jpg: Shot and Picture record new files under free names.
    QVERIFY(QDir().mkpath(ShootsFolder()));
    const QString old = ShootsFolder() + Cell + "_1.jpg";
    const QString from = MakePicture("pic.jpg");
    // An EXIF JPEG sits at _1.jpg before any action. Its bytes are kept in before so the end of
    // the test can prove it was never rewritten.
    QVERIFY(QFile::copy(MakeExifJpeg("old.jpg"), old));
    QFile oldFile(old);
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    const QByteArray before = oldFile.readAll();
    oldFile.close();
    // chopped(1) drops the trailing '/' of the folder. After LoadSettings, StoreDir is expected to
    // have it back.
    WriteStore({ "[settings]", "storedir=" + ShootsFolder().chopped(1) });
    m_form->LoadSettings();

    // One shot and then three Pictures make four entries. Their files are _2 to _5 because _1 is
    // taken, while the keys still start at _1 since the section had no entry.
    Click("ShotButton");
    for (int i = 0; i < 3; ++i) {
        m_answerer->QueueFile(from);
        Click("PictureButton");
    }
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    QCOMPARE(oldFile.readAll(), before);
    QCOMPARE(QString::fromStdString(m_form->Settings().StoreDir), ShootsFolder());
    QCOMPARE(Keys(Cell), QStringList({ K1, K2, K3, Cell + "_4" }));
    QCOMPARE(Read(Cell, K1), ShootsFolder() + Cell + "_2.jpg");
    QCOMPARE(Read(Cell, K2), ShootsFolder() + Cell + "_3.jpg");
    QCOMPARE(Read(Cell, Cell + "_4"), ShootsFolder() + Cell + "_5.jpg");
    // Five files means the old one plus the four new ones, hidden files counted, so no temporary
    // copy is left behind.
    QCOMPARE(QDir(ShootsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 5); // no debris
}

// A directory created at the store path makes the store unreadable while the camera still saves
// its photo.
void PhotoActionsTest::shotStoreError()
{
    // The store cannot be read: the message names it, and the photo taken stays on disk.
    QVERIFY(QDir().mkpath(QString::fromStdString(StorePath())));
    Click("ShotButton");
    QCOMPARE(m_answerer->seen.size(), 1);
    QVERIFY2(
        m_answerer->seen[0].contains(QString::fromStdString(StorePath())), qPrintable(m_answerer->seen[0]));
    QVERIFY(QFile::exists(ShootsFolder() + Cell + "_1.jpg"));
}

void PhotoActionsTest::photoFolderUnusable()
{
    // A file stands where the photo folder should be: both actions say so, naming the place,
    // record nothing, and leave the chosen picture alone.
    QFile blocker(ShootsFolder().chopped(1));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString from = MakePicture("pic.jpg");
    Click("ShotButton");
    m_answerer->QueueFile(from);
    Click("PictureButton");
    // There is one message per action. The shot's message names the folder; the picture's message
    // names both the chosen file and the folder.
    QCOMPARE(m_answerer->seen.size(), 2);
    QVERIFY2(m_answerer->seen[0].contains(ShootsFolder()), qPrintable(m_answerer->seen[0]));
    QVERIFY2(m_answerer->seen[1].contains(from) && m_answerer->seen[1].contains(ShootsFolder()),
        qPrintable(m_answerer->seen[1]));
    QVERIFY(!QFile::exists(QString::fromStdString(StorePath())));
    QVERIFY(QFile::exists(from));
    QCOMPARE(m_form->CurrentPhoto(), std::string());
}

// Each row gives the chosen file name, the copy name expected in the shoots folder, and the full
// message expected.
void PhotoActionsTest::picture_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("message");
    // "Photo.JPEG" gives a copy ending in .jpeg. The extension is lower-cased and not changed to
    // jpg.
    QTest::newRow("JPEG with EXIF: small extension, tagged") << "Photo.JPEG" << Cell + "_1.jpeg"
                                                             << "Recorded Image about this Cell!!" + ExifLine;
    // picture() writes this file in BMP format under the name Photo.GIF. The copy takes gif from
    // the name, and no EXIF line is expected.
    QTest::newRow("GIF: copied, not tagged") << "Photo.GIF" << Cell + "_1.gif"
                                             << "Recorded Image about this Cell!!";
}

void PhotoActionsTest::picture()
{
    QFETCH(QString, source);
    QFETCH(QString, copy);
    QFETCH(QString, message);
    const QString from = source.endsWith("JPEG") ? MakeExifJpeg(source) : MakePicture(source, "BMP");
    // A foreign picture that is set-uid and world-writable: the copy gets the store's own mode.
    QVERIFY(::chmod(QFile::encodeName(from).constData(), 04777) == 0);
    // With umask 022 the copy is expected to have mode 0644: no set-uid bit and no write for group
    // or others, whatever the source's 04777. The previous mask is restored before stat.
    const mode_t mask = ::umask(022);
    QFile original(from);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // QueueFile answers the next file dialog with from. fileDialogTitles records each dialog's
    // title, so exactly one dialog must have been opened.
    m_answerer->QueueFile(from);
    Click("PictureButton");
    QCOMPARE(m_answerer->fileDialogTitles, QStringList({ "Choose file" }));
    QCOMPARE(m_answerer->seen, QStringList({ message }));
    QCOMPARE(m_cues, QStringList({ "0|" + Cell })); // the picture cue, before the message
    const QString dest = ShootsFolder() + copy;
    QCOMPARE(Read(Cell, K1), dest);
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), dest);
    QVERIFY(QFile::exists(dest));
    QVERIFY(original.seek(0));
    QCOMPARE(original.readAll(), before); // the chosen file itself is never touched
    // After a recorded picture, the Picture button shows image 3 of its set.
    QCOMPARE(Find<ImageButton>("PictureButton")->imageIndex(), 3);
    ::umask(mask);
    // Only the permission bits (07777) are compared, so the file type bits in st_mode do not
    // matter.
    struct stat st { };
    QVERIFY(::stat(QFile::encodeName(dest).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
}

void PhotoActionsTest::pictureTwiceAndCancelled()
{
    const QString from = MakePicture("pic.jpg");
    // One queued file per click. The same source is copied twice, as _1.jpg and then _2.jpg, and
    // the first copy remains.
    m_answerer->QueueFile(from);
    m_answerer->QueueFile(from);
    Click("PictureButton");
    Click("PictureButton");
    QCOMPARE(Keys(Cell), QStringList({ K1, K2 }));
    QCOMPARE(Read(Cell, K2), ShootsFolder() + Cell + "_2.jpg");
    QVERIFY(QFile::exists(ShootsFolder() + Cell + "_1.jpg"));

    m_answerer->Clear();
    // With no file queued the dialog still opens and its title is recorded, but no message follows
    // and no entry is made.
    Click("PictureButton"); // cancelled, no note typed
    QCOMPARE(m_answerer->fileDialogTitles, QStringList({ "Choose file" }));
    QCOMPARE(m_answerer->seen, QStringList());
    QCOMPARE(Keys(Cell), QStringList({ K1, K2 }));
}

void PhotoActionsTest::pictureNotRecorded_data()
{
    QTest::addColumn<QString>("source");
    // Each row gives the chosen file name and the expected failure: "name" for a refused name, or
    // "unreadable" or "unsaved" for the store.
    QTest::addColumn<QString>("failure"); // "name", or the store: "unreadable", "unsaved"
    // A name whose extension a recorded photo name cannot hold: refused before any copy.
    QTest::newRow("line break in the extension") << "photo.jp\ng"
                                                 << "name";
    QTest::newRow("CR ending the extension") << "photo.JPG\r"
                                             << "name";
    QTest::newRow("tab in the extension") << "photo.jp\tg"
                                          << "name";
    QTest::newRow("blank ending the extension") << "photo.jpg "
                                                << "name";
    // The store fails before the entry is in: the copy made goes again.
    QTest::newRow("store cannot be read") << "pic.jpg"
                                          << "unreadable";
    QTest::newRow("store cannot be saved") << "pic.jpg"
                                           << "unsaved";
}

void PhotoActionsTest::pictureNotRecorded()
{
    QFETCH(QString, source);
    QFETCH(QString, failure);
    const QString from = MakePicture(source);
    QFile original(from);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // seed holds the exact text the store is written with, which the final comparison expects to
    // be CRLF lines. After the failed save the store must match it byte for byte.
    QString seed;
    if (failure == "unreadable")
        QVERIFY(QDir().mkpath(QString::fromStdString(StorePath())));
    if (failure == "unsaved") {
        // A store larger than the file size limit, which the copy and its tag fit in: its save
        // fails, as on a full disk (also for root).
        QStringList lines({ "[settings]" });
        // Each of the 1000 lines is over 50 bytes, so the store is over 50 kB. That is well above
        // the 16384-byte limit set below.
        for (int i = 0; i < 1000; ++i)
            lines << QString("k%1=a value that makes the store larger than a photo").arg(i);
        WriteStore(lines);
        seed = lines.join("\r\n") + "\r\n";
    }
    m_answerer->QueueFile(from);
    if (failure == "unsaved") {
        // SIGXFSZ is ignored, so a write past the limit fails with an error instead of killing the
        // test process. The old handler and limit are put back right after the click.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &lim) == 0);
        const rlim_t was = lim.rlim_cur;
        // Only the soft limit is lowered. It is set to 16384 bytes, which is below the size of the
        // store but leaves room for the copy and its tag.
        lim.rlim_cur = 16384;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            QSKIP("cannot limit the file size here");
        Click("PictureButton");
        lim.rlim_cur = was;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &lim) == 0);
        std::signal(SIGXFSZ, previous);
    } else {
        Click("PictureButton");
    }

    QCOMPARE(m_answerer->seen.size(), 1);
    // A refused name is reported with the chosen file's path, and a store failure with the store's
    // path.
    const QString named = failure == "name" ? from : QString::fromStdString(StorePath());
    QVERIFY2(m_answerer->seen[0].contains(named), qPrintable(m_answerer->seen[0]));
    // The folder must be empty, hidden entries included. For the store failures, this proves the
    // copy made before the failure was removed again.
    QCOMPARE(QDir(ShootsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList()); // nothing left behind
    // A refused name stops before any copy is made, so the store is not even created.
    if (failure == "name")
        QVERIFY(!QFile::exists(QString::fromStdString(StorePath())));
    if (failure == "unsaved") {
        QFile store(QString::fromStdString(StorePath()));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(store.readAll()), seed);
    }
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    QVERIFY(original.seek(0));
    QCOMPARE(original.readAll(), before); // the chosen file itself is never touched
}

void PhotoActionsTest::editPhoto()
{
    // Before any cell is loaded there is no current photo, so Edit Photo only shows a message.
    TriggerMenu("MenuPopup", "Edit Photo");
    QCOMPARE(m_answerer->seen, QStringList({ "No current image to edit" }));
    // A file type that no application opens.
    const QString odd = DataFolder() + "photo.ormelin-unknown-type";
    QFile f(odd);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three arbitrary bytes under an extension no application opens. After CellId the cell's photo
    // is current, and launching it gives the failure message.
    f.write("\x01\x02\x03");
    f.close();
    WriteStore({ "[" + Cell + "]", K1 + "=" + odd });
    Click("CellIdButton");
    m_answerer->Clear();
    TriggerMenu("MenuPopup", "Edit Photo");
    QCOMPARE(m_answerer->seen, QStringList({ "Problem launching file" }));
}

void PhotoActionsTest::removePhoto()
{
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("p2.jpg");
    WriteStore({ "[" + Cell + "]", "memo=note", K1 + "=" + p1, "t_" + K1 + "=one", K2 + "=" + p2,
        "t_" + K2 + "=two" });
    Click("CellIdButton");
    // The answer is No, so the file and all five keys stay.
    m_answerer->QueueAnswer(false);
    TriggerMenu("MenuPopup", "Remove photo");
    QVERIFY(QFile::exists(p1));
    QCOMPARE(Keys(Cell).size(), 5);

    m_answerer->Clear();
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove photo");
    // The question gives the count and the file name. After Yes, the entry and its t_ note go, and
    // p2 becomes the current photo with its note "two".
    QCOMPARE(m_answerer->seen,
        QStringList({ "? Are you sure ?\nCell " + Cell + ": 1 photo goes (p1.jpg).", "Photo deleted !" }));
    QVERIFY(!QFile::exists(p1));
    QCOMPARE(Keys(Cell), QStringList({ "memo", K2, "t_" + K2 }));
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p2);
    QCOMPARE(PhotoNoteText(), QString("two"));
    QCOMPARE(CellNoteText(), QString("note"));

    // The last photo: nothing left on show, the photo note stays in its box.
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove photo");
    QVERIFY(!QFile::exists(p2));
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    QCOMPARE(PhotoNoteText(), QString("two"));
    QCOMPARE(Keys(Cell), QStringList({ "memo" }));
    // The cell itself stays loaded after its last photo is removed.
    QCOMPARE(CellIdText(), Cell);
}

void PhotoActionsTest::removePhotoRefusals()
{
    TriggerMenu("MenuPopup", "Remove photo");
    QCOMPARE(m_answerer->seen, QStringList({ "No current image !" }));

    // The entry went away meanwhile (say, from the browse screen): the file stays.
    const QString p1 = MakePicture("p1.jpg");
    WriteStore({ "[" + Cell + "]", K1 + "=" + p1 });
    Click("CellIdButton");
    // The screen still shows p1, so the question is asked from that. The refusal comes only after
    // Yes.
    WriteStore({ "[" + Cell + "]", "memo=x" });
    m_answerer->Clear();
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove photo");
    QCOMPARE(m_answerer->seen,
        QStringList(
            { "? Are you sure ?\nCell " + Cell + ": 1 photo goes (p1.jpg).", "Unable delete photo" }));
    QVERIFY(QFile::exists(p1));
}

void PhotoActionsTest::removePhotoRecordedTwice()
{
    const QString p1 = MakePicture("p1.jpg"), p3 = MakePicture("p3.jpg");
    // p1 is recorded under both K1 and K2. Removing it drops both entries and both t_ notes,
    // leaving K3, and p3 becomes current.
    WriteStore({ "[" + Cell + "]", K1 + "=" + p1, "t_" + K1 + "=a", K2 + "=" + p1, "t_" + K2 + "=b",
        K3 + "=" + p3 });
    Click("CellIdButton");
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove photo");
    QCOMPARE(Keys(Cell), QStringList({ K3 }));
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p3);
}

void PhotoActionsTest::removePhotoUndeletable()
{
    // A photo that cannot be deleted is reported by name; its entry and note are kept.
    QVERIFY(QDir().mkpath(DataFolder() + "locked"));
    const QString p1 = MakePicture("locked/p1.jpg");
    WriteStore({ "[" + Cell + "]", K1 + "=" + p1, "t_" + K1 + "=kept" });
    Click("CellIdButton");
    // The file is made undeletable only after CellId has loaded it. The test is skipped where the
    // file system cannot do this.
    if (!MakeUndeletable(p1))
        QSKIP("this file system cannot make a file undeletable");
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove photo");
    // The question plus one failure message, which must name p1.
    QCOMPARE(m_answerer->seen.size(), 2);
    QVERIFY2(m_answerer->seen[1].contains(p1), qPrintable(m_answerer->seen[1]));
    QCOMPARE(Keys(Cell), QStringList({ K1, "t_" + K1 }));
}

void PhotoActionsTest::removeCell()
{
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("p2.jpg"), p3 = MakePicture("p3.jpg");
    WriteStore({ "[settings]", "prefw=100", "[" + Cell + "]", "memo=note", K1 + "=" + p1, "t_" + K1 + "=a",
        K2 + "=" + p2, K3 + "=" + p3, "[1-2-3-4]", "memo=other" });
    Click("CellIdButton");
    // The answer is No first, so no file is deleted.
    m_answerer->QueueAnswer(false);
    TriggerMenu("MenuPopup", "Remove Cell");
    QVERIFY(QFile::exists(p1));

    m_answerer->Clear();
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove Cell");
    // "3 photos go" counts K1, K2 and K3. The t_ key is not a photo.
    QCOMPARE(m_answerer->seen,
        QStringList(
            { "? All data for this cell will be erased ? Are you sure ?\nCell " + Cell + ": 3 photos go.",
                "Cell Section Id 222-1-1234-5678 erased" }));
    for (const QString& p : { p1, p2, p3 })
        QVERIFY(!QFile::exists(p));
    // Only the cell's section is erased; the settings and the other cell stay as they were. The
    // screen is then emptied: cell id, both notes and current photo.
    QCOMPARE(Sections(), QStringList({ "settings", "1-2-3-4" }));
    QCOMPARE(Read("1-2-3-4", "memo"), QString("other"));
    QCOMPARE(Read("settings", "prefw"), QString("100"));
    QCOMPARE(CellIdText(), QString());
    QCOMPARE(CellNoteText(), QString());
    QCOMPARE(PhotoNoteText(), QString());
    QCOMPARE(m_form->CurrentPhoto(), std::string());
}

void PhotoActionsTest::removeCellRefusals()
{
    // Without a CellId press there is no active cell, so only the message is shown.
    TriggerMenu("MenuPopup", "Remove Cell");
    QCOMPARE(m_answerer->seen, QStringList({ "No active cell. Try push CellId button" }));
}

void PhotoActionsTest::removeCellUndeletable()
{
    // A photo that cannot be deleted ends the erasing with a message; the cell is kept and
    // the action does not loop.
    QVERIFY(QDir().mkpath(DataFolder() + "locked"));
    // K1 (deletable) comes before K2 (locked), so p1 is already gone when deleting p2 fails.
    const QString p1 = MakePicture("p1.jpg"), p2 = MakePicture("locked/p2.jpg");
    WriteStore({ "[" + Cell + "]", "memo=note", K1 + "=" + p1, K2 + "=" + p2 });
    Click("CellIdButton");
    if (!MakeUndeletable(p2))
        QSKIP("this file system cannot make a file undeletable");
    m_answerer->QueueAnswer(true);
    TriggerMenu("MenuPopup", "Remove Cell");
    QCOMPARE(m_answerer->seen.size(), 2);
    QVERIFY2(m_answerer->seen[1].contains(p2), qPrintable(m_answerer->seen[1]));
    QVERIFY(!QFile::exists(p1));
    QVERIFY(QFile::exists(p2));
    // K1's entry went with its file. The memo and K2 remain, and the cell stays shown.
    QCOMPARE(Keys(Cell), QStringList({ "memo", K2 }));
    QCOMPARE(CellIdText(), Cell);
}

// Enter on a removal question answers No: nothing goes.
void PhotoActionsTest::removalQuestionsDefaultToNo()
{
    const QString p1 = MakePicture("p1.jpg");
    // Both keys name one file, which the questions count as a single photo.
    WriteStore({ "[" + Cell + "]", "memo=note", K1 + "=" + p1, K2 + "=" + p1 });
    Click("CellIdButton");
    // pressEnter first checks that the box's default button is No, then presses Return. A Yes
    // default would fail here before anything is removed.
    const auto pressEnter = [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box && static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
    };
    // Then is handed the callback for the next message box, so the real box is answered by the key
    // press instead of a queued answer.
    m_answerer->Then(pressEnter);
    TriggerMenu("MenuPopup", "Remove photo");
    m_answerer->Then(pressEnter);
    TriggerMenu("MenuPopup", "Remove Cell");
    // The file named by two keys is one photo.
    QCOMPARE(m_answerer->seen,
        QStringList({ "? Are you sure ?\nCell " + Cell + ": 1 photo goes (p1.jpg).",
            "? All data for this cell will be erased ? Are you sure ?\nCell " + Cell + ": 1 photo goes." }));
    QVERIFY(QFile::exists(p1));
    // Nothing was removed: the file and all three keys remain.
    QCOMPARE(Keys(Cell), QStringList({ "memo", K1, K2 }));
}

// QTEST_MAIN creates the application and runs the private slots in their order of declaration, so
// removeCellOfZeroCell runs first.
QTEST_MAIN(PhotoActionsTest)
#include "PhotoActionsTest.moc"
