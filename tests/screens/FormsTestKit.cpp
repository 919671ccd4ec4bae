// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsTestKit.h"

#include "exif/PhotoTag.h"
#include "paths/AppPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>

// The QTemporaryDir member is built before this body runs, so Dir() already names a real folder
// when the program's data folder is redirected to it, before any settings are read.
TestStore::TestStore()
{
    OverrideDataDir(Dir());
    // An empty sounds folder: every cue falls back to the default sound, which tests count.
    QDir().mkpath(QString::fromStdString(Dir() + "sounds"));
}

std::string TestStore::Dir() const
{
    // The trailing '/' lets callers append names directly, e.g. Dir() + "settings.ini" or Dir() +
    // "sounds".
    return m_dir.path().toStdString() + "/";
}
std::string TestStore::Ini() const
{
    return Dir() + "settings.ini";
}

void TestStore::WriteIni(const QByteArray& text) const
{
    QFile f(QString::fromStdString(Ini()));
    // The file is truncated first, so the text replaces any earlier settings; a failed open or a
    // short write stops the whole test run instead of returning an error.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        qFatal("cannot write %s", Ini().c_str());
}

QByteArray TestStore::ReadIni() const
{
    QFile f(QString::fromStdString(Ini()));
    // An absent settings.ini, such as one the program has not saved yet, reads as an empty
    // QByteArray.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {
QByteArray JpegBytes(int w, int h, int shade)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The colour is derived from shade, e.g. shade 90 gives red 90, green 165 and blue 630 % 256 =
    // 118; the default 128 gives 128, 127, 128.
    image.fill(QColor(shade, 255 - shade, (shade * 7) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is written at quality 85; a missing JPEG writer ends the run.
    if (!image.save(&buffer, "JPG", 85))
        qFatal("no JPEG writer");
    return bytes;
}

void WriteFile(const std::string& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", path.c_str());
}

// Drops the JFIF APP0 segment that follows the start of image, if any.
QByteArray WithoutApp0(const QByteArray& jpeg)
{
    // The size check keeps indices 2 to 5 inside the buffer; bytes 2 and 3 must be the APP0 marker
    // FF E0 right after the two-byte start of image.
    if (jpeg.size() > 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) {
        // The big-endian length counts its own two bytes but not the marker, so the segment ends
        // at 4 + len; e.g. len 16 keeps bytes 0-1 and everything from byte 20.
        const int len = (uchar(jpeg[4]) << 8) | uchar(jpeg[5]);
        return jpeg.left(2) + jpeg.mid(4 + len);
    }
    return jpeg;
}
} // namespace

void MakeJpeg(const std::string& path, int w, int h, int shade)
{
    WriteFile(path, JpegBytes(w, h, shade));
}

void MakeJpegWithDescription(const std::string& path, const QByteArray& description)
{
    // FF E1 | length | "Exif\0\0" | "II" 2A 00, IFD0 at 8 | 1 entry: 010E ASCII n, value at 26 | next 0 |
    // text\0
    QByteArray value = description + '\0';
    // TIFF header: little-endian "II", magic 42, then IFD0 at offset 8. Offsets count from this
    // header, not from the APP1 marker.
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, quint16(v & 0xFFFF));
        le16(b, quint16(v >> 16));
    };
    // IFD0 has one entry: tag 0x010E, type 2 (ASCII), a count that includes the closing zero, and
    // its value at 26 = 8 header + 2 count + 12 entry + 4 next-IFD offset.
    le16(tiff, 1);
    le16(tiff, 0x010E);
    le16(tiff, 2);
    le32(tiff, quint32(value.size()));
    le32(tiff, 26);
    le32(tiff, 0);
    tiff += value;
    QByteArray app1("\xFF\xE1", 2);
    // The APP1 length counts the two length bytes, the six-byte "Exif\0\0" and the TIFF block;
    // e.g. "abc" gives a 30-byte TIFF block and len 38.
    const int len = 2 + 6 + int(tiff.size());
    app1.append(char(len >> 8)).append(char(len & 0xFF));
    app1 += QByteArray("Exif\0\0", 6) + tiff;
    // APP0 is dropped so that the inserted APP1 directly follows the start-of-image marker.
    const QByteArray jpeg = WithoutApp0(JpegBytes(32, 24, 90));
    WriteFile(path, jpeg.left(2) + app1 + jpeg.mid(2));
}

void MakeTaggedJpeg(const std::string& path, const std::string& cell, const std::string& cellNote,
    const std::string& photoNote)
{
    // The default 64 x 48 image is tagged in place, with the same path as source and target; note
    // the argument order cellNote, photoNote, cell.
    MakeJpeg(path);
    if (!WriteTagBlock(cellNote, photoNote, cell, path, path))
        qFatal("WriteTagBlock refused %s", path.c_str());
}
