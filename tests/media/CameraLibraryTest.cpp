// SPDX-License-Identifier: GPL-3.0-or-later
// The real camera library on a machine without a camera: one line tells the user, the result
// is 0 and nothing is written. Its viewfinder (Qt Multimedia) is loaded on the first capture
// only; when it cannot be loaded, the user is told and there is no photo.
#include "exif/Exif.h"
#include "platform/camera/CameraPhoto.h"
#include "platform/camera/CameraResolution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

#include "ormelin/camera.h"

using CaptureFn = CameraCaptureFn;
// Registers PhotoFacts so it can be a QTest data column in photoExif_data.
Q_DECLARE_METATYPE(PhotoFacts)

namespace {

bool MultimediaLoaded()
{
    // RTLD_NOLOAD returns a handle only if the library is already in the process, and never loads
    // it. The dlclose drops the reference this query added.
    void* handle = dlopen("libQt6Multimedia.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

// Cases run in declaration order. The first must run before anything loads Qt Multimedia, because
// once loaded it cannot be unloaded.
class CameraLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // Runs first: Qt Multimedia, once loaded, stays for the rest of the process.
    void missingViewfinderTellsTheUserAndGivesNoPhoto()
    {
        // The entry point alone in a folder, without its viewfinder library.
        QTemporaryDir dir;
        // The copy sits alone in a fresh folder, so nothing else the library might look for beside
        // itself is there.
        const QString copy = dir.filePath("libormelin-camera.so");
        QVERIFY(QFile::copy(ORMELIN_CAMERA_LIBRARY, copy));
        void* library = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto capture = reinterpret_cast<CaptureFn>(dlsym(library, "fnCameraCapture"));
        QVERIFY(capture);
        // Precondition for the case: Qt Multimedia must not yet be in the process.
        QVERIFY(!MultimediaLoaded());

        QStringList texts = Capture(capture, dir.path());
        QCOMPARE(
            texts, QStringList { "The camera could not be started: its library is missing or damaged." });
        // A failed viewfinder load must not leave Qt Multimedia behind. The folder must still hold
        // only the library copy, with no photo or partial file.
        QVERIFY(!MultimediaLoaded());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "libormelin-camera.so" });
        dlclose(library);
    }

    void viewfinderIsLoadedOnTheFirstCaptureOnly()
    {
        void* library = dlopen(ORMELIN_CAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto capture = reinterpret_cast<CaptureFn>(dlsym(library, "fnCameraCapture"));
        QVERIFY(capture);
        QVERIFY(!MultimediaLoaded());
        // A null output buffer returns 0 before any loading, so Qt Multimedia stays out of the
        // process.
        QCOMPARE(capture(nullptr, u"", u"", u"", 320, 240), 0); // no output buffer: nothing loaded
        QVERIFY(!MultimediaLoaded());
        QTemporaryDir dir;
        // The result is ignored: a machine with or without a camera both count. Only the loading
        // side effect is checked.
        Capture(capture, dir.path());
        QVERIFY(MultimediaLoaded());
        dlclose(library);
    }

    void noCameraTellsTheUserAndGivesNoPhoto()
    {
        void* library = dlopen(ORMELIN_CAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto capture = reinterpret_cast<CaptureFn>(dlsym(library, "fnCameraCapture"));
        QVERIFY(capture);

        QWidget mainWindow;
        mainWindow.setWindowTitle("Ormelin 1.5");
        mainWindow.show();
        // The window is shown and made active so the message box has a main window. The check on
        // titles expects the box to carry this window's title.
        QApplication::setActiveWindow(&mainWindow);
        QStringList texts, titles;
        // capture blocks inside the message box's own event loop. This timer fires there every 10
        // ms, records the box and accepts it, so the call can return.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                titles << box->windowTitle();
                box->accept();
            }
        });
        answer.start(10);

