// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExifTestUtil.h"
#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "tests/fixtures/JpegFixture.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixture;
using Outcome = TExif::Outcome;

namespace {

// Offset of IFD0's entry with `tag` in a little-endian EXIF segment starting at `app1`.
size_t EntryPos(const Bytes& f, size_t app1, uint16_t tag)
{
    // The TIFF header starts 10 bytes after the marker: 2 bytes of marker, 2 of length and 6 of
    // "Exif\0\0". Only the low 16 bits of the little-endian IFD0 offset are read. Entries are 12
    // bytes each and follow the 2-byte count. A return of 0 means the tag is absent; a real entry
    // can never be there, because app1 is at least 2.
    const size_t tiff = app1 + 10;
    const size_t ifd = tiff + (f[tiff + 4] | f[tiff + 5] << 8);
    const size_t count = f[ifd] | f[ifd + 1] << 8;
    for (size_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if ((f[e] | f[e + 1] << 8) == tag)
            return e;
    }
    return 0;
}

std::string TempDir()
{
    // The process id keeps parallel runs of the test binary apart. create_directories does not
    // fail when the folder already exists.
    const auto dir = std::filesystem::temp_directory_path() / ("exif_reader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace

TEST(ExifReader, FindsTheExifSegmentByWalkingTheSegments)
{
    const Bytes exif = ExifSegment(CameraExif(false, "", false));
    const Bytes xmp = Xmp();
    const Bytes bigXmp = XmpWithExtension(1200000);
    const Bytes longApp0 = Jfif(2, 2);
    Bytes otherSignature = exif;
    // Index 7 is the last letter of the signature: 2 bytes of marker, 2 of length, then "Exi".
    otherSignature[7] = 'g'; // "Exig"
    // An app1Start of 0 means no EXIF segment should be found, and an app0End of 0 means no APP0.
    // The worked positions are as follows. SOI (2) plus a 16-byte JFIF segment with its 4-byte
    // head gives 20. Skipped junk gives 2 + 5 = 7. Junk after the JFIF gives 20 + 3 = 23.
    struct Row {
        const char* rule;
        Bytes file;
        Outcome result;
        uint32_t app0End;
        uint32_t app1Start;
    } rows[] = {
        { "camera file: APP1 right after the start of image", Assemble({ exif }, Image()), Outcome::Complete,
            0, 2 },
        { "JFIF header of 16 bytes, APP1 at 20", Assemble({ Jfif(), exif }, Image()), Outcome::Complete, 20,
            20 },
        { "a longer APP0 is walked over by its length", Assemble({ longApp0, exif }, Image()),
            Outcome::Complete, 20, uint32_t(2 + longApp0.size()) },
        { "an XMP APP1 before the EXIF one is not EXIF", Assemble({ Jfif(), xmp, exif }, Image()),
            Outcome::Complete, 20, uint32_t(20 + xmp.size()) },
        { "an EXIF segment more than 1 MiB in, behind extended XMP",
            Assemble({ Jfif(), bigXmp, exif }, Image()), Outcome::Complete, 20,
            uint32_t(20 + bigXmp.size()) },
        { "JFIF only", Assemble({ Jfif() }, Image()), Outcome::NoExif, 20, 0 },
        { "neither APP0 nor APP1 (FF D8 FF DB)", Image(), Outcome::NoExif, 0, 0 },
        { "APP1 whose signature is not Exif", Assemble({ otherSignature }, Image()), Outcome::NoExif, 0, 0 },
        { "not a JPEG", Bytes { 'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xE1 }, Outcome::NotJpeg, 0, 0 },
        { "empty data", Bytes {}, Outcome::NotJpeg, 0, 0 },
        { "start of image only", Bytes { 0xFF, 0xD8 }, Outcome::NoExif, 0, 0 },
        { "bytes between segments that are no marker are skipped",
            Assemble({ Bytes { 0x12, 0x34, 0xFF, 0x00, 0x00 }, exif }, Image()), Outcome::Complete, 0, 7 },
        { "junk behind the APP0", Assemble({ Jfif(), Bytes { 0x00, 0x00, 0x20 }, exif }, Image()),
            Outcome::Complete, 20, 23 },
        { "junk up to the start of scan", Assemble({ Bytes { 0x12, 0x34 } }, Image()), Outcome::NoExif, 0,
            0 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const TExif x = Read(r.file);
        EXPECT_EQ(x.Result, r.result);
        // Valid must be set exactly when an EXIF segment was found, whatever the outcome.
        EXPECT_EQ(x.Valid, r.app1Start != 0);
        EXPECT_EQ(x.App0End, r.app0End);
        EXPECT_EQ(x.App1Start, r.app1Start);
        // App1End is the start plus the whole segment, marker included. Every row that finds EXIF
        // uses the same segment `exif`, which is why its size fits them all.
        EXPECT_EQ(x.App1End, r.app1Start == 0 ? 0 : r.app1Start + exif.size());
    }
}

// The parameter selects a big-endian TIFF header when true, and names each instance after its byte
// order.
class ExifByteOrder : public testing::TestWithParam<bool> { };
INSTANTIATE_TEST_SUITE_P(, ExifByteOrder, testing::Values(false, true),
    [](const auto& instance) { return instance.param ? "BigEndian" : "LittleEndian"; });

TEST_P(ExifByteOrder, DecodesTheCameraRecord)
{
    const TExif x = Read(Assemble({ Jfif(), ExifSegment(CameraExif(GetParam(), "A view")) }, Image()));
    EXPECT_EQ(x.Result, Outcome::Complete);
    EXPECT_EQ(x.BigEndian, GetParam());
    EXPECT_EQ(x.ImageDescription, "A view");
    EXPECT_EQ(x.Make, "Ormelin Test Cam");
    EXPECT_EQ(x.Model, "OT-1 Mark II");
    EXPECT_EQ(x.Orientation, 6);
    EXPECT_EQ(x.OrientationText, "Rotated 90 right");
    EXPECT_EQ(x.XResolution, 72u);
    EXPECT_EQ(x.YResolution, 72u);
    EXPECT_EQ(x.Software, "Fixture 1.0");
    EXPECT_EQ(x.DateTime, "2026:12:17 10:30:00");
    EXPECT_EQ(x.Artist, "A. Tester");
    EXPECT_EQ(x.Copyright, "Free to use");
    EXPECT_EQ(x.ExposureTime, "1/125 seconds");
    EXPECT_EQ(x.FNumber, "2.8");
    EXPECT_EQ(x.ExposureProgram, 2);
    EXPECT_EQ(x.ExposureProgramText, "Normal Program");
    EXPECT_EQ(x.ISOSpeedRatings, 400) << "a SHORT keeps its 16 bits in both byte orders";
    EXPECT_EQ(x.DateTimeOriginal, "2026:12:17 10:29:58");
    EXPECT_EQ(x.DateTimeDigitized, "2026:12:17 10:29:59");
    EXPECT_EQ(x.CompressedBitsPerPixel, "2.0");
    EXPECT_EQ(x.ShutterSpeed, "1/125 seconds");
    EXPECT_EQ(x.Aperture, "2.97");
    EXPECT_EQ(x.MaxAperture, "2.97");
    EXPECT_EQ(x.MeteringMode, 5);
    EXPECT_EQ(x.MeteringModeText, "Pattern");
    EXPECT_EQ(x.LightSource, 1);
    EXPECT_EQ(x.LightSourceText, "Daylight");
    EXPECT_EQ(x.Flash, 25);
    EXPECT_EQ(x.FlashText, "Flash (Auto)");
    EXPECT_EQ(x.UserComment, "Nice day");
    EXPECT_EQ(x.PixelXDimension, 640u);
    EXPECT_EQ(x.PixelYDimension, 480u);
    EXPECT_EQ(x.GpsLatitude, 45.5);
    EXPECT_EQ(x.GpsLongitude, 9.25);
    EXPECT_EQ(x.GpsLatitudeRef, "N");
    EXPECT_EQ(x.GpsLongitudeRef, "E");
    EXPECT_EQ(x.GpsText,
        "\r\nVersion 2\r\nNorth latitude\r\nLatitude 45.5\r\nEast longitude\r\nLongitude 9.25"
        "\r\n\r\n122.5 meters\r\nWGS-84\r\n");
    // IFD0 is at TIFF offset 8; the Model entry (third in tag order) is the last text entry.
    EXPECT_EQ(x.TextEntryPos, 20 + 10 + 8 + 2 + 2 * 12u);
    // This is the first IFD0 entry, at 40. Its count of 7 is the 6 letters of "A view" plus the
    // zero byte.
    EXPECT_EQ(x.DescriptionEntryPos, 20 + 10 + 8 + 2u);
    EXPECT_EQ(x.DescriptionCount, 7u);
}

// Each row puts one ImageDescription (0x010E) with an unusual count into IFD0. Texts of 4 bytes or
// fewer are stored inside the entry rather than at an offset.
TEST_P(ExifByteOrder, ReadsTextsAsStored)
{
    const TagMaker m(GetParam());
    struct Row {
        const char* rule;
        Tag tag;
        const char* text;
    } rows[] = {
        { "count including the zero byte", m.AsciiRaw(0x010E, std::string("Hello\0", 6), 6), "Hello" },
        { "a text without its zero byte keeps its last byte", m.AsciiRaw(0x010E, "Hello", 5), "Hello" },
        { "the same in the entry itself", m.AsciiRaw(0x010E, "Hey!", 4), "Hey!" },
        { "a zero byte in the middle ends the text", m.AsciiRaw(0x010E, std::string("ab\0cd\0", 6), 6),
            "ab" },
        { "trailing blanks go, leading blanks stay", m.Ascii(0x010E, "  lead and trail \t "),
            "  lead and trail" },
        { "a short text stands in the entry itself", m.Ascii(0x010E, "Hi!"), "Hi!" },
        { "count 0", m.AsciiRaw(0x010E, "", 0), "" },
        { "count 1", m.AsciiRaw(0x010E, std::string("\0", 1), 1), "" },
        { "count 1 without the zero byte", m.AsciiRaw(0x010E, "x", 1), "x" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        ExifLayout s;
        s.bigEndian = GetParam();
        // A Make entry follows the text under test. Reading "Maker" proves the odd count did not
        // derail the walk over later entries.
        s.ifd0 = { r.tag, m.Ascii(0x010F, "Maker") };
        const TExif x = Read(Assemble({ ExifSegment(s) }, Image()));
        EXPECT_EQ(x.ImageDescription, r.text);
        EXPECT_EQ(x.Make, "Maker");
    }
}

TEST_P(ExifByteOrder, ReadsValuesAsRealCamerasWriteThem)
{
    const TExif x = Read(Assemble({ ExifSegment(QuirkyCameraExif(GetParam())) }, Image()));
    EXPECT_EQ(x.Make, "EASTMAN KODAK COMPAN") << "no zero byte after the text";
    EXPECT_EQ(x.XResolution, 72u) << "720000/10000";
    EXPECT_EQ(x.YResolution, 72u);
    EXPECT_EQ(x.ExposureTime, "0.0025 seconds") << "2500/1000000";
    EXPECT_EQ(x.GpsLatitude, 45.5) << "signed rationals";
    EXPECT_DOUBLE_EQ(x.GpsLongitude, 9.255);
    EXPECT_EQ(
        x.GpsText, "\r\nVersion 2\r\nNorth latitude\r\nLatitude 45.5\r\nEast longitude\r\nLongitude 9.255");
}

// The quotient is rounded to the nearest integer. So 7195/100 = 71.95 gives 72, 7149/100 gives 71,
// and 1/3 gives 0. A zero denominator gives 0, and the largest 32-bit numerator over 1 comes
// through unchanged.
TEST(ExifReader, ResolutionIsTheRoundedQuotient)
{
    const TagMaker m(false);
    struct Row {
        uint32_t num, den, value;
    } rows[] = { { 72, 1, 72 }, { 720000, 10000, 72 }, { 3000000, 10000, 300 }, { 7195, 100, 72 },
        { 7149, 100, 71 }, { 1, 3, 0 }, { 4294967295u, 1, 4294967295u }, { 300, 0, 0 } };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        ExifLayout s;
        // XResolution (0x011A) and YResolution (0x011B) get the same rational, so both fields must
        // match the row.
        s.ifd0 = { m.Rationals(0x011A, { { r.num, r.den } }), m.Rationals(0x011B, { { r.num, r.den } }) };
        const TExif x = Read(Assemble({ ExifSegment(s) }, Image()));
        EXPECT_EQ(x.XResolution, r.value);
        EXPECT_EQ(x.YResolution, r.value);
    }
}

TEST(ExifReader, TextEntryPosIsTheLastTextEntryInDirectoryOrder)
{
    const TagMaker m(false);
    ExifLayout makeOnly;
    makeOnly.ifd0 = { m.Ascii(0x010F, "Maker"), m.Short(0x0112, 1) };
    // There is no APP0 here, so the first entry is at 2 + 10 + 8 + 2 = 22, and Make is the only
    // text entry.
    EXPECT_EQ(Read(Assemble({ ExifSegment(makeOnly) }, Image())).TextEntryPos, 2 + 10 + 8 + 2u);
    ExifLayout none;
    none.ifd0 = { m.Short(0x0112, 1) };
    const TExif x = Read(Assemble({ ExifSegment(none) }, Image()));
    // Without a text entry the position stays 0, while the Orientation value 1 is still decoded.
    EXPECT_EQ(x.TextEntryPos, 0u);
    EXPECT_EQ(x.OrientationText, "Normal");
}

TEST(ExifReader, EntryCountZeroMeansNoEntries)
{
    // IFD0 with count 0, followed by bytes that would decode as a Make entry.
    const Bytes payload = { 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, /* count */ 0, 0,
        /* next */ 0, 0, 0, 0, 0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0, 'M', 'a', 'k', 'e', 'r', 0 };
    const TExif x = Read(Assemble({ Segment(0xE1, payload) }, Image()));
    EXPECT_TRUE(x.Valid);
    EXPECT_EQ(x.Make, "");
    EXPECT_EQ(x.TextEntryPos, 0u);
    EXPECT_EQ(x.Ifd0Count, 0);
}

TEST(ExifReader, ValuesOutsideTheSegmentAreEmptyAndTheWalkGoesOn)
{
    Bytes f = Assemble({ ExifSegment(CameraExif(false, "", false)) }, Image());
    const size_t make = EntryPos(f, 2, 0x010F);
    const size_t xres = EntryPos(f, 2, 0x011A);
    ASSERT_NE(make, 0u);
    // Bytes 8 to 11 of an entry are its value offset. Setting them all to 0xFF puts Make's text
    // far outside the segment.
    f[make + 8] = f[make + 9] = f[make + 10] = f[make + 11] = 0xFF;
    // Byte 10 is the third byte of the little-endian offset, so XResolution's rational now lies at
    // least 0x7F0000 bytes in.
    f[xres + 10] = 0x7F; // offset far past the segment, still inside no file either
    const TExif x = Read(f);
    EXPECT_EQ(x.Make, "");
    EXPECT_EQ(x.XResolution, 0u);
    EXPECT_EQ(x.Model, "OT-1 Mark II");
    EXPECT_EQ(x.FNumber, "2.8");
    // A value outside the segment only empties that field. The other tags are still read, and the
    // outcome stays Complete.
    EXPECT_EQ(x.Result, Outcome::Complete);
}

TEST(ExifReader, CutOffDataEndsTheReadSafely)
{
    for (bool be : { false, true }) {
        const Bytes whole = Assemble({ Jfif(), ExifSegment(CameraExif(be, "Desc")) }, Image());
        const TExif full = Read(whole);
        // Every prefix shorter than the EXIF segment's end is read, from the empty file upwards,
        // in both byte orders.
        for (size_t cut = 0; cut < full.App1End; ++cut) {
            const Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
            const TExif x = Read(part);
            SCOPED_TRACE(cut);
            // Once 30 bytes are present (20 of SOI and JFIF, then marker, length and "Exif\0\0"),
            // the segment is known as EXIF.
            EXPECT_EQ(x.Valid, cut >= 20 + 10) << "the segment head names it EXIF";
            if (x.Valid) {
                EXPECT_EQ(x.Result, Outcome::Damaged);
                // The end comes from the segment's length field, not from the bytes actually
                // present.
                EXPECT_EQ(x.App1End, full.App1End) << "the length field is kept as written";
            }
        }
    }
}

TEST(ExifReader, NumberTexts)
{
    struct Row {
        uint32_t num, den;
        const char *decimal, *fraction, *shutter;
    } rows[] = {
        { 28, 10, "2.8", "14/5", "1/7 seconds" },
        { 4, 1, "4.0", "4/1", "1/16 seconds" },
        { 314, 100, "3.14", "157/50", "1/9 seconds" },
        { 1, 125, "0.01", "1/125", "1/1 seconds" },
        { 10, 1250, "0.01", "1/125", "1/1 seconds" },
        { 697, 100, "6.97", "697/100", "1/125 seconds" },
        { 0, 1, "0.0", "0/1", "1/1 seconds" },
        { 5, 1000000, "0.0", "0.000005", "1/1 seconds" },
        { 2500, 1000000, "0.0", "0.0025", "1/1 seconds" },
        { 30000000, 1000000, "30.0", "30", "1/1073741824 seconds" },
        { 0, 1000000, "0.0", "0", "1/1 seconds" },
        { 7, 0, "", "7/0", "" },
        { 65535, 1, "65535.0", "65535/1", "1 seconds" },
        { 4294967295u, 1, "4294967295.0", "4294967295/1", "1 seconds" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        EXPECT_EQ(ExifDecimalText(r.num, r.den), r.decimal);
        EXPECT_EQ(ExifFractionText(r.num, r.den), r.fraction);
        EXPECT_EQ(ExifShutterSpeedText(r.num, r.den), r.shutter);
    }
}

TEST(ExifReader, GpsSouthWestAndCoordinateRounding)
{
    const TagMaker m(true);
    ExifLayout s;
    s.bigEndian = true;
    s.ifd0 = { m.Ascii(0x010F, "Maker") };
    s.gps = { m.Ascii(1, "S"), m.Rationals(2, { { 33, 1 }, { 51, 1 }, { 3561, 100 } }), m.Ascii(3, "W"),
        m.Rationals(4, { { 70, 1 }, { 40, 1 }, { 0, 0 } }), m.Ascii(12, "K"), m.Ascii(16, "M") };
    const TExif x = Read(Assemble({ ExifSegment(s) }, Image()));
    EXPECT_EQ(x.GpsLatitudeRef, "S");
    EXPECT_EQ(x.GpsLongitudeRef, "W");
    // 33 + 51/60 + 35.61/3600 = 33.85989166…, which rounds to seven decimals.
    EXPECT_EQ(x.GpsLatitude, 33.8598917);
    // One zero denominator among the three rationals voids the whole longitude.
    EXPECT_EQ(x.GpsLongitude, 0) << "a zero denominator gives no coordinate";
    EXPECT_EQ(x.GpsText,
        "\r\nSouth latitude\r\nLatitude 33.8598917\r\nWest longitude\r\nLongitude "
        "\r\nKilometers per hour\r\nagnetic direction");
}

TEST(ExifReader, ReadsFilesLikeBytes)
{
    const std::string dir = TempDir();
    // EXIF segments behind a large APP2 (past the first read) and behind 1.2 MB of extended XMP.
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        { "far.jpg",
            Assemble(
                { Jfif(), Segment(0xE2, Bytes(65000, 0x55)), Xmp(), ExifSegment(CameraExif(true, "Far")) },
                Image()) },
        { "farther.jpg",
            Assemble({ Jfif(), XmpWithExtension(1200000), ExifSegment(CameraExif(true, "Far")) }, Image()) },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = WriteFile(dir + "/" + f.name, f.file);
        TExif fromFile;
        fromFile.ReadExif(path);
        const TExif fromBytes = Read(f.file);
        EXPECT_EQ(fromFile.Result, Outcome::Complete);
        // Both files put the EXIF segment's end beyond 65536 bytes, so reading from a path must go
        // past the first block it reads.
        EXPECT_GT(fromFile.App1End, 65536u);
        EXPECT_EQ(fromFile.ImageDescription, "Far");
        // operator== compares the whole record, so the two overloads must agree on every field.
        EXPECT_TRUE(fromFile == fromBytes);
    }
    // Damaged files read from a path as from bytes.
    Bytes cut = files[1].file;
    // The copy keeps only the first 100 bytes of the EXIF segment, which damages it.
    cut.resize(Read(cut).App1Start + 100);
    Bytes chain = files[1].file;
    // Bytes 22 and 23 are the big-endian length of the segment after the 20-byte JFIF head. Adding
    // the 2 marker bytes lands on the first extension segment.
    const size_t firstExtension = 20 + 2 + size_t(chain[22] << 8 | chain[23]);
    chain[firstExtension + 2] ^= 0x40; // its length field: the walk lands in the middle of data
    // The damaged, truncated, foreign and empty files must give the same record by path as from
    // bytes, outcome included.
    for (const Bytes& file : { cut, chain, Bytes { 0xFF, 0xD8, 0xFF }, Bytes { 'G', 'I', 'F' }, Bytes {} }) {
        TExif fromFile;
        fromFile.ReadExif(WriteFile(dir + "/damaged.jpg", file));
        EXPECT_TRUE(fromFile == Read(file)) << int(fromFile.Result);
    }
    std::filesystem::remove_all(dir);
}

TEST(ExifReader, AFailedReadEmptiesTheRecordAndSaysWhy)
{
    // The import reads a folder with one record: nothing of the photo before may stay.
    const std::string dir = TempDir();
    const Bytes photo
        = Assemble({ Jfif(), ExifSegment(CameraExif(false, "<ormelin>|1-2-3-4|a|b|</ormelin>")) }, Image());
    const std::string tagged = WriteFile(dir + "/tagged.jpg", photo);
    const std::string fifo = dir + "/fifo.jpg";
    // Opening a FIFO with no writer would normally block. The row expects the reader to refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = WriteFile(dir + "/locked.jpg", photo);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    struct Row {
        const char* rule;
        std::string path;
        Outcome result;
        int error;
        const char* reason;
    } rows[] = {
        { "a missing file", dir + "/missing.jpg", Outcome::NoFile, ENOENT, "No such file or directory" },
        { "a path through a file", tagged + "/x.jpg", Outcome::NoFile, ENOTDIR, "Not a directory" },
        { "a folder", dir, Outcome::Unreadable, 0, "not a regular file" },
        { "a FIFO with no writer: no wait", fifo, Outcome::Unreadable, 0, "not a regular file" },
        { "a file without read permission", locked, Outcome::Unreadable, EACCES, "Permission denied" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        if (r.error == EACCES && ::geteuid() == 0)
            continue; // root reads it anyway
        // Reading the tagged photo first fills the record. The failed read that follows must leave
        // nothing of it, only the result, the error number and its text.
        TExif x;
        x.ReadExif(tagged);
        ASSERT_TRUE(x.Valid);
        ASSERT_NE(x.ImageDescription, "");
        x.ReadExif(r.path);
        // A default-constructed record, with just the three failure fields set, is what every
        // failed read must equal.
        TExif empty;
        empty.Result = r.result;
        empty.Error = r.error;
        empty.Reason = r.reason;
        EXPECT_TRUE(x == empty) << "Valid " << x.Valid << ", description \"" << x.ImageDescription
                                << "\", result " << int(x.Result) << ", error " << x.Error << ", reason "
                                << x.Reason;
    }
    std::filesystem::remove_all(dir);
}

TEST(ExifReader, ReadsOnlyTheHeadOfTheFileForTheWriter)
{
    // The bytes up to the EXIF segment's end, or up to the start of scan: the tag writer then
    // makes of them what it makes of the whole file.
    const std::string dir = TempDir();
    const Bytes image = EncodeImage(200, 150, 90, 4);
    const Bytes bigXmp = XmpWithExtension(1200000);
    const struct {
        const char* name;
        Bytes file;
        size_t headSize;
    } files[] = {
        { "far_exif.jpg", Assemble({ Jfif(), bigXmp, ExifSegment(CameraExif(false)) }, image),
            20 + bigXmp.size() + ExifSegment(CameraExif(false)).size() },
        { "jfif_only.jpg", Assemble({ Jfif() }, image), 0 },
        { "big_xmp_no_exif.jpg", Assemble({ Jfif(), bigXmp }, image), 0 },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = WriteFile(dir + "/" + f.name, f.file);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The head starts out holding junk, so the check below proves ReadJpegHead replaces the
        // buffer rather than appending to it.
        Bytes head = { 1, 2, 3 };
        EXPECT_TRUE(ReadJpegHead(fd, head));
        ::close(fd);
        // A size of 0 in a row means no EXIF segment exists. The head then need only stop before
        // the scan.
        if (f.headSize != 0) {
            EXPECT_EQ(head.size(), f.headSize);
        } else {
            EXPECT_LT(head.size(), f.file.size()) << "the scan is not read";
        }
        ASSERT_LE(head.size(), f.file.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), f.file.begin()));
        const std::string block = "<ormelin>|1-2-3-4|a|b|</ormelin>";
        const auto fromHead = InsertTagBlock(head, block);
        const auto fromFile = InsertTagBlock(f.file, block);
        ASSERT_TRUE(fromHead && fromFile);
        Bytes whole = *fromHead;
        // Tagging the head and appending the rest of the file must give exactly what tagging the
        // whole file gives.
        whole.insert(whole.end(), f.file.begin() + ptrdiff_t(head.size()), f.file.end());
        EXPECT_EQ(whole, *fromFile);
    }
    std::filesystem::remove_all(dir);
}
