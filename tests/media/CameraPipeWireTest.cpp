// SPDX-License-Identifier: GPL-3.0-or-later
// The real camera library with a camera offered through PipeWire, as on a libcamera phone or
// through the camera portal: the test starts a session bus, pipewire and wireplumber on a
// private runtime folder and a virtual camera (GStreamer's test pattern into pipewiresink),
// calls the camera library as the program does (CameraBridge, found through LD_LIBRARY_PATH),
// presses the viewfinder's shutter and reads the photo back. The camera says it is mounted at 90
// degrees, so the photo must come out turned upright. Skipped, with the reason, only where
// PipeWire itself cannot start.
//
// ORMELIN_EXPECT_PHONE_SCREEN=1: the run's screen is a phone's, which the viewfinder must fill.
// ORMELIN_SILENT_CAMERA=1: the virtual camera gives no picture, as one that another program holds
// (run with the busyCameraIsSaid case only).
#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "media/CameraBridge.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr char kCameraName[] = "Ormelin-test-camera";
constexpr char kCameraMaker[] = "Ormelin-Labs";

// The bars of GStreamer's default test pattern, left to right, as which of red, green and blue
// are lit: white, yellow, cyan, green, magenta, red, blue.
struct Bar {
    const char* name;
    bool red, green, blue;
};
constexpr Bar kBars[] = { { "white", true, true, true }, { "yellow", true, true, false },
    { "cyan", false, true, true }, { "green", false, true, false }, { "magenta", true, false, true },
    { "red", true, false, false }, { "blue", false, false, true } };

bool Lit(int channel)
{
    return channel > 150;
}
bool Dark(int channel)
{
    return channel < 80;
}

} // namespace

class CameraPipeWireTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString dir = m_runtime.path();
        if (QStandardPaths::findExecutable("pipewire").isEmpty())
            QSKIP("PipeWire cannot start: the pipewire program is not installed");
        for (const char* program : { "wireplumber", "gst-launch-1.0", "dbus-daemon", "pw-cli" })
            QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                qPrintable(QString("%1 is not installed (scripts/setup installs it)").arg(program)));

        // Everything the services and the camera library see: private folders, a private bus.
        QVERIFY(QDir(dir).mkpath("config") && QDir(dir).mkpath("state") && QDir(dir).mkpath("data"));
        const QString bus = "unix:path=" + dir + "/bus";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("XDG_RUNTIME_DIR", dir);
        m_env.insert("PIPEWIRE_RUNTIME_DIR", dir);
        m_env.insert("XDG_CONFIG_HOME", dir + "/config");
        m_env.insert("XDG_STATE_HOME", dir + "/state");
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        m_env.remove("PIPEWIRE_REMOTE");
        for (const QString& name : { QString("XDG_RUNTIME_DIR"), QString("PIPEWIRE_RUNTIME_DIR"),
                 QString("XDG_CONFIG_HOME"), QString("XDG_STATE_HOME"), QString("DBUS_SESSION_BUS_ADDRESS") })
            qputenv(name.toUtf8().constData(), m_env.value(name).toUtf8());
        qunsetenv("PIPEWIRE_REMOTE");

        Start(m_bus, "dbus-daemon", { "--session", "--nofork", "--nopidfile", "--address=" + bus });
        QVERIFY2(WaitForFile(dir + "/bus"), "the private session bus did not start");
        Start(m_pipewire, "pipewire", {});
        if (!WaitForFile(dir + "/pipewire-0"))
            QSKIP(qPrintable("PipeWire cannot start here: " + Output(m_pipewire)));
        Start(m_wireplumber, "wireplumber", {});
        const QString properties
            = QString("stream-properties=props,media.class=Video/Source,node.description=%1,"
                      "device.vendor.name=%2,api.libcamera.rotation=90")
                  .arg(kCameraName, kCameraMaker);
        QStringList pipeline { "-q", "videotestsrc", "is-live=true", "!",
            "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1", "!" };
        if (qEnvironmentVariableIntValue("ORMELIN_SILENT_CAMERA") == 1)
            pipeline << "identity"
                     << "sleep-time=100000000"
                     << "!"; // its format, then nothing for 100 s
        Start(m_camera, "gst-launch-1.0",
            pipeline << "pipewiresink"
                     << "mode=provide" << properties);
        QVERIFY2(WaitForNode(),
            qPrintable("the virtual camera did not appear in PipeWire: " + Output(m_camera)
                + Output(m_wireplumber)));
    }

    void cleanupTestCase()
    {
        for (QProcess* p : { &m_camera, &m_wireplumber, &m_pipewire, &m_bus }) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    void shutterSavesAnUprightPhotoWithTheCamerasExif()
    {
        QTemporaryDir photos;
        const QString name = "262-1-4660-22136_1.jpg";
        CameraBridge::Instance().Load();
        QVERIFY2(CameraBridge::Instance().Available(), "the camera library was not found");

        // Answers the viewfinder as a user would: waits for the picture, then presses the shutter.
        QStringList messages;
        QString status;
        QRect viewfinderGeometry, screenGeometry;
        int shutterHeight = 0;
        qreal dotsPerInch = 0;
        bool pressed = false;
        QElapsedTimer sinceReady;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                messages << box->text();
                box->accept();
                return;
            }
            if (!modal || modal->objectName() != "CameraViewfinder" || pressed)
                return;
            auto* shutter = modal->findChild<QPushButton*>("ShutterButton");
            if (auto* line = modal->findChild<QLabel*>("CameraStatus"))
                status = line->text();
            if (!shutter || !shutter->isEnabled()) {
                sinceReady.invalidate();
                return;
            }
            if (!sinceReady.isValid())
                sinceReady.start();
            if (sinceReady.elapsed() < 500) // a few frames on the screen
                return;
            viewfinderGeometry = modal->frameGeometry();
            screenGeometry = modal->screen()->availableGeometry();
            dotsPerInch = modal->screen()->physicalDotsPerInch();
            shutterHeight = shutter->height();
            pressed = true;
            QTest::mouseClick(shutter, Qt::LeftButton);
        });
        user.start(20);
        // No hang: a viewfinder still up after 30 s is closed and the test fails.
        QTimer::singleShot(30000, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });

        std::string saved;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const int32_t result = CameraBridge::Instance().Capture(
            saved, photos.path().toStdString(), name.toStdString(), "Shot", 640, 480);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        user.stop();
        QVERIFY2(pressed, qPrintable("the shutter never became ready; the viewfinder said: " + status));
        QCOMPARE(messages, QStringList());
        QVERIFY(result != 0);
        const QString path = photos.filePath(name);
        QCOMPARE(QString::fromStdString(saved), path);
        QCOMPARE(QDir(photos.path()).entryList(QDir::Files | QDir::Hidden), QStringList { name });

        // A large shutter; on a phone the viewfinder fills the screen.
        QVERIFY2(shutterHeight >= qMax(64, qRound(15 * dotsPerInch / 25.4)),
            qPrintable(QString::number(shutterHeight)));
        if (qEnvironmentVariableIntValue("ORMELIN_EXPECT_PHONE_SCREEN") == 1)
            QCOMPARE(viewfinderGeometry, screenGeometry);
        else
            QVERIFY(viewfinderGeometry.width() < screenGeometry.width()
                || viewfinderGeometry.height() < screenGeometry.height());

        // The test pattern, turned upright: the sensor's top row is now the right-hand column.
        QImage photo(path);
        QVERIFY(!photo.isNull());
        QCOMPARE(photo.size(), QSize(480, 640));
        for (int i = 0; i < 7; ++i) {
            const QColor c = photo.pixelColor(photo.width() - 20, (2 * i + 1) * photo.height() / 14);
            const Bar& bar = kBars[i];
            const bool ok = (bar.red ? Lit(c.red()) : Dark(c.red()))
                && (bar.green ? Lit(c.green()) : Dark(c.green()))
                && (bar.blue ? Lit(c.blue()) : Dark(c.blue()));
            QVERIFY2(ok, qPrintable(QString("bar %1 (%2) is %3").arg(i).arg(bar.name, c.name())));
        }

        // The EXIF data a camera writes.
        TExif exif;
        exif.ReadExif(path.toStdString());
        QVERIFY(exif.Valid);
        QCOMPARE(QString::fromStdString(exif.Make), QString(kCameraMaker));
        QCOMPARE(QString::fromStdString(exif.Model), QString(kCameraName));
        QCOMPARE(int(exif.Orientation), 1);
        QCOMPARE(exif.PixelXDimension, 480u);
        QCOMPARE(exif.PixelYDimension, 640u);
        const QDateTime taken
            = QDateTime::fromString(QString::fromStdString(exif.DateTimeOriginal), "yyyy:MM:dd HH:mm:ss");
        QVERIFY2(
            taken >= before.addMSecs(-before.time().msec()) && taken <= after, exif.DateTimeOriginal.c_str());
        QCOMPARE(exif.DateTime, exif.DateTimeOriginal);

        // The program tags the photo next; the camera's EXIF data stays.
        const TagWriteResult tagged = WriteTagBlock("Home", "Garden", "262-1-4660-22136", saved, saved);
        QVERIFY2(tagged.Outcome == TagOutcome::Written, tagged.Reason.c_str());
        TExif again;
        again.ReadExif(path.toStdString());
        QCOMPARE(again.DateTimeOriginal, exif.DateTimeOriginal);
        QCOMPARE(again.Model, exif.Model);
        QVERIFY(HasTagBlock(again));
    }

    // A camera that gives no picture (another program holds it): the viewfinder says so and keeps
    // the shutter off; cancelling gives no photo and writes nothing.
    void busyCameraIsSaid()
    {
        if (qEnvironmentVariableIntValue("ORMELIN_SILENT_CAMERA") != 1)
            QSKIP("runs with ORMELIN_SILENT_CAMERA=1");
        QTemporaryDir photos;
        CameraBridge::Instance().Load();
        QVERIFY2(CameraBridge::Instance().Available(), "the camera library was not found");
        QStringList messages;
        QString status;
        bool shutterWasEnabled = false;
        QTimer user;
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                messages << box->text();
                box->accept();
                return;
            }
            if (!modal || modal->objectName() != "CameraViewfinder")
                return;
            auto* shutter = modal->findChild<QPushButton*>("ShutterButton");
            shutterWasEnabled = shutterWasEnabled || (shutter && shutter->isEnabled());
            if (auto* line = modal->findChild<QLabel*>("CameraStatus"))
                status = line->text();
            if (status.contains("busy"))
                QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        });
        user.start(50);
        QTimer::singleShot(30000, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        std::string saved;
        const int32_t result = CameraBridge::Instance().Capture(
            saved, photos.path().toStdString(), "262-1-4660-22136_1.jpg", "Shot", 640, 480);
        QCOMPARE(messages, QStringList());
        QCOMPARE(status,
            QString(
                "The camera is busy: another program may be using it. Close that program and try again."));
        QVERIFY(!shutterWasEnabled);
        QCOMPARE(result, 0);
        QVERIFY(saved.empty());
        QVERIFY(QDir(photos.path()).isEmpty());
    }

private:
    void Start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        QVERIFY2(process.waitForStarted(5000), qPrintable(program + " did not start"));
    }

    static QString Output(QProcess& process)
    {
        process.waitForReadyRead(100);
        return QString::fromLocal8Bit(process.readAll()).right(2000);
    }

    static bool WaitForFile(const QString& path)
    {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(path) && waited.elapsed() < 10000)
            QTest::qWait(50);
        return QFileInfo::exists(path);
    }

    // The camera's node is listed by PipeWire (and so seen by wireplumber and Qt).
    bool WaitForNode()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QProcess list;
            list.setProcessEnvironment(m_env);
            list.start("pw-cli", { "ls", "Node" });
            if (list.waitForFinished(5000) && list.readAllStandardOutput().contains(kCameraName))
                return true;
            if (list.state() != QProcess::NotRunning) {
                list.kill();
                list.waitForFinished(1000);
            }
            QTest::qWait(100);
        }
        return false;
    }

    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    QProcess m_bus, m_pipewire, m_wireplumber, m_camera;
};

QTEST_MAIN(CameraPipeWireTest)
#include "CameraPipeWireTest.moc"
