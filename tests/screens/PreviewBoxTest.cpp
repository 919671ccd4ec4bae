// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewBox paints: button-face background, the picture where the fit rule puts it in client
// coordinates (inside the border, clipped by it), nothing without a current photo, and a
// failure while drawing empties the current photo.
#include "screens/PreviewBox.h"
#include "media/PreviewDecoder.h"
#include "screens/PhotoViewer.h"
#include "tests/fixtures/JpegImageFixture.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <string>
#include <utility>

namespace {

const QRgb kBlue = qRgb(0, 0, 255);

// Loads `image` into `decoder` as a BMP stream.
bool LoadImage(PreviewDecoder& decoder, const QImage& image)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "BMP");
    out.close();
    out.open(QIODevice::ReadOnly);
    return decoder.LoadStream(out, -1);
}

bool LoadSolid(PreviewDecoder& decoder, QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return LoadImage(decoder, image);
}

class FailingBox : public PreviewBox {
protected:
    void DrawPicture(QPainter& painter, const QRect& target, const QImage&) override
    {
        painter.fillRect(target, Qt::red); // half-drawn, then the failure
        throw std::runtime_error("drawing failed");
    }
};

} // namespace

class PreviewBoxTest : public QObject {
    Q_OBJECT

    // Pixel colours of the box as shown, in widget coordinates (border included).
    static QImage Shot(PreviewBox& box) { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // A 105 x 72 box with the decoder and the current photo it is bound to.
    template <class Box> struct Shown {
        explicit Shown(std::string photo)
            : current(std::move(photo))
        {
        }
        PreviewDecoder decoder;
        std::string current;
        Box box;
        // Binds the box and returns it as shown.
        QImage Show()
        {
            box.resize(105, 72);
            box.Bind(&decoder, &current);
            return Shot(box);
        }
    };
    static int Count(const QImage& shot, QRgb colour)
    {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixel(x, y) == colour;
        return n;
    }

private slots:
    // A tap on the box shows its photo over the whole screen; with no photo it does nothing.
    void tapShowsThePhotoFullScreen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("photo.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(EncodeQuadrantJpeg(640, 480)) > 0);
        file.close();
        Shown<PreviewBox> shown(path.toStdString());
        QVERIFY(shown.decoder.LoadFile(path));
        shown.Show();
        shown.box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.box));
        bool fullScreen = false;
        QString viewer;
        QTimer::singleShot(0, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (top) {
                viewer = top->objectName();
                fullScreen = top->windowState() & Qt::WindowFullScreen;
                top->close();
            }
        });
        QTest::mouseClick(&shown.box, Qt::LeftButton, {}, QPoint(50, 30));
        QCOMPARE(viewer, QString("PhotoViewer"));
        QVERIFY(fullScreen);

        shown.current.clear();
        viewer.clear();
        QTimer::singleShot(0, [&] {
            if (QWidget* top = QApplication::activeModalWidget()) {
                viewer = top->objectName();
                top->close();
            }
        });
        QTest::mouseClick(&shown.box, Qt::LeftButton, {}, QPoint(50, 30));
        QTest::qWait(50);
        QVERIFY(viewer.isEmpty());
    }

    // A double tap zooms in at the finger and out again; two fingers pinch; a drag moves the
    // zoomed photo; a single tap goes back, a pinch or a drag does not.
    void viewerZoomsAndGoesBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("photo.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(EncodeQuadrantJpeg(640, 480)) > 0);
        file.close();
        PhotoViewer viewer(path);
        viewer.resize(360, 720);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // Fitted whole: the photo's quadrants (red, green / blue, white) fill the width.
        QImage shot = viewer.grab().toImage();
        QCOMPARE(shot.pixelColor(90, 300).red() > 200, true);
        QCOMPARE(shot.pixelColor(180, 100), QColor(Qt::black));
        QCOMPARE(viewer.Zoom(), 1.0);

        const QPoint at(90, 300);
        QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
        QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
        QCOMPARE(viewer.Zoom(), PhotoViewer::kDoubleTapZoom);
        QVERIFY(viewer.isVisible());
        QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
        QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
        QCOMPARE(viewer.Zoom(), 1.0);

        QPointingDevice* fingers = QTest::createTouchDevice();
        QTest::touchEvent(&viewer, fingers).press(0, QPoint(150, 360)).press(1, QPoint(210, 360));
        QTest::touchEvent(&viewer, fingers).move(0, QPoint(120, 360)).move(1, QPoint(240, 360));
        QTest::touchEvent(&viewer, fingers).release(0, QPoint(120, 360)).release(1, QPoint(240, 360));
        QVERIFY(qAbs(viewer.Zoom() - 2.0) < 0.01);
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(viewer.isVisible());

        const QImage before = viewer.grab().toImage();
        QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(100, 300));
        QTest::mouseMove(&viewer, QPoint(160, 300));
        QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(160, 300));
        QVERIFY(viewer.grab().toImage() != before);
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(viewer.isVisible());

        QTest::mouseClick(&viewer, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!viewer.isVisible());
        QCOMPARE(viewer.result(), int(QDialog::Rejected));
        // A phone's back key goes back too.
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTest::keyClick(&viewer, Qt::Key_Back);
        QVERIFY(!viewer.isVisible());
    }

    // 80 x 60 in 105 x 72 goes to client (12, 6)-(92, 66), which is widget (13, 7)-(93, 67).
    void smallPictureIsCentredInClientCoordinates()
    {
        Shown<PreviewBox> shown("/photos/a.bmp");
        QVERIFY(LoadSolid(shown.decoder, QSize(80, 60), kBlue));
        const QImage shot = shown.Show();
        const QRgb face = shown.box.palette().color(QPalette::Button).rgb();
        QCOMPARE(shot.pixel(13, 7), kBlue);
        QCOMPARE(shot.pixel(92, 66), kBlue);
        QCOMPARE(shot.pixel(12, 7), face);
        QCOMPARE(shot.pixel(13, 6), face);
        QCOMPARE(shot.pixel(93, 67), face);
        QCOMPARE(Count(shot, kBlue), 80 * 60);
    }

    // A picture that fills the box starts inside the border and loses its last column and row
    // to it on the right and bottom; the border itself stays.
    void fillingPictureIsClippedByTheBorder()
    {
        Shown<PreviewBox> shown("/photos/big.bmp");
        QVERIFY(LoadSolid(shown.decoder, QSize(210, 144), kBlue));
        const QImage shot = shown.Show();
        const QRgb border = shot.pixel(0, 0);
        QVERIFY(border != kBlue);
        QCOMPARE(shot.pixel(1, 1), kBlue);
        QCOMPARE(shot.pixel(103, 70), kBlue);
        QCOMPARE(shot.pixel(104, 71), border);
        QCOMPARE(Count(shot, kBlue), 103 * 70);
    }

    // Only the background: no current photo, or a decoder left empty by a failed load.
    void backgroundOnly_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("failedLoadAfter");
        QTest::newRow("empty CurrentPhoto, picture held") << "" << false;
        QTest::newRow("missing file after a good load") << "/photos/gone.jpg" << true;
    }
    void backgroundOnly()
    {
        QFETCH(QString, current);
        QFETCH(bool, failedLoadAfter);
        Shown<PreviewBox> shown(current.toStdString());
        QVERIFY(LoadSolid(shown.decoder, QSize(80, 60), kBlue));
        if (failedLoadAfter)
            QVERIFY(!shown.decoder.LoadFile(current));
        const QImage shot = shown.Show();
        QCOMPARE(Count(shot, shown.box.palette().color(QPalette::Button).rgb()), 103 * 70);
        QCOMPARE(shown.current, current.toStdString());
    }

    void failureWhileDrawingEmptiesCurrentPhoto()
    {
        Shown<FailingBox> shown("/photos/a.bmp");
        QVERIFY(LoadSolid(shown.decoder, QSize(80, 60), kBlue));
        const QImage shot = shown.Show();
        QVERIFY(shown.current.empty());
        QCOMPARE(Count(shot, shown.box.palette().color(QPalette::Button).rgb()), 103 * 70);
    }

    // A photo of any size shows, in the place the fit rule gives for its own size, whether the
    // decoder was told the box before the load (a reduced decode) or not (the full size).
    void largePhotoShowsInItsPlace_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<bool>("boxFirst");
        QTest::newRow("4000 x 3000, reduced") << QSize(4000, 3000) << true;
        QTest::newRow("4000 x 3000, full size") << QSize(4000, 3000) << false;
        QTest::newRow("12000 x 9000, reduced") << QSize(12000, 9000) << true;
    }
    void largePhotoShowsInItsPlace()
    {
        QFETCH(QSize, photo);
        QFETCH(bool, boxFirst);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.jpg");
        {
            QFile f(path);
            const QByteArray jpeg = EncodeQuadrantJpeg(photo.width(), photo.height());
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size());
        }
        PreviewDecoder decoder;
        std::string current = path.toStdString();
        PreviewBox box;
        box.resize(105, 72);
        if (boxFirst)
            box.Bind(&decoder, &current);
        QVERIFY(decoder.LoadFile(path));
        if (!boxFirst)
            box.Bind(&decoder, &current);
        QCOMPARE(decoder.PhotoSize(), photo);
        const QImage shot = Shot(box);
        // 4:3 in 105 x 72 goes to client (4, 0)-(100, 72), widget (5, 1)-(101, 73), clipped by
        // the border at the bottom.
        const QRgb face = box.palette().color(QPalette::Button).rgb();
        const QRect place(5, 1, 96, 70);
        for (int y = 1; y < 71; ++y)
            for (int x = 1; x < 104; ++x)
                QVERIFY2((shot.pixel(x, y) != face) == place.contains(x, y),
                    qPrintable(QString("%1,%2").arg(x).arg(y)));
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24
                && std::abs(qBlue(a) - qBlue(b)) <= 24;
        };
        QVERIFY(near(shot.pixel(5 + 24, 1 + 18), qRgb(255, 0, 0)));
        QVERIFY(near(shot.pixel(5 + 72, 1 + 18), qRgb(0, 255, 0)));
        QVERIFY(near(shot.pixel(5 + 24, 1 + 54), qRgb(0, 0, 255)));
        QVERIFY(near(shot.pixel(5 + 72, 1 + 54), qRgb(255, 255, 255)));
    }

    // A large photo shrinks by averaging: a fine black and white check becomes grey.
    void downscaleAveragesDetail()
    {
        QImage check(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                check.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        Shown<PreviewBox> shown("/photos/check.bmp");
        QVERIFY(LoadImage(shown.decoder, check));
        const QRgb centre = shown.Show().pixel(52, 36);
        QVERIFY2(qGray(centre) > 100 && qGray(centre) < 155, qPrintable(QString::number(qGray(centre))));
    }
};

QTEST_MAIN(PreviewBoxTest)
#include "PreviewBoxTest.moc"
