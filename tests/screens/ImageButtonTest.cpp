// SPDX-License-Identifier: GPL-3.0-or-later
// Image buttons: the stored strips, black as the transparent colour, faces and events; the
// screens' kit that builds them and paints forms.
#include "screens/ImageButton.h"

#include "screens/Colours.h"
#include "screens/Controls.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class ImageButtonTest : public QObject {
    Q_OBJECT
private slots:
    void storedStrips_data();
    void storedStrips();
    void largerStripsForScaledLayouts_data();
    void largerStripsForScaledLayouts();
    void onlyExactBlackIsTransparent();
    void unreadableStripGivesNoFaces();
    void drawsTheFaceAtItsIndex();
    void pressReleaseAndClick();
    void kitButtonAndPaint();
    void tallerButtonKeepsItsFace();
};

void ImageButtonTest::storedStrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("count");
    QTest::newRow("main screen large") << "FORM1_IMAGELIST1" << 40 << 8;
    QTest::newRow("main screen small") << "FORM1_IMAGELIST2" << 32 << 4;
    QTest::newRow("slide show") << "FORM2_IMAGELIST1" << 40 << 4;
    QTest::newRow("browse buttons") << "FORM4_IMAGELIST1" << 40 << 8;
    QTest::newRow("browse lamps") << "FORM4_IMAGELIST2" << 22 << 2;
}

// Each strip is a 24-bit BMP of `count` square faces; every face keeps transparent corners, an
// opaque middle, and differs from every other face of its strip. On a screen scaled 2x (the
// suite runs once more so) the faces come from the strip drawn at twice the size.
void ImageButtonTest::storedStrips()
{
    QFETCH(QString, name);
    QFETCH(int, side);
    QFETCH(int, count);
    const QString resource = ":/faces/" + name + ".bmp";

    // Read the resource once so the faces are registered, then check the header.
    const ImageList faces = LoadImageList(resource, side, side);
    QFile file(resource);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(54);
    QCOMPARE(head.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<qint32>(head.constData() + 18), side * count);
    QCOMPARE(qAbs(qFromLittleEndian<qint32>(head.constData() + 22)), side);
    QCOMPARE(qFromLittleEndian<quint16>(head.constData() + 28), quint16(24));

    const int scale = qApp->devicePixelRatio() > 1.0 ? 2 : 1;
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
        QCOMPARE(scale, 2);
    QCOMPARE(faces.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(faces[i].deviceIndependentSize(), QSizeF(side, side));
        const QImage img = faces[i].toImage();
        const int px = side * scale;
        QCOMPARE(img.size(), QSize(px, px));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(px - 1, px - 1)), 0);
        QCOMPARE(qAlpha(img.pixel(px / 2, px / 2)), 255);
        for (int j = 0; j < i; ++j)
            QVERIFY2(
                faces[j].toImage() != img, qPrintable(QString("faces %1 and %2 are equal").arg(j).arg(i)));
    }
}

void ImageButtonTest::largerStripsForScaledLayouts_data()
{
    storedStrips_data();
}

// A layout scaled to its window takes its faces from the smallest strip drawn at least as large
// as it needs (twice, three times), keeping their logical size; each strip holds the same faces.
void ImageButtonTest::largerStripsForScaledLayouts()
{
    QFETCH(QString, name);
    QFETCH(int, side);
    QFETCH(int, count);
    const QString resource = ":/faces/" + name + ".bmp";
    for (const qreal scale : { 1.0, 1.5, 2.0, 2.5, 3.0, 4.0 }) {
        const qreal needed = scale * qApp->devicePixelRatio();
        const int factor = needed <= 1.0 ? 1 : needed <= 2.0 ? 2 : 3;
        const ImageList faces = LoadImageList(resource, side, side, scale);
        QCOMPARE(faces.size(), count);
        for (const QPixmap& face : faces) {
            QCOMPARE(face.deviceIndependentSize(), QSizeF(side, side));
            QCOMPARE(face.size(), QSize(side * factor, side * factor));
            QCOMPARE(qAlpha(face.toImage().pixel(0, 0)), 0);
            QCOMPARE(qAlpha(face.toImage().pixel(face.width() / 2, face.height() / 2)), 255);
        }
    }
}

// A 3 x 1 strip of 24-bit pixels: black, nearly black, white.
void ImageButtonTest::onlyExactBlackIsTransparent()
{
    QTemporaryDir dir;
    QImage strip(3, 1, QImage::Format_RGB888);
    strip.setPixel(0, 0, qRgb(0, 0, 0));
    strip.setPixel(1, 0, qRgb(1, 0, 0));
    strip.setPixel(2, 0, qRgb(255, 255, 255));
    const QString path = dir.filePath("strip.bmp");
    QVERIFY(strip.save(path, "BMP"));

    const ImageList faces = LoadImageList(path, 1, 1);
    QCOMPARE(faces.size(), 3);
    QCOMPARE(qAlpha(faces[0].toImage().pixel(0, 0)), 0);
    QCOMPARE(faces[1].toImage().pixel(0, 0), qRgba(1, 0, 0, 255));
    QCOMPARE(faces[2].toImage().pixel(0, 0), qRgba(255, 255, 255, 255));
}