        QTemporaryDir dir;
        const std::u16string folder = dir.path().toStdU16String();
        // A 260-unit buffer, the same size the bridge cases use. It is seeded with 'x' so it is
        // not an empty string.
        char16_t output[260] = { u'x', 0 };
        QCOMPARE(capture(output, folder.c_str(), u"222-1-1234-5678_1.jpg", u"", 320, 240), 0);
        QCOMPARE(texts, QStringList { "No camera was found on this device." });
        QCOMPARE(titles, QStringList { "Ormelin 1.5" });
        // With no camera, nothing is written to the folder.
        QVERIFY(QDir(dir.path()).isEmpty());
        dlclose(library);
    }

    // A camera library never replaces a file: a taken name is refused before the camera starts,
    // and the message shows the path as it is, never as markup.
    void takenNameIsRefusedInPlainText()
    {
        void* library = dlopen(ORMELIN_CAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto capture = reinterpret_cast<CaptureFn>(dlsym(library, "fnCameraCapture"));
        QVERIFY(capture);
        QTemporaryDir dir;
        // The folder name looks like markup, so a box rendering rich text would show different
        // text or a different format.
        const QString folder = dir.filePath("<b>bold</b>");
        QVERIFY(QDir().mkpath(folder));
        const QString taken = folder + "/222-1-1234-5678_1.jpg";
        QFile photo(taken);
        // Places a file under the exact name the capture will propose.
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("an earlier photo");
        photo.close();

        QStringList texts;
        QList<Qt::TextFormat> formats;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                formats << box->textFormat();
                box->accept();
            }
        });
        answer.start(10);
        const std::u16string folder16 = folder.toStdU16String();
        char16_t output[260] = { u'x', 0 };
        QCOMPARE(capture(output, folder16.c_str(), u"222-1-1234-5678_1.jpg", u"", 320, 240), 0);
        QCOMPARE(
            texts, QStringList { "A file named " + taken + " is already there. The photo was not taken." });
        QCOMPARE(formats, QList<Qt::TextFormat> { Qt::PlainText });
        QVERIFY(photo.open(QIODevice::ReadOnly));
        // The earlier file keeps its contents, showing it was not replaced.
        QCOMPARE(photo.readAll(), QByteArray("an earlier photo"));
        // QDir::Hidden is included so a leftover hidden temporary file would also make the list
        // differ.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "222-1-1234-5678_1.jpg" });
        dlclose(library);
    }

    // The size nearest to the wanted one, for any 32-bit request the settings accept.
    void resolutionChoice_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("chosen");
        // 330×250 is 10×10 from 320×240 and farther from the others.
        QTest::newRow("near the smallest") << QSize(330, 250) << QSize(320, 240);
        // 480×360 is 160×120 from both 640×480 and 320×240, so the earlier entry in the list wins.
        QTest::newRow("tie: the first listed") << QSize(480, 360) << QSize(640, 480);
        // At these extremes the gaps, such as 320 - INT32_MIN = 2^31 + 320, exceed 32 bits. These
        // rows would catch a distance that wraps.
        QTest::newRow("both at the 32-bit minimum") << QSize(INT32_MIN, INT32_MIN) << QSize(320, 240);
        QTest::newRow("both at the 32-bit maximum") << QSize(INT32_MAX, INT32_MAX) << QSize(1920, 1080);
        QTest::newRow("minimum width, maximum height") << QSize(INT32_MIN, INT32_MAX) << QSize(320, 240);
        QTest::newRow("negative") << QSize(-10, -10) << QSize(320, 240);
    }
    void resolutionChoice()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, chosen);
        const QList<QSize> sizes { QSize(640, 480), QSize(320, 240), QSize(1920, 1080) };
        const qsizetype best = ClosestResolution(sizes, wanted);
        QVERIFY(best >= 0);
        QCOMPARE(sizes[best], chosen);
        // An empty list yields -1 rather than an index.
        QCOMPARE(ClosestResolution({}, wanted), qsizetype(-1));
    }

    // The photo's EXIF data says what is known and leaves out what is not; texts are EXIF's ASCII.
    void photoExif_data()
    {
        QTest::addColumn<PhotoFacts>("facts");
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("taken");
        // EXIF dates use colons in the date part: this one must read "2026:05:17 12:30:05".
        const QDateTime noon(QDate(2026, 5, 17), QTime(12, 30, 5));
        QTest::newRow("all known") << PhotoFacts { noon, "Pine", "ov5640" } << "Pine"
                                   << "ov5640"
                                   << "2026:05:17 12:30:05";
        QTest::newRow("maker unknown") << PhotoFacts { noon, "", "Integrated Camera" } << ""
                                       << "Integrated Camera"
                                       << "2026:05:17 12:30:05";
        // Surrounding spaces are dropped, and each non-ASCII or control character becomes '?'. So
        // " Zeiß " becomes "Zei?" and the tab in "Kamera\tvorn" becomes '?'.
        QTest::newRow("not ASCII, padded") << PhotoFacts { noon, " Zeiß ", "Kamera\tvorn" } << "Zei?"
                                           << "Kamera?vorn"
                                           << "2026:05:17 12:30:05";
        // An invalid QDateTime leaves both date fields empty.
        QTest::newRow("no time") << PhotoFacts { QDateTime(), "Pine", "ov5640" } << "Pine"
                                 << "ov5640"
                                 << "";
    }
    void photoExif()
    {
        QFETCH(PhotoFacts, facts);
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, taken);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QByteArray jpeg = EncodePhoto(image, facts);
        // FF D8 starts a JPEG, and FF E1 right after it is the APP1 segment that carries EXIF.
        QVERIFY(jpeg.startsWith("\xFF\xD8\xFF\xE1")); // the EXIF segment comes first
        TExif exif;
        exif.ReadExif(std::span(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size())));
        QVERIFY(exif.Valid);
        QCOMPARE(QString::fromStdString(exif.Make), make);
        QCOMPARE(QString::fromStdString(exif.Model), model);
        QCOMPARE(QString::fromStdString(exif.DateTimeOriginal), taken);
        QCOMPARE(QString::fromStdString(exif.DateTime), taken);
        // Orientation 1 states that the pixels are stored upright. The pixel dimensions must match
        // the encoded 64×48 image.
        QCOMPARE(int(exif.Orientation), 1);
        QCOMPARE(exif.PixelXDimension, 64u);
        QCOMPARE(exif.PixelYDimension, 48u);
        QCOMPARE(QImage::fromData(jpeg).size(), QSize(64, 48));
        // A null image encodes to an empty array instead of a JPEG.
        QVERIFY(EncodePhoto(QImage(), facts).isEmpty());
    }

    // A sensor mounted at an angle: the frame is turned clockwise by it; other angles leave it.
    void uprightTurnsClockwise_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red"); // where the frame's top-left pixel lands
        QTest::newRow("0") << 0 << QSize(3, 2) << QPoint(0, 0);
        // Turning the 3×2 frame 90° clockwise makes it 2×3, and its top-left pixel moves to the
        // top-right, (1,0). At 180° it goes to (2,1), and at 270° to (0,2).
        QTest::newRow("90") << 90 << QSize(2, 3) << QPoint(1, 0);
        QTest::newRow("180") << 180 << QSize(3, 2) << QPoint(2, 1);
        QTest::newRow("270") << 270 << QSize(2, 3) << QPoint(0, 2);
        // 45 is not one of 0, 90, 180 or 270, so the frame is returned unturned.
        QTest::newRow("45: not a mounting angle") << 45 << QSize(3, 2) << QPoint(0, 0);
    }
    void uprightTurnsClockwise()
    {
        QFETCH(int, degrees);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QImage frame(3, 2, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        frame.setPixel(0, 0, qRgb(255, 0, 0));
        const QImage upright = Upright(frame, degrees);
        QCOMPARE(upright.size(), size);
        QCOMPARE(upright.pixel(red), qRgb(255, 0, 0));
    }

private:
    // One capture into `folder` with a main window shown; returns the texts of the message boxes
    // it showed, each answered at once.
    static QStringList Capture(CaptureFn capture, const QString& folder)
    {
        // This is the same setup as noCameraTellsTheUserAndGivesNoPhoto: an active main window,
        // and a 10 ms timer that records and accepts each modal message box while capture blocks.
        QWidget mainWindow;
        mainWindow.setWindowTitle("Ormelin 1.5");
        mainWindow.show();
        QApplication::setActiveWindow(&mainWindow);
        QStringList texts;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        answer.start(10);
        const std::u16string folder16 = folder.toStdU16String();
        char16_t output[260] = { u'x', 0 };
        // A nonzero result is added to the texts as "unexpected photo", so a caller's comparison
        // of the texts fails whenever a photo appears.
        if (capture(output, folder16.c_str(), u"222-1-1234-5678_1.jpg", u"", 320, 240) != 0)
            texts << "unexpected photo";
        return texts;
    }
};

QTEST_MAIN(CameraLibraryTest)
#include "CameraLibraryTest.moc"
