// SPDX-License-Identifier: GPL-3.0-or-later
// The share copy: a new file or nothing, made of the picture, the camera's and the exposure's
// EXIF tags, the colour profile and the thumbnail, and of nothing that says where the photo was
// taken or what our notes say. (exif_tools_test reads the same copies with exiftool and exiv2.)
#include "exif/ShareCopy.h"
#include "ExifTestUtil.h"
#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "exif/Xmp.h"
#include "tests/fixtures/JpegFixture.h"
#include "tests/fixtures/PlacedPhotos.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace fixture;
namespace fs = std::filesystem;

namespace {

class ShareCopy : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("share_copy_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Put(const std::string& name, const Bytes& bytes)
    {
        return WriteFile((dir_ / name).string(), bytes);
    }
    size_t FilesInDir() const
    {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

bool Contains(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Where the first scan starts: past the marker segments in front of it.
size_t ScanStart(const Bytes& jpeg)
{
    const std::vector<JpegSegment> s = ListJpegSegments(jpeg);
    return s.empty() ? 2 : s.back().End;
}

// The segments in front of the first scan that code the picture (tables, frame, restart
// interval), one after the other.
Bytes CodingSegments(const Bytes& jpeg)
{
    Bytes out;
    for (const JpegSegment& s : ListJpegSegments(jpeg)) {
        const uint8_t m = s.Marker;
        if ((m >= 0xC0 && m <= 0xCF) || m == 0xDB || m == 0xDD)
            out.insert(out.end(), jpeg.begin() + ptrdiff_t(s.Start), jpeg.begin() + ptrdiff_t(s.End));
    }
    return out;
}

} // namespace

// A name already taken, a source that is not a JPEG, is missing, damaged or cut off: every file
// stays as it was, none is added, and the reason says what is wrong.
TEST_F(ShareCopy, NeverReplacesAndRefusesWhatItCannotRead)
{
    const Bytes camera = Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, Image());
    const std::string photo = Put("photo.jpg", camera);
    const std::string taken = Put("taken.jpg", Bytes { 1, 2, 3 });
    Bytes cutScan = camera;
    cutScan.resize(cutScan.size() - 40);
    Bytes badLength = camera;
    const size_t dqt = ScanStart(camera) - CodingSegments(camera).size();
    badLength[dqt + 2] = 0xFF; // the first table's length runs past the data
    Bytes otherCoding = camera; // the frame turned into one of a coding the copy does not know
    for (const JpegSegment& s : ListJpegSegments(camera))
        if (s.Marker == 0xC0)
            otherCoding[s.Start + 1] = 0xF7;
    Bytes cutExif = camera;
    cutExif.resize(Read(camera).App1End - 30);
    struct Case {
        std::string source, target;
        ShareOutcome outcome;
        std::string reason;
    };
    for (const Case& c : std::vector<Case> {
             { photo, taken, ShareOutcome::Exists, "a file of that name already exists" },
             { Put("notes.jpg", { 'h', 'i' }), (dir_ / "out1.jpg").string(), ShareOutcome::NotShareable,
                 "not a JPEG" },
             { (dir_ / "missing.jpg").string(), (dir_ / "out2.jpg").string(), ShareOutcome::Failed,
                 "No such file or directory" },
             { photo, (dir_ / "no_folder" / "out3.jpg").string(), ShareOutcome::Failed,
                 "No such file or directory" },
             { Put("cut_scan.jpg", cutScan), (dir_ / "out4.jpg").string(), ShareOutcome::NotShareable,
                 "the picture is cut off" },
             { Put("bad_length.jpg", badLength), (dir_ / "out5.jpg").string(), ShareOutcome::NotShareable,
                 "damaged JPEG data at byte " + std::to_string(dqt) },
             { Put("other_coding.jpg", otherCoding), (dir_ / "out7.jpg").string(), ShareOutcome::NotShareable,
                 "a picture coding that cannot be copied (scan at byte " + std::to_string(ScanStart(camera))
                     + ")" },
             { Put("cut_exif.jpg", cutExif), (dir_ / "out6.jpg").string(), ShareOutcome::NotShareable,
                 "damaged EXIF data" },
         }) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        const size_t files = FilesInDir();
        const ShareCopyResult r = WriteShareCopy(c.source, c.target);
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.Reason, c.reason);
        EXPECT_EQ(FilesInDir(), files);
    }
    EXPECT_EQ(ReadFile(taken), (Bytes { 1, 2, 3 }));
    EXPECT_EQ(ReadFile(photo), camera);