void ImageButtonTest::unreadableStripGivesNoFaces()
{
    QVERIFY(LoadImageList(":/faces/NO_SUCH_STRIP.bmp", 40, 40).isEmpty());
    QVERIFY(LoadImageList(":/faces/FORM1_IMAGELIST1.bmp", 0, 40).isEmpty());
    // A button over an empty list, or at an index past its end, shows only what lies behind it.
    const ImageList none;
    ImageButton button(&none, 3);
    button.resize(40, 40);
    QCOMPARE(button.grab().size(), QSize(40, 40));
}

// Drawn over the screen's colour: corners show the background, the middle shows the face, and a
// new index shows another face.
void ImageButtonTest::drawsTheFaceAtItsIndex()
{
    const ImageList faces = LoadImageList(":/faces/FORM1_IMAGELIST1.bmp", 40, 40);
    QWidget screen;
    screen.setAutoFillBackground(true);
    QPalette pal = screen.palette();
    pal.setColor(QPalette::Window, QColor(156, 255, 156));
    screen.setPalette(pal);
    screen.resize(60, 60);
    ImageButton button(&faces, 0, &screen);
    QCOMPARE(button.size(), QSize(40, 40));

    auto shot = [&] { return screen.grab(QRect(0, 0, 40, 40)).toImage(); };
    const QImage raised = shot();
    QCOMPARE(raised.pixel(0, 0), qRgb(156, 255, 156));
    QCOMPARE(raised.pixel(20, 20), faces[0].toImage().pixel(20, 20));

    QVERIFY(button.setProperty("imageIndex", 4));
    QCOMPARE(button.imageIndex(), 4);
    const QImage pressed = shot();
    QCOMPARE(pressed.pixel(20, 20), faces[4].toImage().pixel(20, 20));
    QVERIFY(pressed != raised);

    button.setImageIndex(99);
    QCOMPARE(shot().pixel(20, 20), qRgb(156, 255, 156));
}

// The events a screen wires: press, then release, then the click only when the release falls
// inside the button; other mouse buttons do nothing.
void ImageButtonTest::pressReleaseAndClick()
{
    const ImageList faces = LoadImageList(":/faces/FORM1_IMAGELIST2.bmp", 32, 32);
    ImageButton button(&faces, 0);
    button.resize(32, 32);
    connect(&button, &ImageButton::pressed, &button, [&] { button.setImageIndex(2); });
    connect(&button, &ImageButton::released, &button, [&] { button.setImageIndex(0); });
    QSignalSpy pressed(&button, &ImageButton::pressed);
    QSignalSpy released(&button, &ImageButton::released);
    QSignalSpy clicked(&button, &ImageButton::clicked);
    QList<int> order;
    connect(&button, &ImageButton::released, &button, [&] { order << 1; });
    connect(&button, &ImageButton::clicked, &button, [&] { order << 2; });

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(button.imageIndex(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(button.imageIndex(), 0);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(order, (QList<int> { 1, 2 }));

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 10));
    QCOMPARE(released.size(), 2);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(button.imageIndex(), 0);

    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(clicked.size(), 1);
}

// The kit's button is named, placed and shows its named faces while held; painting a form
// leaves the text areas of its edit boxes alone, painting a note box fills its text area too.
void ImageButtonTest::kitButtonAndPaint()
{
    enum class Face { Raised = 1, Pressed = 3 };
    const ImageList faces = LoadImageList(":/faces/FORM1_IMAGELIST2.bmp", 32, 32);
    QWidget form;
    ImageButton* button = AddImageButton(&form, "KitButton", &faces, Face::Raised, Face::Pressed, 5, 6, 32);
    QCOMPARE(button->objectName(), QString("KitButton"));
    QCOMPARE(button->geometry(), QRect(5, 6, 32, 32));
    QCOMPARE(button->imageIndex(), 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(button->imageIndex(), 3);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(button->imageIndex(), 1);

    auto* line = new QLineEdit(&form);
    auto* note = new QPlainTextEdit(&form);
    const QColor base = line->palette().color(QPalette::Base);
    const QColor green(156, 255, 156), pale(213, 255, 213);
    QVERIFY(base != green);
    Paint(&form, green);
    QCOMPARE(form.palette().color(QPalette::Window), green);
    QVERIFY(form.autoFillBackground());
    QCOMPARE(line->palette().color(QPalette::Base), base);
    Paint(note, pale);
    QCOMPARE(note->palette().color(QPalette::Window), pale);
    QCOMPARE(note->palette().color(QPalette::Base), pale);
}

// A button grown taller than its face (a control raised to a finger's size) shows the face
// undistorted, centred in its height.
void ImageButtonTest::tallerButtonKeepsItsFace()
{
    const ImageList faces = LoadImageList(":/faces/FORM1_IMAGELIST2.bmp", 32, 32);
    ImageButton button(&faces, 1);
    button.resize(32, 48);
    const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage face = faces.at(1).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(face.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(face.pixel(x, y)) == 255) {
                ++opaque;
                QCOMPARE(shown.pixel(x, y + 8), face.pixel(x, y));
            }
    QVERIFY(opaque > 500);
}

QTEST_MAIN(ImageButtonTest)
#include "ImageButtonTest.moc"
