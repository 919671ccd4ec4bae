// SPDX-License-Identifier: GPL-3.0-or-later
// Notes typed on the main screen and what the store holds: the main screen shows the store again
// once a screen that can change it closes, the pencil records a cell note with no photo on show,
// and Exit asks before notes typed and not recorded are lost.
#include "MainScreenFixture.h"

#include "paths/AppPaths.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {
const QString Cell = "222-1-1234-5678";
const QString K1 = Cell + "_1", K2 = Cell + "_2";

// A step that clicks the button of a message box whose text is `text`.
ModalAnswerer::Step Press(const QString& text)
{
    return [text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text)
                    return b->click();
        qFatal("expected a message box with the button %s", qPrintable(text));
    };
}
} // namespace

class NotesAcrossScreensTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void storeShownAfterAScreen_data();
    void storeShownAfterAScreen();
    void pencilRecordsACellNoteWithoutPhoto();
    void exitAsksAboutUnrecordedNotes_data();
    void exitAsksAboutUnrecordedNotes();
};

void NotesAcrossScreensTest::storeShownAfterAScreen_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("screen");
    QTest::newRow("browse") << "ToolsPopup"
                            << "Browse shots"
                            << "BrowseForm";
    QTest::newRow("slide show") << "ToolsPopup"
                                << "SlideShow"
                                << "SlideShowForm";
    QTest::newRow("settings") << "MenuPopup"
                              << "Settings"
                              << "SettingsForm";
}

// While a screen is open the notes change in the store (the browse screen's memo buttons, an
// import): once it closes the main screen shows them, and the pencil writes nothing back unseen.
// A box the user had typed into keeps the text typed; a photo gone from the cell gives way to the
// cell's first photo.
void NotesAcrossScreensTest::storeShownAfterAScreen()
{
    QFETCH(QString, popup);
    QFETCH(QString, item);
    QFETCH(QString, screen);
    const QString p1 = MakeExifJpeg("p1.jpg"), p2 = MakeExifJpeg("p2.jpg");
    WriteStore({ "[" + Cell + "]", "memo=old cell", K1 + "=" + p1, "t_" + K1 + "=old photo" });
    Click("CellIdButton");
    QCOMPARE(PhotoNoteText(), QString("old photo"));

    const auto changeStoreAndClose = [&](const QStringList& store) {
        return [this, store, screen](QWidget* w) {
            if (w->objectName() != screen)
                qFatal("expected the screen %s", qPrintable(screen));
            WriteStore(store);
            static_cast<QDialog*>(w)->done(1);
        };
    };
    m_answerer->Then(changeStoreAndClose(
        { "[" + Cell + "]", "memo=new cell", K1 + "=" + p1, "t_" + K1 + "=new photo", K2 + "=" + p2 }));
    TriggerMenu(popup.toUtf8().constData(), item);
    QCOMPARE(CellNoteText(), QString("new cell"));
    QCOMPARE(PhotoNoteText(), QString("new photo"));
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p1);

    m_answerer->Clear();
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList({ "Recorded note Image!!- also in exif fields" }));
    QCOMPARE(Read(Cell, "memo"), QString("new cell"));
    QCOMPARE(Read(Cell, "t_" + K1), QString("new photo"));

    // Typed and not recorded: kept, whatever the screen did; the untyped box follows the store.
    TypeCellNote("typed cell");
    m_answerer->Then(changeStoreAndClose(
        { "[" + Cell + "]", "memo=third cell", K1 + "=" + p1, "t_" + K1 + "=third photo", K2 + "=" + p2 }));
    TriggerMenu(popup.toUtf8().constData(), item);
    QCOMPARE(CellNoteText(), QString("typed cell"));
    QCOMPARE(PhotoNoteText(), QString("third photo"));

    // The photo on show was deleted meanwhile: the cell's first photo and its note.
    m_answerer->Then(
        changeStoreAndClose({ "[" + Cell + "]", "memo=third cell", K2 + "=" + p2, "t_" + K2 + "=two" }));
    TriggerMenu(popup.toUtf8().constData(), item);
    QCOMPARE(QString::fromStdString(m_form->CurrentPhoto()), p2);
    QCOMPARE(PhotoNoteText(), QString("two"));

    // The cell was erased: no photo, no notes but the one typed.
    m_answerer->Then(changeStoreAndClose({ "[1-2-3-4]", "memo=other" }));
    TriggerMenu(popup.toUtf8().constData(), item);
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    QCOMPARE(PhotoNoteText(), QString());
    QCOMPARE(CellNoteText(), QString("typed cell"));
    QCOMPARE(CellIdText(), Cell);
}