    const std::string out = (dir_ / "out.jpg").string();
    ASSERT_TRUE(WriteShareCopy(photo, out));
    EXPECT_EQ(ReadFile(photo), camera);
    const TExif before = Read(camera), after = Read(ReadFile(out));
    EXPECT_NE(before.GpsIfdOffset, 0u);
    EXPECT_EQ(after.GpsIfdOffset, 0u);
    EXPECT_EQ(after.GpsText, "");
    EXPECT_EQ(after.Make, before.Make);
    EXPECT_EQ(after.DateTimeOriginal, before.DateTimeOriginal);
    EXPECT_EQ(after.Result, TExif::Outcome::Complete);
}

// Every photo that hides the place or our notes somewhere of its own: the copy holds none of
// their texts anywhere, no XMP, IPTC, comment or unknown segment and nothing after the picture's
// end; it keeps the picture (its coding segments and every scan byte for byte, the same pixels),
// the camera's and the exposure's EXIF tags, the colour profile and the thumbnail; and it is its
// own share copy.
TEST_F(ShareCopy, KeepsThePictureAndTheCameraAndNothingOfThePlace)
{
    for (const PlacedPhoto& p : PlacedPhotos()) {
        SCOPED_TRACE(p.name + ": " + p.rule);
        const Bytes& original = p.bytes;
        const std::optional<Bytes> copy = MakeShareCopy(original);
        ASSERT_TRUE(copy);

        for (const std::string& text : PlaceTexts())
            EXPECT_FALSE(Contains(*copy, text)) << text;
        EXPECT_FALSE(Contains(*copy, "GPS"));

        for (const JpegSegment& s : ListJpegSegments(*copy)) {
            const uint8_t m = s.Marker;
            const std::string sig(copy->begin() + ptrdiff_t(s.Start + 4),
                copy->begin() + ptrdiff_t(std::min(s.End, s.Start + 16)));
            const bool known = (m == 0xE0 && sig.starts_with(std::string("JFIF\0", 5)))
                || (m == 0xE1 && s.IsExif) || (m == 0xE2 && sig.starts_with("ICC_PROFILE"))
                || (m == 0xEE && sig.starts_with("Adobe")) || (m >= 0xC0 && m <= 0xCF) || m == 0xDB
                || m == 0xDD;
            EXPECT_TRUE(known) << "segment FF " << std::hex << int(m) << " at " << std::dec << s.Start;
        }

        // The picture: the scans are a run of the original's bytes that ends with the image.
        const size_t from = ScanStart(original), copyFrom = ScanStart(*copy);
        const size_t length = copy->size() - copyFrom;
        ASSERT_LE(length, original.size() - from);
        EXPECT_TRUE(
            std::equal(copy->begin() + ptrdiff_t(copyFrom), copy->end(), original.begin() + ptrdiff_t(from)));
        EXPECT_EQ(length == original.size() - from, p.name != "second_picture.jpg");
        EXPECT_EQ(Bytes(copy->end() - 2, copy->end()), (Bytes { 0xFF, 0xD9 }));
        EXPECT_EQ(CodingSegments(*copy), CodingSegments(original));
        const Pixels pixels = DecodeImage(*copy);
        EXPECT_FALSE(pixels.samples.empty());
        EXPECT_TRUE(pixels == DecodeImage(original)) << "the picture looks different";

        // The camera and the exposure, in the photo's byte order; not the place, not our notes.
        const TExif before = Read(original), after = Read(*copy);
        EXPECT_EQ(after.Result, TExif::Outcome::Complete);
        EXPECT_EQ(after.BigEndian, before.BigEndian);
        EXPECT_EQ(after.Make, before.Make);
        EXPECT_EQ(after.Model, before.Model);
        EXPECT_EQ(after.Orientation, before.Orientation);
        EXPECT_EQ(after.DateTimeOriginal, before.DateTimeOriginal);
        EXPECT_EQ(after.ExposureTime, before.ExposureTime);
        EXPECT_EQ(after.FNumber, before.FNumber);
        EXPECT_EQ(after.ISOSpeedRatings, before.ISOSpeedRatings);
        EXPECT_FALSE(after.ExposureTime.empty());
        EXPECT_EQ(after.GpsIfdOffset, 0u);
        EXPECT_EQ(after.ImageDescription, "");
        EXPECT_EQ(after.UserComment, "");

        const std::optional<Bytes> again = MakeShareCopy(*copy);
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *copy) << "the copy's copy differs";
    }
}

