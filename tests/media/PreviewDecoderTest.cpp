// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewDecoder: full-size 16-bit decoding, the refusals (hostile and foreign files included),
// progressive photos drawn from their DC scans, the read-buffer rule, and the fit rule.
#include "media/PreviewDecoder.h"

#include "tests/fixtures/JpegImageFixture.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A BMP header that claims a huge picture, with no pixels behind it.
QByteArray HugeBmpHeader(int width, int height)
{
    QByteArray b(54, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, 54 + 16), put32(10, 54), put32(14, 40), put32(18, quint32(width)), put32(22, quint32(height));
    b[26] = 1, b[28] = 24;
    return b + QByteArray(16, '\x7f');
}

// 1 x 1 GIF whose one colour is red.
const QByteArray kRedGif = QByteArray::fromHex("474946383961010001008000"
                                               "00ff0000000000"
                                               "2c000000000100010000"
                                               "0202440100"
                                               "3b");

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return bytes;
}

// Records the largest piece the decoder pulls in one read.
class RecordingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    qint64 largestRead = 0;
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        largestRead = std::max(largestRead, max);
        ++reads;
        return QBuffer::readData(data, max);
    }
};

// A stream that cannot seek: the decoder has to take the bytes as they come.
class SequentialStream : public QIODevice {
public:
    explicit SequentialStream(const QByteArray& bytes)
        : m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min(max, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// A colour JPEG of `image` whose compressor `configure` adjusts (progression, scan script,
// sampling, restart interval), after the quality is set.
template <typename Configure> QByteArray EncodeColour(const QImage& image, int quality, Configure configure)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::vector<unsigned char> bytes
        = fixture::CompressJpeg(rgb.width(), rgb.height(), 3, JCS_RGB, quality, configure,
            [&](int y, JSAMPLE* row) { std::memcpy(row, rgb.constScanLine(y), size_t(rgb.width()) * 3); });
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Tiles of 16 x 16 pixels, each of its own colour: at 1/8, 2 x 2 pixels each, so that a block
// drawn in the wrong place or colour shows.
QImage TileImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    unsigned seed = 7;
    std::vector<QRgb> colours(size_t((width + 15) / 16));
    for (int y = 0; y < height; ++y) {
        if (y % 16 == 0)
            for (QRgb& c : colours) {
                seed = seed * 1103515245u + 12345u;
                c = qRgb(int(seed >> 8 & 255), int(seed >> 16 & 255), int(seed >> 24 & 255));
            }
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[size_t(x / 16)]);
    }
    return image;
}

jpeg_scan_info Scan(std::initializer_list<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan {};
    for (int c : components)
        scan.component_index[scan.comps_in_scan++] = c;
    scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
    return scan;
}

// The mean and largest difference of two pictures of one size, over all channels.
void Difference(const QImage& a, const QImage& b, double& mean, int& largest)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long long sum = 0;
    largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (const int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) }) {
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    mean = double(sum) / (3.0 * x.width() * x.height());
}

// A /proc/self/status field in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

bool Near(QRgb got, QRgb want, int tolerance = 28)
{
    return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance
        && std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

} // namespace

class PreviewDecoderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(name));
        return f.fileName();
    }