// With no photo on show the pencil records the typed cell note alone; a photo note still needs a photo.
void NotesAcrossScreensTest::pencilRecordsACellNoteWithoutPhoto()
{
    WriteStore({ "[" + Cell + "]", "memo=old" });
    Click("CellIdButton");
    QCOMPARE(m_form->CurrentPhoto(), std::string());
    m_answerer->Clear();
    m_cues.clear();
    Click("WriteNoteButton"); // the stored note unchanged: nothing to record
    QCOMPARE(m_answerer->seen, QStringList({ "No current image" }));

    m_answerer->Clear();
    TypeCellNote("corner shop");
    m_answerer->QueueAnswer(false);
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList({ "? Update Note about this Cell ?" }));
    QCOMPARE(CellNoteText(), QString("old"));
    QCOMPARE(Read(Cell, "memo"), QString("old"));

    m_answerer->Clear();
    TypeCellNote("corner shop");
    m_answerer->QueueAnswer(true);
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen,
        QStringList({ "? Update Note about this Cell ?", "Recorded Note about this Cell!!" }));
    QCOMPARE(Read(Cell, "memo"), QString("corner shop"));
    QCOMPARE(m_cues, QStringList({ QString("1|%1").arg(Cell) })); // the note cue, after the question
    QVERIFY(!m_answerer->unexpected);

    // A new cell: no question.
    WriteStore({});
    m_answerer->Clear();
    TypeCellNote("first note");
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->seen, QStringList({ "Recorded Note about this Cell!!" }));
    QCOMPARE(Read(Cell, "memo"), QString("first note"));
}

void NotesAcrossScreensTest::exitAsksAboutUnrecordedNotes_data()
{
    QTest::addColumn<QString>("cellNote"); // typed after CellID; the stored note is "kept"
    QTest::addColumn<QString>("photoNote"); // typed after CellID; the stored one is "seen"
    QTest::addColumn<bool>("withPhoto");
    QTest::addColumn<QString>("answer"); // the button pressed; empty: no question
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("memoAfter");
    QTest::addColumn<QString>("photoNoteAfter");
    QTest::newRow("nothing typed: closes at once") << "kept"
                                                   << "seen" << true << "" << true << "kept"
                                                   << "seen";
    QTest::newRow("blanks around a stored note are nothing new") << " kept "
                                                                 << "seen" << true << "" << true << "kept"
                                                                 << "seen";
    QTest::newRow("stay") << "new"
                          << "seen" << true << "Stay" << false << "kept"
                          << "seen";
    QTest::newRow("discard") << "kept"
                             << "changed" << true << "Discard" << true << "kept"
                             << "seen";
    QTest::newRow("record") << "kept"
                            << "changed" << true << "Record" << true << "kept"
                            << "changed";
    QTest::newRow("record what cannot be: stays") << "kept"
                                                  << "no photo for it" << false << "Record" << false << "kept"
                                                  << "";
}

void NotesAcrossScreensTest::exitAsksAboutUnrecordedNotes()
{
    QFETCH(QString, cellNote);
    QFETCH(QString, photoNote);
    QFETCH(bool, withPhoto);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QString, memoAfter);
    QFETCH(QString, photoNoteAfter);
    const QString p1 = MakeExifJpeg("p1.jpg");
    if (withPhoto)
        WriteStore({ "[" + Cell + "]", "memo=kept", K1 + "=" + p1, "t_" + K1 + "=seen" });
    else
        WriteStore({ "[" + Cell + "]", "memo=kept" });
    Click("CellIdButton");
    TypeCellNote(cellNote);
    TypePhotoNote(photoNote);
    m_answerer->Clear();
    if (!answer.isEmpty())
        m_answerer->Then(Press(answer));
    Click("ExitButton");
    QCOMPARE(m_form->isVisible(), !closed);
    if (!answer.isEmpty())
        QCOMPARE(m_answerer->seen.value(0), QString("The notes typed here are not recorded."));
    else
        QCOMPARE(m_answerer->seen, QStringList());
    QCOMPARE(Read(Cell, "memo"), memoAfter);
    QCOMPARE(Read(Cell, "t_" + K1), photoNoteAfter);

    // The window's own close asks the same.
    if (!closed) {
        m_answerer->Clear();
        m_answerer->Then(Press("Discard"));
        m_form->close();
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_answerer->seen, QStringList({ "The notes typed here are not recorded." }));
    }
}

QTEST_MAIN(NotesAcrossScreensTest)
#include "NotesAcrossScreensTest.moc"
