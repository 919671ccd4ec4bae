// SPDX-License-Identifier: GPL-3.0-or-later
// SlideShowForm against the simulated radio layer: each query takes the next line of a
// scenario written by the test, so the serving cell changes between ticks. Ticks are run
// directly instead of waiting 5 s each.
#include "FormsTestKit.h"

#include "media/CuePlayer.h"
#include "screens/Dialogs.h"
#include "screens/ImageButton.h"
#include "screens/SlideShowForm.h"
#include "tests/fixtures/ScaledLayout.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {
const char* const X = "222-1-100-7";
const char* const Y = "222-1-100-8";
const QString StartText = "Slide show started - waiting for significant pre-recorded cell ...";

// X (note "park") with photos P1 (note "first"), P2 (note "second"), P3; Y with one photo;
// the radio answers the lines of `scenario`, one per query.
struct Fixture {
    TestStore store;
    std::string p1, p2, p3, y1;
    explicit Fixture(const QByteArray& scenario)
    {
        const std::string shoots = store.Dir() + "shoots/";
        QDir().mkpath(QString::fromStdString(shoots));
        p1 = shoots + "p1.jpg";
        p2 = shoots + "p2.jpg";
        p3 = shoots + "p3.jpg";
        y1 = shoots + "y1.jpg";
        for (const std::string* p : { &p1, &p2, &p3, &y1 })
            MakeJpeg(*p);
        store.WriteIni(QByteArray("[222-1-100-7]\r\nmemo=park\r\n") + "222-1-100-7_1=" + p1.c_str()
            + "\r\nt_222-1-100-7_1=first\r\n" + "222-1-100-7_2=" + p2.c_str()
            + "\r\nt_222-1-100-7_2=second\r\n" + "222-1-100-7_3=" + p3.c_str() + "\r\n"
            + "[222-1-100-8]\r\n222-1-100-8_1=" + y1.c_str() + "\r\n"
            + "[222-1-100-9]\r\nmemo=no photos\r\n");
        // A new scenario file name makes the radio layer start at its first line.
        const std::string path = store.Dir() + "cells.txt";
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::WriteOnly) || f.write(scenario) != scenario.size())
            qFatal("cannot write the scenario");
        qputenv("ORMELIN_RADIO_SCENARIO", path.c_str());
    }
};

QString Status(SlideShowForm& form)
{
    return form.findChild<QPlainTextEdit*>("StatusBox")->toPlainText();
}
ImageButton* Button(SlideShowForm& form, const char* name)
{
    return form.findChild<ImageButton*>(name);
}
QString Shown(const QString& cell, const QString& cellNote, const QString& photoNote)
{
    return cell + "\n" + cellNote + "\n" + photoNote;
}
} // namespace

class SlideShowFormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_cues = 0; }
    void startsOff();
    void playWithoutCell();
    void playInCellCyclesItsPhotos();
    void singlePhotoAndCellWithoutPhotos();
    void cellChangesRestartAtFirstPhoto();
    void returnAfterNoCellRestartsWithoutCue();
    void playAndPauseFaces();
    void timerDrivesTicks();
    void placeCyclesThePhotosOfItsCells();
    void followsTheWindowWidth();

private:
    QWidget m_main;
    int m_cues = 0;
};

void SlideShowFormTest::initTestCase()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
    SetDefaultSound([this] { ++m_cues; });
}

void SlideShowFormTest::startsOff()
{
    SlideShowForm form;
    QCOMPARE(form.objectName(), QStringLiteral("SlideShowForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Slide Show"));
    QTimer* timer = form.findChild<QTimer*>("SlideTimer");
    QCOMPARE(timer, form.SlideTimer());
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(!timer->isActive());
    QVERIFY(Status(form).isEmpty());
    QCOMPARE(Button(form, "PlayButton")->imageIndex(), 1);
    QCOMPARE(Button(form, "PauseButton")->imageIndex(), 0);
}

void SlideShowFormTest::playWithoutCell()
{
    Fixture f("0-0-0-0\ninitfail\n");
    SlideShowForm form;
    form.Play();
    QCOMPARE(Status(form), StartText);
    QVERIFY(form.SlideTimer()->isActive());
    QVERIFY(form.CurrentPhoto().empty());
    QCOMPARE(m_cues, 1); // the start cue only
    form.Tick();
    QCOMPARE(Status(form), QString()); // the radio layer cannot be used
    form.Tick();
    QCOMPARE(Status(form), QStringLiteral("0-0-0-0"));
    QVERIFY(form.LastCell().empty());
}

void SlideShowFormTest::playInCellCyclesItsPhotos()
{
    Fixture f("222-1-100-7\n");
    SlideShowForm form;
    form.Play();
    QCOMPARE(form.CurrentPhoto(), f.p1); // on show at once, under the start text
    QCOMPARE(Status(form), StartText);
    QCOMPARE(m_cues, 2); // the cell change, then the start
    const std::vector<std::pair<std::string, QString>> ticks { { f.p2, Shown(X, "park", "second") },
        { f.p3, Shown(X, "park", "") }, { f.p1, Shown(X, "park", "first") },
        { f.p2, Shown(X, "park", "second") } };
    for (const auto& [photo, status] : ticks) {
        form.Tick();
        QCOMPARE(form.CurrentPhoto(), photo);
        QCOMPARE(Status(form), status);
    }
    QCOMPARE(m_cues, 2);
}

