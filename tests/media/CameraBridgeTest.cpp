// SPDX-License-Identifier: GPL-3.0-or-later
// The camera bridge against the test camera library (LD_LIBRARY_PATH set by the test), and
// without any library (ORMELIN_EXPECT_CAMERA=0, LD_LIBRARY_PATH pointing at an empty folder).
#include "media/CameraBridge.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each test checks one outcome of CameraBridge against what the environment promises. Cases that
// need a camera library skip when ORMELIN_EXPECT_CAMERA is "0", and the one case that needs no
// library skips otherwise.
class CameraBridgeTest : public QObject {
    Q_OBJECT

    bool m_expectCamera = qEnvironmentVariable("ORMELIN_EXPECT_CAMERA") != "0";
    // Shared parent folder for every case's subfolders and argument logs. QTemporaryDir removes it
    // with the test object.
    QTemporaryDir m_dir;

    // Returns an empty array when the file cannot be opened, so a missing photo fails the JPEG
    // check rather than throwing.
    static QByteArray Read(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Load is called twice to show that repeating it is harmless. Availability must then match
        // the expectation: only an explicit "0" means no library, and an unset variable means one
        // is expected.
        CameraBridge::Instance().Load();
        CameraBridge::Instance().Load(); // a second call changes nothing
        QCOMPARE(CameraBridge::Instance().Available(), m_expectCamera);
    }

    void init()
    {
        // init runs before every case and clears the test library's switches, so a cancel, EXIF,
        // path or argument-log setting from one row cannot leak into the next.
        qunsetenv("ORMELIN_TEST_CAMERA_CANCEL");
        qunsetenv("ORMELIN_TEST_CAMERA_EXIF");
        qunsetenv("ORMELIN_TEST_CAMERA_PATH");
        qunsetenv("ORMELIN_TEST_CAMERA_ARGS");
    }

    void withoutLibraryNothingIsCaptured()
    {
        if (m_expectCamera)
            QSKIP("a camera library is present in this run");
        // Seeded with "stale" so the check below proves Capture clears the output when nothing is
        // taken.
        std::string saved = "stale";
        QCOMPARE(
            CameraBridge::Instance().Capture(saved, m_dir.path().toStdString(), "a.jpg", "t", 320, 240), 0);
        QVERIFY(saved.empty());
    }

    // Texts cross the boundary as UTF-16 and come back as UTF-8, including characters outside
    // the basic plane; an empty title arrives as an empty string.
    void captureSavesUnderTheProposedName_data()
    {
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exif");
        QTest::newRow("ascii, exif") << "shoots"
                                     << "Main square" << true;
        QTest::newRow("accents and emoji, empty title")
            << QString::fromUtf8("Fotó \xF0\x9F\x98\x80") << "" << true;
        QTest::newRow("without exif") << "plain" << QString::fromUtf8("Café") << false;
    }
    void captureSavesUnderTheProposedName()
    {
        if (!m_expectCamera)
            QSKIP("no camera library in this run");
        QFETCH(QString, subfolder);
        QFETCH(QString, title);
        QFETCH(bool, exif);
        const QString folder = m_dir.filePath(subfolder);
        QVERIFY(QDir().mkpath(folder));
        // Named after the row's data tag, so each row writes its own argument log.
        const QString log = m_dir.filePath(QString("args ") + QTest::currentDataTag());
        qputenv("ORMELIN_TEST_CAMERA_ARGS", QFile::encodeName(log));
        // Only the "without exif" row turns EXIF off; the other rows leave the variable unset.
        if (!exif)
            qputenv("ORMELIN_TEST_CAMERA_EXIF", "0");

        std::string saved;
        const int32_t result = CameraBridge::Instance().Capture(
            saved, folder.toStdString(), "222-1-1234-5678_1.jpg", title.toStdString(), 64, 48);
        // A nonzero result means a photo was taken; 0 means none.
        QVERIFY(result != 0);
        QCOMPARE(QString::fromStdString(saved), folder + "/222-1-1234-5678_1.jpg");
        const QByteArray jpeg = Read(saved);
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // The Exif marker and the maker name "Ormelin Test Optics" must appear together, and only
        // when EXIF was left on.
        QCOMPARE(jpeg.contains("Exif"), exif);
        QCOMPARE(jpeg.contains("Ormelin Test Optics"), exif);

        QFile args(log);
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split('\n');
        // Only the first five lines are compared, so any trailing empty line after the last
        // newline is ignored. For the emoji row the third line is empty, because the title is
        // empty.
        QCOMPARE(lines.mid(0, 5), (QStringList { folder, "222-1-1234-5678_1.jpg", title, "64", "48" }));
    }

    void cancelOrUnfitPathGivesNoPhoto_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("nameLength");
        QTest::newRow("cancelled") << true << 5;
        QTest::newRow("path longer than the 260-unit buffer") << false << 255;
    }
    void cancelOrUnfitPathGivesNoPhoto()
    {
        if (!m_expectCamera)
            QSKIP("no camera library in this run");
        QFETCH(bool, cancel);
        QFETCH(int, nameLength);
        if (cancel)
            qputenv("ORMELIN_TEST_CAMERA_CANCEL", "1");
        // The name is nameLength - 4 'n' characters plus ".jpg". For example, 5 gives "n.jpg", and
        // 255 gives 251 'n' plus ".jpg", which with the folder exceeds the 260-unit buffer.
        const std::string name = std::string(size_t(nameLength - 4), 'n') + ".jpg";
        std::string saved = "stale";
        QCOMPARE(CameraBridge::Instance().Capture(saved, m_dir.path().toStdString(), name, "t", 64, 48), 0);
        QVERIFY(saved.empty());
        // Neither a cancelled capture nor one with an oversized path may leave a file under the
        // proposed name.
        QVERIFY(!QFile::exists(m_dir.filePath(QString::fromStdString(name))));
    }

    // The recorded path is whatever the camera reports, not the proposed name.
    void reportedPathWins()
    {
        if (!m_expectCamera)
            QSKIP("no camera library in this run");
        const QString elsewhere = m_dir.filePath("IMG_0001.jpg");
        // Makes the test camera report a path other than the proposed "x_1.jpg".
        qputenv("ORMELIN_TEST_CAMERA_PATH", QFile::encodeName(elsewhere));
        std::string saved;
        QVERIFY(
            CameraBridge::Instance().Capture(saved, m_dir.path().toStdString(), "x_1.jpg", "", 32, 32) != 0);
        QCOMPARE(QString::fromStdString(saved), elsewhere);
        QVERIFY(QFile::exists(elsewhere));
    }
};

QTEST_GUILESS_MAIN(CameraBridgeTest)
#include "CameraBridgeTest.moc"