// The ICC profile comes whole and in order, whatever order its chunks were stored in; a profile
// with a chunk missing is left out, as a reader would ignore it. The JFIF and EXIF thumbnails
// come along; a thumbnail's own metadata does not.
TEST_F(ShareCopy, KeepsTheColourProfileAndTheThumbnails)
{
    const Bytes icc = IccProfile("Test display");
    const auto chunk = [&](uint8_t seq, uint8_t count, size_t from, size_t to) {
        Bytes p = { 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, count };
        p.insert(p.end(), icc.begin() + ptrdiff_t(from), icc.begin() + ptrdiff_t(to));
        return Segment(0xE2, p);
    };
    const size_t half = icc.size() / 2;
    const auto profileOf = [](const Bytes& jpeg) {
        Bytes out;
        for (const JpegSegment& s : ListJpegSegments(jpeg))
            if (s.Marker == 0xE2)
                out.insert(
                    out.end(), jpeg.begin() + ptrdiff_t(s.Start + 18), jpeg.begin() + ptrdiff_t(s.End));
        return out;
    };
    const Bytes reversed = Assemble({ chunk(2, 2, half, icc.size()), chunk(1, 2, 0, half) }, Image());
    EXPECT_EQ(profileOf(MakeShareCopy(reversed).value()), icc);
    const Bytes partial = Assemble({ chunk(1, 3, 0, half), chunk(2, 3, half, icc.size()) }, Image());
    EXPECT_EQ(profileOf(MakeShareCopy(partial).value()), Bytes {});

    // A thumbnail that carries an EXIF segment of its own, with GPS, and a comment.
    ExifLayout layout = CameraExif(true);
    const Bytes thumbnail = EncodeImage(32, 24, 70, 7);
    layout.thumbnail = Assemble(
        { ExifSegment(CameraExif(false)), Segment(0xFE, { 'O', 'l', 'd', ' ', 'H', 'a', 'r' }) }, thumbnail);
    const Bytes photo = Assemble({ Jfif(2, 2), ExifSegment(layout) }, Image());
    const Bytes copy = MakeShareCopy(photo).value();
    const Bytes jfif = Jfif(2, 2);
    EXPECT_TRUE(std::equal(jfif.begin(), jfif.end(), copy.begin() + 2))
        << "the JFIF segment and its thumbnail";
    EXPECT_TRUE(std::search(copy.begin(), copy.end(), thumbnail.begin(), thumbnail.end()) != copy.end())
        << "the EXIF thumbnail's picture";
    EXPECT_FALSE(Contains(copy, "Old Har"));
    EXPECT_FALSE(Contains(copy, "GPS"));
    EXPECT_FALSE(Contains(copy, "WGS-84"));
}

// Tags that share one value in the photo get a value each in the copy; when the EXIF data would
// then pass a segment's size, the thumbnail is what gives way.
TEST_F(ShareCopy, LeavesOutTheThumbnailRatherThanOverflowTheSegment)
{
    ExifLayout layout = CameraExif(false);
    layout.ifd0.clear();
    const std::string make(32400, 'M');
    layout.ifd0.push_back(TagMaker(false).Ascii(0x010F, make));
    layout.ifd0.push_back(TagMaker(false).Ascii(0x0110, "model")); // pointed at Make's value below
    Bytes segment = ExifSegment(layout);
    // IFD0 at 8: Make is the first entry, Model the second; give Model Make's count and offset.
    std::copy(segment.begin() + 10 + 8 + 2 + 4, segment.begin() + 10 + 8 + 2 + 12,
        segment.begin() + 10 + 8 + 2 + 12 + 4);
    const Bytes photo = Assemble({ segment }, Image());
    const TExif before = Read(photo);
    ASSERT_EQ(before.Model, make);
    const Bytes copy = MakeShareCopy(photo).value();
    const TExif after = Read(copy);
    EXPECT_EQ(after.Make, make);
    EXPECT_EQ(after.Model, make);
    EXPECT_EQ(after.ExposureTime, before.ExposureTime);
    EXPECT_LE(after.App1End - after.App1Start, 2u + 0xFFFF);
    const Bytes thumbnail = layout.thumbnail;
    EXPECT_TRUE(std::search(copy.begin(), copy.end(), thumbnail.begin(), thumbnail.end()) == copy.end());
}

// Bytes between segments that are no marker are skipped, as decoders skip them, and left out.
TEST_F(ShareCopy, LeavesOutBytesBetweenSegments)
{
    const Bytes exif = ExifSegment(CameraExif(false));
    const std::string junk = "GPS 45.12345 Placetown";
    Bytes photo = Assemble({ Jfif(), exif, Bytes(junk.begin(), junk.end()) }, Image());
    const Bytes copy = MakeShareCopy(photo).value();
    EXPECT_FALSE(Contains(copy, junk));
    EXPECT_TRUE(DecodeImage(copy) == DecodeImage(Assemble({ Jfif(), exif }, Image())));
    EXPECT_EQ(CodingSegments(copy), CodingSegments(Assemble({}, Image())));
}