private slots:
    void decodesJpegFullSizeTo16Bits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("baseline, odd size") << int(JpegKind::Baseline) << QSize(67, 45);
        QTest::newRow("progressive") << int(JpegKind::Progressive) << QSize(64, 48);
        QTest::newRow("greyscale") << int(JpegKind::Gray) << QSize(64, 48);
        QTest::newRow("inverted CMYK") << int(JpegKind::Cmyk) << QSize(64, 48);
    }
    void decodesJpegFullSizeTo16Bits()
    {
        QFETCH(int, kind);
        QFETCH(QSize, size);
        const auto jpegKind = JpegKind(kind);
        PreviewDecoder decoder;
        QVERIFY(decoder.LoadFile(
            Write("quad.jpg", EncodeJpeg(QuadrantImage(size.width(), size.height()), jpegKind))));
        const QImage& pic = decoder.Picture();
        QCOMPARE(pic.size(), size);
        QCOMPARE(pic.format(), QImage::Format_RGB16);
        const int qx = size.width() / 4, qy = size.height() / 4;
        auto expect = [&](QRgb c) {
            const int grey
                = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; // as the fixture encodes
            return jpegKind == JpegKind::Gray ? qRgb(grey, grey, grey) : c;
        };
        QVERIFY(Near(pic.pixel(qx, qy), expect(qRgb(255, 0, 0))));
        QVERIFY(Near(pic.pixel(3 * qx, qy), expect(qRgb(0, 255, 0))));
        QVERIFY(Near(pic.pixel(qx, 3 * qy), expect(qRgb(0, 0, 255))));
        QVERIFY(Near(pic.pixel(3 * qx, 3 * qy), expect(qRgb(255, 255, 255))));
    }

    void decodesOtherFormatsTo16Bits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("topLeft");
        QImage withHole = Solid(5, 3, qRgb(0, 0, 255)).convertToFormat(QImage::Format_ARGB32);
        withHole.setPixel(0, 0, qRgba(0, 0, 0, 0));
        QTest::newRow("BMP") << Encode(Solid(5, 3, qRgb(255, 0, 0)), "BMP") << QSize(5, 3) << qRgb(255, 0, 0);
        QTest::newRow("GIF") << kRedGif << QSize(1, 1) << qRgb(255, 0, 0);
        QTest::newRow("PNG, transparent pixel shows white")
            << Encode(withHole, "PNG") << QSize(5, 3) << qRgb(255, 255, 255);
    }
    void decodesOtherFormatsTo16Bits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QRgb, topLeft);
        PreviewDecoder decoder;
        QVERIFY(decoder.LoadFile(Write("other", bytes)));
        QCOMPARE(decoder.Picture().size(), size);
        QCOMPARE(decoder.Picture().format(), QImage::Format_RGB16);
        QCOMPARE(decoder.Picture().pixel(0, 0), topLeft); // exact: each of these is 565-representable
    }

    // Every failure leaves no picture, also right after a good load.
    void failuresClearThePicture_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // null = no file at all
        const QByteArray good = EncodeJpeg(QuadrantImage(64, 48));
        const int sos = int(good.indexOf("\xFF\xDA"));
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("text") << QByteArray("not a picture at all\n");
        QTest::newRow("JPEG start only") << QByteArray("\xFF\xD8");
        QTest::newRow("JPEG cut in its pixel data") << good.left(good.size() / 2);
        QTest::newRow("JPEG cut right after its scan header") << good.left(sos + 14);
        QTest::newRow("JPEG start then garbage") << QByteArray("\xFF\xD8") + QByteArray(500, '\x55');
        QTest::newRow("PNG 8193 wide") << Encode(Solid(8193, 2, qRgb(9, 9, 9)), "PNG");
        QTest::newRow("BMP header claiming 30000 x 30000") << HugeBmpHeader(30000, 30000);
        QByteArray bigSof = good;
        const int sof = int(bigSof.indexOf("\xFF\xC0"));
        bigSof[sof + 5] = char(0xEA), bigSof[sof + 6] = char(0x60); // height 60000
        bigSof[sof + 7] = char(0xEA), bigSof[sof + 8] = char(0x60); // width 60000
        QTest::newRow("JPEG header claiming 60000 x 60000") << bigSof;
        // Not JPEG, PNG, GIF or BMP: refused whatever the name, though Qt could read them.
        QTest::newRow("XPM") << Encode(Solid(4, 4, qRgb(9, 9, 9)), "XPM");
        QTest::newRow("PPM") << Encode(Solid(4, 4, qRgb(9, 9, 9)), "PPM");
        QTest::newRow("TIFF") << Encode(Solid(4, 4, qRgb(9, 9, 9)), "TIFF");
        QTest::newRow("GIF signature, PNG inside")
            << QByteArray("GIF89a") + Encode(Solid(4, 4, qRgb(9, 9, 9)), "PNG").mid(6);
        // More coefficients than libjpeg may hold: four full-resolution components at the size
        // limit.
        QTest::newRow("progressive CMYK header claiming 8192 x 8192")
            << WithFrameSize(EncodeJpeg(QuadrantImage(16, 16), JpegKind::ProgressiveCmyk), 8192, 8192);
    }
    void failuresClearThePicture()
    {
        QFETCH(QByteArray, bytes);
        PreviewDecoder decoder;
        QVERIFY(decoder.LoadFile(Write("good.jpg", EncodeJpeg(QuadrantImage(16, 16)))));
        const QString path = bytes.isNull() ? m_dir.filePath("no such file.jpg") : Write("bad.gif", bytes);
        QVERIFY(!decoder.LoadFile(path));
        QVERIFY(decoder.Picture().isNull());
    }

    // Paths that are no regular file are refused at once: a FIFO with no writer would block an
    // ordinary open for ever.
    void onlyRegularFilesAreRead()
    {
        const QString fifo = m_dir.filePath("fifo.jpg");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QDir(m_dir.path()).mkdir("folder.jpg"));
        PreviewDecoder decoder;
        alarm(20); // a hang ends the test instead of the run
        for (const QString& path : { fifo, m_dir.filePath("folder.jpg") }) {
            QVERIFY(decoder.LoadFile(Write("good.jpg", EncodeJpeg(QuadrantImage(16, 16)))));
            QVERIFY2(!decoder.LoadFile(path), qPrintable(path));
            QVERIFY(decoder.Picture().isNull());
        }
        alarm(0);
    }

    // A file that is not a JPEG is read whole, so its size is checked first: one beyond 64 MiB
    // is refused, even when it starts as a good picture.
    void otherFormatsAreRefusedBeyondTheirSizeLimit()
    {
        const QByteArray bmp = Encode(Solid(5, 3, qRgb(255, 0, 0)), "BMP");
        QFile file(m_dir.filePath("huge.bmp"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bmp) == bmp.size());
        QVERIFY(file.resize((qint64(64) << 20) + 1)); // sparse: costs no disk
        file.close();
        PreviewDecoder decoder;
        QVERIFY(!decoder.LoadFile(file.fileName()));
        QVERIFY(file.resize(qint64(64) << 20));
        QVERIFY(decoder.LoadFile(file.fileName()));
        QCOMPARE(decoder.Picture().size(), QSize(5, 3));
    }

    // The work of a JPEG with several scans is the blocks its scans cover, summed: a budget
    // refuses hundreds of refinement scans over a large picture before they are decoded, from
    // a file or a stream that cannot seek, while many scans over a small picture still decode.
    // A progressive file whose DC scans cannot cover its frame (at least a bit a block) is
    // refused from its header.
    void scanWorkIsBudgeted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<QSize>("size"); // empty: refused
        const QByteArray manyScans = EncodeJpeg(QuadrantImage(64, 64), JpegKind::Gray, 90, ManyScans(45));
        QVERIFY(manyScans.count("\xFF\xDA") == 499 && manyScans.size() < 20000);
        const QByteArray hostile = WithFrameSize(manyScans, 8192, 8192);
        QTest::newRow("499 scans over 64 x 64") << manyScans << false << QSize(64, 64);
        QTest::newRow("499 scans over 64 x 64, stream") << manyScans << true << QSize(64, 64);
        QTest::newRow("499 scans over 8192 x 8192") << hostile << false << QSize();
        QTest::newRow("499 scans over 8192 x 8192, stream") << hostile << true << QSize();
        QTest::newRow("progressive 64 x 64 in an 8192 x 8192 frame")
            << WithFrameSize(EncodeJpeg(QuadrantImage(64, 64), JpegKind::Progressive), 8192, 8192) << false
            << QSize();
    }
    void scanWorkIsBudgeted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sequential);
        QFETCH(QSize, size);
        std::unique_ptr<QIODevice> stream;
        if (sequential) {
            stream = std::make_unique<SequentialStream>(bytes);
        } else {
            stream = std::make_unique<QBuffer>(&bytes);
            stream->open(QIODevice::ReadOnly);
        }
        PreviewDecoder decoder;
        QCOMPARE(decoder.LoadStream(*stream, -1), !size.isEmpty());
        QCOMPARE(decoder.Picture().size(), size.isEmpty() ? QSize(0, 0) : size);
    }

    // A stored file of 2.5 KB whose 45 scans claim an 8192 x 8192 colour picture (libjpeg alone
    // took seconds and hundreds of megabytes over it): shown or refused in the main box and at
    // full size, the load's peak memory under 64 MiB.
    void hostileScansStayWithinTheirBudget()
    {
        const QString path = QStringLiteral(ORMELIN_MEDIA_TEST_DATA "/progressive-45-scans-8192x8192.jpg");
        QVERIFY(QFile::exists(path));
        for (const QSize box : { QSize(105, 72), QSize() }) {
            const pid_t child = fork();
            if (child == 0) {
                alarm(20); // a hang ends the child, and the test with it
                PreviewDecoder decoder;
                decoder.SetBox(box, 1);
                const long before = StatusKiB("VmRSS:");
                std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak mark
                const bool ok = decoder.LoadFile(path);
                const long growth = StatusKiB("VmHWM:") - before;
                _exit(before > 0 && growth < 64 * 1024 && ok == !decoder.Picture().isNull() ? 0 : 1);
            }
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                qPrintable(QStringLiteral("box %1 x %2").arg(box.width()).arg(box.height())));
        }
    }

    // A progressive photo that the box shows at 1/8 or smaller is drawn from its DC scans: the
    // picture matches the same photo's sequential file drawn by libjpeg, whatever the scan
    // script, the components, their sampling or the restart interval, and also when the DC
    // comes in several steps of refinement.
    void progressivePhotosAreDrawnFromTheirDcScans_data()
    {
        QTest::addColumn<QByteArray>("progressive");
        QTest::addColumn<QByteArray>("sequential");
        QTest::addColumn<QSize>("box");
        const QImage photo = TileImage(1600, 1200);
        const QSize mainBox(105, 72);
        const auto plain = [](jpeg_compress_struct&) {};
        const auto simple = [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); };
        const auto full444 = [](jpeg_compress_struct& c) {
            for (int i = 0; i < 3; ++i)
                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        };
        QTest::newRow("colour 4:2:0, averaged")
            << EncodeColour(photo, 90, simple) << EncodeColour(photo, 90, plain) << QSize(40, 30);
        QTest::newRow("colour 4:2:0, at 1/8 without averaging")
            << EncodeColour(photo, 90, simple) << EncodeColour(photo, 90, plain) << QSize(200, 150);
        QTest::newRow("colour 4:4:4, restart every 5 MCUs") << EncodeColour(
            photo, 90, [&](jpeg_compress_struct& c) {
                full444(c);
                jpeg_simple_progression(&c);
                c.restart_interval = 5;
            }) << EncodeColour(photo, 90, full444) << mainBox;
        static const std::vector<jpeg_scan_info> oneByOne
            = { Scan({ 0 }, 0, 0, 0, 0), Scan({ 1 }, 0, 0, 0, 0), Scan({ 0 }, 1, 63, 0, 0),
                  Scan({ 2 }, 0, 0, 0, 0), Scan({ 1 }, 1, 63, 0, 0), Scan({ 2 }, 1, 63, 0, 0) };
        QTest::newRow("DC one component a scan, between AC scans") << EncodeColour(
            photo, 90, [](jpeg_compress_struct& c) {
                c.scan_info = oneByOne.data();
                c.num_scans = int(oneByOne.size());
            }) << EncodeColour(photo, 90, plain) << mainBox;
        static const std::vector<jpeg_scan_info> dcInSteps
            = { Scan({ 0, 1, 2 }, 0, 0, 0, 2), Scan({ 0 }, 1, 63, 0, 0), Scan({ 1 }, 1, 63, 0, 0),
                  Scan({ 2 }, 1, 63, 0, 0), Scan({ 0, 1, 2 }, 0, 0, 2, 1), Scan({ 0, 1, 2 }, 0, 0, 1, 0) };
        QTest::newRow("low quality, DC refined twice at the end") << EncodeColour(
            photo, 15, [](jpeg_compress_struct& c) {
                c.scan_info = dcInSteps.data();
                c.num_scans = int(dcInSteps.size());
            }) << EncodeColour(photo, 15, plain) << mainBox;
        QTest::newRow("greyscale, DC in four steps") << EncodeJpeg(photo, JpegKind::Gray, 90, ManyScans(5))
                                                     << EncodeJpeg(photo, JpegKind::Gray) << mainBox;
        QTest::newRow("inverted CMYK")
            << EncodeJpeg(photo, JpegKind::ProgressiveCmyk) << EncodeJpeg(photo, JpegKind::Cmyk) << mainBox;
    }
    void progressivePhotosAreDrawnFromTheirDcScans()
    {
        QFETCH(QByteArray, progressive);
        QFETCH(QByteArray, sequential);
        QFETCH(QSize, box);
        PreviewDecoder fromDc, fromAll;
        fromDc.SetBox(box, 1);
        fromAll.SetBox(box, 1);
        QVERIFY(fromDc.LoadFile(Write("progressive.jpg", progressive)));
        QVERIFY(fromAll.LoadFile(Write("sequential.jpg", sequential)));
        QCOMPARE(fromDc.PhotoSize(), QSize(1600, 1200));
        QCOMPARE(fromDc.Picture().size(), fromAll.Picture().size());
        double mean = 0;
        int largest = 0;
        Difference(fromDc.Picture(), fromAll.Picture(), mean, largest);
        // libjpeg dithers its 16-bit rows: a step of 5 or 6 bits either way, here and there.
        QVERIFY2(mean < 10 && largest <= 32,
            qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(largest)));
    }

    // At 1/8 nothing after the DC scans is read: a progressive file cut right after its first
    // scan still shows in the main box (and is refused where the whole picture is needed), one
    // cut inside that scan does not.
    void anEighthNeedsOnlyTheDcScans()
    {
        const QByteArray whole = EncodeColour(
            PhotoLikeImage(800, 600), 90, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); });
        const qsizetype sos = whole.indexOf("\xFF\xDA");
        qsizetype next = sos + 2;
        while ((next = whole.indexOf('\xFF', next + 1)) >= 0) {
            const auto code = static_cast<unsigned char>(whole[next + 1]);
            if (code != 0x00 && (code < 0xD0 || code > 0xD7))
                break;
        }
        QVERIFY(sos > 0 && next > sos);
        PreviewDecoder boxed, full, reference;
        boxed.SetBox(QSize(105, 72), 1);
        reference.SetBox(QSize(105, 72), 1);
        QVERIFY(reference.LoadFile(Write("whole.jpg", whole)));
        QVERIFY(boxed.LoadFile(Write("dc.jpg", whole.left(next))));
        QCOMPARE(boxed.Picture(), reference.Picture());
        QVERIFY(!full.LoadFile(Write("dc.jpg", whole.left(next))));
        QVERIFY(!boxed.LoadFile(Write("cut.jpg", whole.left((sos + next) / 2))));
        QVERIFY(boxed.Picture().isNull());
    }

    void largestSizeIsAccepted()
    {
        PreviewDecoder decoder;
        QVERIFY(decoder.LoadFile(Write("edge.jpg", EncodeJpeg(Solid(8192, 8, qRgb(200, 10, 10))))));
        QCOMPARE(decoder.Picture().size(), QSize(8192, 8));
    }

    // With a box, a load decodes just enough pixels to cover the photo's place in device pixels
    // (at least the fit rectangle times the pixel ratio, less than four times that), keeps the photo's
    // own size for the fit rule, and the colours stay where they were. Without a box a photo
    // larger than the size limit is decoded at the largest scale within it.
    void decodesWhatTheBoxShows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QSize>("box"); // empty: no box
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("least"); // the picture is at least this, and under four times it
        const QSize mainBox(105, 72);
        QTest::newRow("4000 x 3000 JPEG, main box")
            << EncodeQuadrantJpeg(4000, 3000) << QSize(4000, 3000) << mainBox << 1.0 << QSize(96, 72);
        QTest::newRow("12000 x 9000 JPEG, main box")
            << EncodeQuadrantJpeg(12000, 9000) << QSize(12000, 9000) << mainBox << 1.0 << QSize(96, 72);
        QTest::newRow("12000 x 9000 JPEG, slide-show box, pixel ratio 2") << EncodeQuadrantJpeg(
            12000, 9000) << QSize(12000, 9000) << QSize(229, 152) << 2.0 << QSize(406, 304);
        QTest::newRow("progressive JPEG, ratio 1.5")
            << EncodeJpeg(QuadrantImage(640, 480), JpegKind::Progressive) << QSize(640, 480) << mainBox << 1.5
            << QSize(144, 108);
        QTest::newRow("CMYK JPEG") << EncodeJpeg(QuadrantImage(2000, 1500), JpegKind::Cmyk)
                                   << QSize(2000, 1500) << mainBox << 1.0 << QSize(96, 72);
        QTest::newRow("greyscale JPEG") << EncodeJpeg(QuadrantImage(1600, 1200), JpegKind::Gray)
                                        << QSize(1600, 1200) << mainBox << 1.0 << QSize(96, 72);
        QTest::newRow("JPEG smaller than the box: whole")
            << EncodeJpeg(QuadrantImage(80, 60)) << QSize(80, 60) << mainBox << 1.0 << QSize(80, 60);
        QTest::newRow("PNG, scaled to the fit rectangle")
            << Encode(QuadrantImage(400, 300), "PNG") << QSize(400, 300) << mainBox << 1.0 << QSize(96, 72);
        // Whole, its coefficients would take more memory than libjpeg is given.
        QTest::newRow("progressive 4800 x 3600, no box: 1/8 from the DC scans")
            << EncodeJpeg(QuadrantImage(4800, 3600), JpegKind::Progressive) << QSize(4800, 3600) << QSize()
            << 1.0 << QSize(600, 450);
        QTest::newRow("JPEG 8193 wide, no box: 7/8")
            << EncodeQuadrantJpeg(8193, 64) << QSize(8193, 64) << QSize() << 1.0 << QSize(7169, 56);
        QTest::newRow("JPEG 8193 high, no box: 7/8")
            << EncodeQuadrantJpeg(64, 8193) << QSize(64, 8193) << QSize() << 1.0 << QSize(56, 7169);
    }
    void decodesWhatTheBoxShows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, photo);
        QFETCH(QSize, box);
        QFETCH(double, ratio);
        QFETCH(QSize, least);
        PreviewDecoder decoder;
        decoder.SetBox(box, ratio);
        QVERIFY(decoder.LoadFile(Write("boxed", bytes)));
        QCOMPARE(decoder.PhotoSize(), photo);
        const QImage& pic = decoder.Picture();
        QCOMPARE(pic.format(), QImage::Format_RGB16);
        QVERIFY2(pic.width() >= least.width() && pic.height() >= least.height()
                && pic.width() < 4 * least.width() && pic.height() < 4 * least.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(pic.width()).arg(pic.height())));
        const bool grey = QTest::currentDataTag() == QByteArray("greyscale JPEG");
        auto expect = [&](QRgb c) {
            const int g = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
            return grey ? qRgb(g, g, g) : c;
        };
        const int qx = pic.width() / 4, qy = pic.height() / 4;
        QVERIFY(Near(pic.pixel(qx, qy), expect(qRgb(255, 0, 0))));
        QVERIFY(Near(pic.pixel(3 * qx, qy), expect(qRgb(0, 255, 0))));
        QVERIFY(Near(pic.pixel(qx, 3 * qy), expect(qRgb(0, 0, 255))));
        QVERIFY(Near(pic.pixel(3 * qx, 3 * qy), expect(qRgb(255, 255, 255))));
    }

    // A load reads `count` bytes from the stream's position; negative means to its end.
    void loadStreamReadsTheCountFromThePosition_data()
    {
        QTest::addColumn<int>("count"); // -2 stands for the JPEG's own size
        QTest::addColumn<bool>("ok");
        QTest::newRow("exact count") << -2 << true;
        QTest::newRow("to the end, trailer ignored") << -1 << true;
        QTest::newRow("count cuts the JPEG") << 100 << false;
        QTest::newRow("zero count") << 0 << false;
    }
    void loadStreamReadsTheCountFromThePosition()
    {
        QFETCH(int, count);
        QFETCH(bool, ok);
        const QByteArray jpeg = EncodeJpeg(QuadrantImage(32, 32));
        QByteArray bytes = QByteArray("prefix") + jpeg + QByteArray("trailer");
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        stream.seek(6);
        PreviewDecoder decoder;
        QCOMPARE(decoder.LoadStream(stream, count == -2 ? int32_t(jpeg.size()) : count), ok);
        QCOMPARE(decoder.Picture().isNull(), !ok);
        QCOMPARE(decoder.ReadBufferSize(),
            size_t(count == 0   ? 0
                    : count < 0 ? (count == -2 ? jpeg.size() : bytes.size() - 6)
                                : count));
    }

    // The read buffer takes the first load's size, at most 64 KiB, and keeps it: a later, larger
    // file is handed over in pieces of that size and still decodes.
    void readBufferKeepsTheFirstLoadsSize()
    {
        PreviewDecoder large;
        QVERIFY(
            large.LoadFile(Write("large.jpg", EncodeJpeg(PhotoLikeImage(800, 600), JpegKind::Progressive))));
        QCOMPARE(large.ReadBufferSize(), size_t(64 << 10));
        PreviewDecoder decoder;
        QByteArray first = EncodeJpeg(QuadrantImage(40, 40));
        QVERIFY(first.size() < 20000);
        first.append(QByteArray(20000 - first.size(), '\0'));
        QByteArray second = EncodeJpeg(PhotoLikeImage(400, 300), JpegKind::Baseline, 95);
        QVERIFY2(second.size() > 60000 && second.size() < 100000, QByteArray::number(second.size()));
        second.append(QByteArray(100000 - second.size(), '\0'));

        QVERIFY(decoder.LoadFile(Write("20000.jpg", first)));
        QCOMPARE(decoder.ReadBufferSize(), size_t(20000));
        RecordingBuffer stream(&second);
        stream.open(QIODevice::ReadOnly);
        QVERIFY(decoder.LoadStream(stream, -1));
        QCOMPARE(decoder.Picture().size(), QSize(400, 300));
        QCOMPARE(decoder.ReadBufferSize(), size_t(20000));
        QCOMPARE(stream.largestRead, qint64(20000));
        QVERIFY(stream.reads >= 4);
    }

    void fitRule_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("expected"); // left, top, right + 1, bottom + 1 as in (l, t, r, b)
        auto ltrb = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
        QTest::newRow("smaller: centred at own size")
            << QSize(105, 72) << QSize(80, 60) << ltrb(12, 6, 92, 66);
        QTest::newRow("narrower ratio: fills the height")
            << QSize(105, 72) << QSize(640, 480) << ltrb(4, 0, 100, 72);
        QTest::newRow("wider ratio: fills the width")
            << QSize(105, 72) << QSize(1000, 200) << ltrb(0, 25, 105, 46);
        QTest::newRow("52.5 rounds to even 52") << QSize(105, 72) << QSize(210, 105) << ltrb(0, 10, 105, 62);
        QTest::newRow("slide show box") << QSize(229, 152) << QSize(320, 240) << ltrb(13, 0, 216, 152);
        QTest::newRow("exactly the box") << QSize(105, 72) << QSize(105, 72) << ltrb(0, 0, 105, 72);
        QTest::newRow("one pixel wider: scaled") << QSize(105, 72) << QSize(106, 72) << ltrb(0, 0, 105, 71);
        QTest::newRow("one pixel taller: scaled") << QSize(105, 72) << QSize(105, 73) << ltrb(0, 0, 104, 72);
        QTest::newRow("53.5 rounds to even 54") << QSize(60, 10) << QSize(107, 20) << ltrb(3, 0, 57, 10);
        QTest::newRow("empty picture") << QSize(105, 72) << QSize(0, 0) << QRect();
    }
    void fitRule()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, picture);
        QFETCH(QRect, expected);
        QCOMPARE(FitPreview(box.width(), box.height(), picture.width(), picture.height()), expected);
    }
};

QTEST_GUILESS_MAIN(PreviewDecoderTest)
#include "PreviewDecoderTest.moc"