// A place's slide show (a reminder's "Show photos"): cell after cell, each cell's photos in
// order, with the place and the cell above the notes; the radio is not asked (it could not
// answer here) and no cue plays. Play goes back to following the serving cell.
void SlideShowFormTest::placeCyclesThePhotosOfItsCells()
{
    Fixture f("initfail\n");
    SlideShowForm form;
    form.ShowPhotosOf("Café", { "222-1-100-9", X, Y });
    QVERIFY(form.SlideTimer()->isActive());
    QCOMPARE(Button(form, "PlayButton")->imageIndex(), 3);
    const QString atX = QStringLiteral("Café (%1)").arg(X);
    const std::vector<std::pair<std::string, QString>> shows { { f.p1, Shown(atX, "park", "first") },
        { f.p2, Shown(atX, "park", "second") }, { f.p3, Shown(atX, "park", "") },
        { f.y1, Shown(QStringLiteral("Café (%1)").arg(Y), "", "") }, { f.p1, Shown(atX, "park", "first") } };
    for (size_t i = 0; i < shows.size(); ++i) {
        if (i > 0)
            form.Tick();
        QCOMPARE(form.CurrentPhoto(), shows[i].first);
        QCOMPARE(Status(form), shows[i].second);
    }
    QCOMPARE(m_cues, 0);

    form.ShowPhotosOf(Y, { Y }); // a single cell's, with one photo: it stays
    QCOMPARE(form.CurrentPhoto(), f.y1);
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.y1);
    QCOMPARE(Status(form), Shown(Y, "", ""));
    form.ShowPhotosOf("Empty", { "222-1-100-9" }); // no photos: the name alone
    form.Tick();
    QVERIFY(form.CurrentPhoto().empty());
    QCOMPARE(Status(form), QStringLiteral("Empty"));

    form.Play();
    QVERIFY(form.PlaceTitle().empty());
    QCOMPARE(Status(form), StartText);
    form.Tick();
    QCOMPARE(Status(form), QString()); // the radio was asked
}

void SlideShowFormTest::singlePhotoAndCellWithoutPhotos()
{
    Fixture f("222-1-100-8\n222-1-100-8\n222-1-100-9\n");
    SlideShowForm form;
    form.Play();
    QCOMPARE(form.CurrentPhoto(), f.y1);
    form.Tick(); // the same single photo: the text shows only the cell
    QCOMPARE(form.CurrentPhoto(), f.y1);
    QCOMPARE(Status(form), QString(Y));
    form.Tick(); // a cell without photos: the box is blank, the text is the cell alone
    QVERIFY(form.CurrentPhoto().empty());
    QCOMPARE(Status(form), QStringLiteral("222-1-100-9"));
    QCOMPARE(form.LastCell(), std::string("222-1-100-9"));
    QCOMPARE(m_cues, 3);
}

void SlideShowFormTest::cellChangesRestartAtFirstPhoto()
{
    Fixture f("222-1-100-7\n222-1-100-7\n222-1-100-8\n222-1-100-7\n");
    SlideShowForm form;
    form.Play();
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.p2);
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.y1);
    QCOMPARE(Status(form), Shown(Y, "", ""));
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.p1);
    QCOMPARE(Status(form), Shown(X, "park", "first"));
    QCOMPARE(m_cues, 4); // three cell changes and the start
}

void SlideShowFormTest::returnAfterNoCellRestartsWithoutCue()
{
    Fixture f("222-1-100-7\n222-1-100-7\n0-0-0-0\n222-1-100-7\n");
    SlideShowForm form;
    form.Play();
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.p2);
    form.Tick();
    QVERIFY(form.CurrentPhoto().empty());
    QCOMPARE(Status(form), QStringLiteral("0-0-0-0"));
    QCOMPARE(form.LastCell(), std::string(X));
    form.Tick();
    QCOMPARE(form.CurrentPhoto(), f.p1);
    QCOMPARE(m_cues, 2);
}

void SlideShowFormTest::playAndPauseFaces()
{
    Fixture f("222-1-100-7\n");
    SlideShowForm form;
    ImageButton* play = Button(form, "PlayButton");
    ImageButton* pause = Button(form, "PauseButton");

    QTest::mouseClick(pause, Qt::LeftButton); // stopped: faces unchanged, the cue still plays
    QCOMPARE(play->imageIndex(), 1);
    QCOMPARE(pause->imageIndex(), 0);
    QCOMPARE(m_cues, 1);

    QTest::mousePress(play, Qt::LeftButton);
    QCOMPARE(play->imageIndex(), 3);
    QCOMPARE(pause->imageIndex(), 0);
    QTest::mouseRelease(play, Qt::LeftButton);
    QCOMPARE(play->imageIndex(), 3); // no release face: the faces tell that the show runs
    QVERIFY(form.SlideTimer()->isActive());
    QCOMPARE(form.CurrentPhoto(), f.p1);

    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->imageIndex(), 2);
    QCOMPARE(play->imageIndex(), 1);
    QVERIFY(!form.SlideTimer()->isActive());
    QCOMPARE(form.CurrentPhoto(), f.p1); // the picture stays
    QCOMPARE(m_cues, 4);
}

void SlideShowFormTest::timerDrivesTicks()
{
    Fixture f("0-0-0-0\n222-1-100-8\n");
    SlideShowForm form;
    form.Play();
    form.SlideTimer()->setInterval(10);
    QTRY_COMPARE(form.CurrentPhoto(), f.y1);
    form.Pause();
}

QTEST_MAIN(SlideShowFormTest)
void SlideShowFormTest::followsTheWindowWidth()
{
    for (qreal scale : { 1.5, 2.0 }) {
        SlideShowForm form;
        CheckScaledLayout(&form, scale);
        if (QTest::currentTestFailed())
            return;
    }
}

#include "SlideShowFormTest.moc"
