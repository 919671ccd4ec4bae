// SPDX-License-Identifier: GPL-3.0-or-later
// Cross-checks with two independent readers of EXIF data, Debian's exiftool and exiv2: after
// tagging, both read our block as the ImageDescription, find nothing wrong with the file, and
// read every other tag as before; and our reader decodes the fixtures as exiftool does.
#include "ExifTestUtil.h"
#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "exif/ShareCopy.h"
#include "exif/Xmp.h"
#include "tests/fixtures/JpegFixture.h"
#include "tests/fixtures/PlacedPhotos.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixture;
namespace fs = std::filesystem;

namespace {

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

Output RunCommand(const std::string& command, const fs::path& errFile)
{
    Output o;
    FILE* p = ::popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
    if (!p)
        return o;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        o.out.append(buf, n);
    const int st = ::pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const Bytes err = ReadFile(errFile.string());
    o.err.assign(err.begin(), err.end());
    return o;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What the two tools read from one file.
struct ToolView {
    std::multiset<std::string> exiftool; // "-Group:Tag=value", file-system tags left out
    std::map<std::string, std::string> tags; // the same, first value per "Group:Tag"
    std::vector<std::string> problems; // exiftool warnings and errors
    std::set<std::string> validation; // exiftool -validate warnings
    std::multiset<std::string> exiv2; // exiv2 -pa lines
    int exiv2Status = -1;
    std::string exiv2Errors;
    std::string thumbnail;
};

class Tools : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("exif_tools_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    ToolView View(const std::string& path)
    {
        const fs::path err = dir_ / "stderr.txt";
        ToolView v;
        const Output e = RunCommand("exiftool -a -G1 -n -args -charset exif=cp1252 '" + path + "'", err);
        EXPECT_EQ(e.status, 0) << e.err;
        for (const std::string& line : Lines(e.out)) {
            if (line.rfind("-System:", 0) == 0 || line.rfind("-ExifTool:ExifToolVersion", 0) == 0)
                continue;
            if (line.rfind("-ExifTool:Warning", 0) == 0 || line.rfind("-ExifTool:Error", 0) == 0) {
                v.problems.push_back(line);
                continue;
            }
            v.exiftool.insert(line);
            const size_t eq = line.find('=');
            v.tags.emplace(line.substr(1, eq - 1), line.substr(eq + 1));
        }
        const Output val = RunCommand("exiftool -validate -warning -a -args '" + path + "'", err);
        for (const std::string& line : Lines(val.out))
            v.validation.insert(line);
        const Output x = RunCommand("exiv2 -pa '" + path + "'", err);
        v.exiv2Status = x.status;
        v.exiv2Errors = x.err;
        for (const std::string& line : Lines(x.out))
            v.exiv2.insert(line);
        v.thumbnail = RunCommand("exiftool -b -ThumbnailImage '" + path + "'", err).out;
        return v;
    }

    fs::path dir_;
};

bool IsDescription(const std::string& line)
{
    return line.rfind("-IFD0:ImageDescription=", 0) == 0
        || line.rfind("Exif.Image.ImageDescription ", 0) == 0;
}

// Our XMP properties and the photo note in dc:description, as exiftool -args and exiv2 -pa list them.
bool IsOurXmp(const std::string& line)
{
    for (const char* start :
        { "-XMP-ormelin:", "-XMP-dc:Description=", "Xmp.ormelin.", "Xmp.dc.description " })
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// `line` with every run of spaces made one space.
std::string Squeezed(std::string line)
{
    line.erase(std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        line.end());
    return line;
}

// Where the thumbnail lies in the file: moves with the segments in front of the EXIF data.
bool IsFileOffset(const std::string& line)
{
    return line.rfind("-IFD1:ThumbnailOffset=", 0) == 0;
}

// The bytes from the start of scan on.
Bytes ScanData(const Bytes& jpeg)
{
    const std::vector<JpegSegment> segments = ListJpegSegments(jpeg);
    const size_t from = segments.empty() ? 2 : segments.back().End;
    return Bytes(jpeg.begin() + ptrdiff_t(from), jpeg.end());
}

// Lines of `before` missing from `after`, and lines new in `after`, apart from the description
// and the lines `mayAppear` names.
void ExpectSameApartFromDescription(const std::multiset<std::string>& before,
    const std::multiset<std::string>& after, const std::set<std::string>& mayAppear)
{
    const auto ours
        = [](const std::string& line) { return IsDescription(line) || IsOurXmp(line) || IsFileOffset(line); };
    for (const std::string& line : before) {
        if (!ours(line)) {
            EXPECT_TRUE(after.count(line)) << "lost or changed: " << line;
        }
    }
    for (const std::string& line : after) {
        if (!ours(line) && !before.count(line)) {
            EXPECT_TRUE(mayAppear.count(line)) << "new: " << line;
        }
    }
}

} // namespace

TEST_F(Tools, BothToolsReadOurBlockAndEverythingElseAsBefore)
{
    std::vector<NamedFixture> files = NamedFixtures();
    // The camera's EXIF segment behind 1.2 MB of extended XMP: it is the one tagged, so both tools
    // still see the camera's tags.
    files.push_back({ "far_exif.jpg",
        Assemble({ Jfif(), XmpWithExtension(1200000), ExifSegment(CameraExif(false)) },
            EncodeImage(48, 32, 80, 3)),
        true });
    for (const NamedFixture& f : files) {
        if (!f.taggable)
            continue;
        SCOPED_TRACE(f.name);
        const std::string path = WriteFile((dir_ / f.name).string(), f.bytes);
        const ToolView before = View(path);
        EXPECT_TRUE(before.problems.empty()) << "fixture: " << before.problems.front();
        EXPECT_EQ(before.exiv2Errors, "") << "fixture";

        // Tag, then tag again: the second block replaces the first.
        for (const auto& [cellNote, photoNote] : { std::pair { "Caff\xC3\xA8 al bar", "prima foto" },
                 std::pair { "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 \xF0\x9F\x98\x80",
                     "\xD9\x85\xD9\x82\xD9\x87\xD9\x89 \xE5\x92\x96\xE5\x95\xA1 "
                     "\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5" },
                 std::pair { "Main square", "" } }) {
            ASSERT_TRUE(WriteTagBlock(cellNote, photoNote, "222-1-1234-5678", path, path));
            const std::string block = MakeTagBlock(cellNote, photoNote, "222-1-1234-5678");
            const ToolView after = View(path);
            EXPECT_EQ(after.tags.count("IFD0:ImageDescription") ? after.tags.at("IFD0:ImageDescription") : "",
                Cp1252ToUtf8(block));
            const auto exiv2Description = std::find_if(after.exiv2.begin(), after.exiv2.end(), IsDescription);
            ASSERT_NE(exiv2Description, after.exiv2.end());
            EXPECT_TRUE(exiv2Description->ends_with("  " + block)) << *exiv2Description;
            // Both read the XMP packet's cell and notes, in UTF-8.
            const auto tag = [&](const std::string& name) {
                return after.tags.count(name) ? after.tags.at(name) : std::string("(none)");
            };
            EXPECT_EQ(tag("XMP-ormelin:Cell"), "222-1-1234-5678");
            EXPECT_EQ(tag("XMP-ormelin:CellNote"), cellNote);
            EXPECT_EQ(tag("XMP-dc:Description"), *photoNote ? photoNote : "(none)");
            for (const std::string& line :
                { std::string("Xmp.ormelin.Cell  XmpText 15  222-1-1234-5678"),
                    "Xmp.ormelin.CellNote  XmpText " + std::to_string(std::string(cellNote).size()) + "  "
                        + cellNote,
                    *photoNote ? std::string("Xmp.dc.description  LangAlt 1  lang=\"x-default\" ") + photoNote
                               : std::string() }) {
                if (line.empty())
                    continue;
                EXPECT_TRUE(std::any_of(after.exiv2.begin(), after.exiv2.end(),
                    [&](const std::string& l) { return Squeezed(l) == Squeezed(line); }))
                    << "exiv2 lacks " << line;
            }
            EXPECT_TRUE(after.problems.empty()) << after.problems.front();
            EXPECT_EQ(after.exiv2Status, 0);
            EXPECT_EQ(after.exiv2Errors, "");
            // The strict check adds no complaint; a photo it found nothing wrong with stays so, also
            // with a fresh EXIF segment, which holds the IFD0 tags every EXIF JPEG must have.
            for (const std::string& warning : after.validation) {
                EXPECT_TRUE(before.validation.count(warning) || warning.rfind("-Validate", 0) == 0)
                    << "new validation warning: " << warning;
            }
            if (before.validation == std::set<std::string> { "-Validate=OK" }) {
                EXPECT_EQ(after.validation, before.validation);
            }
            const bool fresh = !before.tags.count("File:ExifByteOrder");
            ExpectSameApartFromDescription(before.exiftool, after.exiftool,
                fresh ? std::set<std::string> { "-File:ExifByteOrder=II", "-IFD0:XResolution=72",
                    "-IFD0:YResolution=72", "-IFD0:ResolutionUnit=2", "-IFD0:YCbCrPositioning=1" }
                      : std::set<std::string> {});
            ExpectSameApartFromDescription(before.exiv2, after.exiv2,
                fresh ? std::set<
                    std::string> { "Exif.Image.XResolution                       Rational    1  72",
                    "Exif.Image.YResolution                       Rational    1  72",
                    "Exif.Image.ResolutionUnit                    Short       1  inch",
                    "Exif.Image.YCbCrPositioning                  Short       1  Centered" }
                      : std::set<std::string> {});
            EXPECT_EQ(after.thumbnail, before.thumbnail);
            TExif x;
            x.ReadExif(path);
            EXPECT_EQ(x.ImageDescription, block);
        }
    }
}

TEST_F(Tools, ReaderAgreesWithExiftool)
{
    using Get = std::function<std::string(const TExif&)>;
    const auto num = [](auto v) { return std::to_string(v); };
    // Our fraction and shutter texts as the number of seconds exiftool gives.
    const auto seconds = [](const std::string& text) -> std::string {
        unsigned long n = 0, d = 0;
        if (std::sscanf(text.c_str(), "%lu/%lu", &n, &d) != 2 || d == 0)
            return text;
        return std::to_string(double(n) / double(d));
    };
    enum Kind { Text, Number, Near };
    struct Row {
        const char* tag;
        Kind kind;
        Get ours;
    } rows[] = {
        { "IFD0:ImageDescription", Text, [](const TExif& x) { return Cp1252ToUtf8(x.ImageDescription); } },
        { "IFD0:Make", Text, [](const TExif& x) { return x.Make; } },
        { "IFD0:Model", Text, [](const TExif& x) { return x.Model; } },
        { "IFD0:Orientation", Number, [&](const TExif& x) { return num(x.Orientation); } },
        { "IFD0:XResolution", Number, [&](const TExif& x) { return num(x.XResolution); } },
        { "IFD0:YResolution", Number, [&](const TExif& x) { return num(x.YResolution); } },
        { "IFD0:Software", Text, [](const TExif& x) { return x.Software; } },
        { "IFD0:ModifyDate", Text, [](const TExif& x) { return x.DateTime; } },
        { "IFD0:Artist", Text, [](const TExif& x) { return x.Artist; } },
        { "IFD0:Copyright", Text, [](const TExif& x) { return x.Copyright; } },
        { "ExifIFD:ExposureTime", Number, [&](const TExif& x) { return seconds(x.ExposureTime); } },
        { "ExifIFD:FNumber", Number, [](const TExif& x) { return x.FNumber; } },
        { "ExifIFD:ExposureProgram", Number, [&](const TExif& x) { return num(x.ExposureProgram); } },
        { "ExifIFD:ISO", Number, [&](const TExif& x) { return num(x.ISOSpeedRatings); } },
        { "ExifIFD:DateTimeOriginal", Text, [](const TExif& x) { return x.DateTimeOriginal; } },
        { "ExifIFD:CreateDate", Text, [](const TExif& x) { return x.DateTimeDigitized; } },
        { "ExifIFD:CompressedBitsPerPixel", Number, [](const TExif& x) { return x.CompressedBitsPerPixel; } },
        { "ExifIFD:ShutterSpeedValue", Near, [&](const TExif& x) { return seconds(x.ShutterSpeed); } },
        { "ExifIFD:MeteringMode", Number, [&](const TExif& x) { return num(x.MeteringMode); } },
        { "ExifIFD:LightSource", Number, [&](const TExif& x) { return num(x.LightSource); } },
        { "ExifIFD:Flash", Number, [&](const TExif& x) { return num(x.Flash); } },
        { "ExifIFD:UserComment", Text, [](const TExif& x) { return x.UserComment; } },
        { "ExifIFD:ExifImageWidth", Number, [&](const TExif& x) { return num(x.PixelXDimension); } },
        { "ExifIFD:ExifImageHeight", Number, [&](const TExif& x) { return num(x.PixelYDimension); } },
        { "GPS:GPSLatitudeRef", Text, [](const TExif& x) { return x.GpsLatitudeRef; } },
        { "GPS:GPSLatitude", Number, [&](const TExif& x) { return num(x.GpsLatitude); } },
        { "GPS:GPSLongitudeRef", Text, [](const TExif& x) { return x.GpsLongitudeRef; } },
        { "GPS:GPSLongitude", Number, [&](const TExif& x) { return num(x.GpsLongitude); } },
    };
    for (const NamedFixture& f : NamedFixtures()) {
        if (!f.taggable)
            continue;
        SCOPED_TRACE(f.name);
        const std::string path = WriteFile((dir_ / f.name).string(), f.bytes);
        const ToolView v = View(path);
        TExif x;
        x.ReadExif(path);
        EXPECT_EQ(x.Valid, v.tags.count("File:ExifByteOrder") == 1);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.tag);
            const auto it = v.tags.find(r.tag);
            const std::string ours = r.ours(x);
            if (it == v.tags.end()) {
                EXPECT_TRUE(ours.empty() || (r.kind != Text && std::stod(ours) == 0)) << ours;
            } else if (r.kind == Text) {
                EXPECT_EQ(ours, it->second);
            } else {
                const double a = std::stod(ours), b = std::stod(it->second);
                EXPECT_NEAR(a, b, r.kind == Near ? 0.01 * std::fabs(b) : 1e-9)
                    << ours << " vs " << it->second;
            }
        }
    }
}

namespace {

// A line of exiftool's or exiv2's listing that names a place, or holds a text of our tag or one
// the place photos hide.
bool SaysThePlace(const std::string& line)
{
    std::string lower = line;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : { "gps", "latitude", "longitude", "altitude", "location", "city", "country",
             "province", "state", "dwc" })
        if (lower.find(word) != std::string::npos)
            return true;
    for (const std::string& text : PlaceTexts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// What the share copy keeps, as exiftool groups it: the EXIF directories but GPS, SubIFDs and
// IFD2, the colour profile, the JFIF and Adobe segments, what exiftool says of the file and the
// picture and works out from these.
bool IsKept(const std::string& line)
{
    for (const char* group : { "-IFD0:", "-ExifIFD:", "-InteropIFD:", "-IFD1:", "-ICC_Profile:",
             "-ICC-header:", "-JFIF:", "-Adobe:", "-File:", "-Composite:" })
        if (line.rfind(group, 0) == 0)
            return !SaysThePlace(line);
    return false;
}

// Tags of the kept groups that the copy leaves out all the same: texts another tool may have
// copied our notes into, what exiftool reads from segments the copy has not.
bool IsLeftOut(const std::string& line)
{
    for (const char* tag :
        { "-IFD0:ImageDescription=", "-ExifIFD:UserComment=", "-File:Comment=", "-File:CurrentIPTCDigest=" })
        if (line.rfind(tag, 0) == 0)
            return true;
    return false;
}

} // namespace

// The share copy of every fixture (tagged first where it can be) and of every place photo, read
// by exiftool (embedded pictures too) and by exiv2: where the original told them the place or our
// notes, the copy tells them nothing of either; they read the camera's and the exposure's tags,
// the colour profile and the thumbnail as in the original, nothing new, and no new complaint.
TEST_F(Tools, TheShareCopyShowsNothingOfThePlaceAndKeepsTheCamera)
{
    struct Photo {
        std::string name;
        Bytes bytes;
        bool placed;
    };
    std::vector<Photo> photos;
    for (NamedFixture& f : NamedFixtures()) {
        if (f.name == "truncated.jpg")
            continue;
        photos.push_back({ f.name,
            f.taggable ? TagJpeg(f.bytes, kPlaceCellNote, kPlacePhotoNote, kPlaceCell).value() : f.bytes,
            f.taggable });
    }
    for (PlacedPhoto& p : PlacedPhotos())
        photos.push_back({ p.name, p.bytes, true });
    // One exiftool run (the strict checks and the embedded pictures too, their lines marked
    // "-DocN:") and one exiv2 run a photo.
    struct Listing {
        std::multiset<std::string> exiftool, exiv2;
        std::set<std::string> warnings; // exiftool's, the strict checks' with them
        Output exiv2Run;
        std::vector<std::string> place; // the lines of either that say the place
    };
    const fs::path err = dir_ / "stderr.txt";
    const auto list = [&](const std::string& path) {
        Listing l;
        for (const std::string& line :
            Lines(RunCommand("exiftool -a -G3:1 -n -args -ee -api validate=1 '" + path + "'", err).out)) {
            if (line.rfind("-ExifTool:Warning=", 0) == 0)
                l.warnings.insert(line);
            else if (line.rfind("-System:", 0) != 0 && line.rfind("-ExifTool:", 0) != 0)
                l.exiftool.insert(line);
        }
        l.exiv2Run = RunCommand("exiv2 -pa '" + path + "'", err);
        for (const std::string& line : Lines(l.exiv2Run.out))
            l.exiv2.insert(line);
        for (const auto* lines : { &l.exiftool, &l.exiv2 })
            std::copy_if(lines->begin(), lines->end(), std::back_inserter(l.place), SaysThePlace);
        return l;
    };

    for (const Photo& p : photos) {
        SCOPED_TRACE(p.name);
        const std::string path = WriteFile((dir_ / p.name).string(), p.bytes);
        const Listing before = list(path);
        EXPECT_EQ(before.place.empty(), !p.placed) << "the tools find the place or the notes in the original";
        const std::string target = (dir_ / ("shared_" + p.name)).string();
        const ShareCopyResult result = WriteShareCopy(path, target);
        ASSERT_TRUE(result) << result.Reason;
        EXPECT_EQ(ReadFile(path), p.bytes);
        const Listing after = list(target);
        for (const std::string& line : after.place)
            ADD_FAILURE() << "the copy tells: " << line;

        EXPECT_EQ(after.exiv2Run.status, 0);
        EXPECT_EQ(after.exiv2Run.err, "");
        for (const std::string& line : before.exiftool) {
            if (IsKept(line) && !IsLeftOut(line) && !IsFileOffset(line)) { // the first picture's lines
                EXPECT_TRUE(after.exiftool.count(line)) << "lost: " << line;
            }
        }
        for (const std::string& line : after.exiftool) {
            EXPECT_TRUE(before.exiftool.count(line) || IsFileOffset(line)) << "new: " << line;
        }
        for (const std::string& warning : after.warnings) {
            EXPECT_TRUE(before.warnings.count(warning)) << "new warning: " << warning;
        }
    }
}

// A packet that exiftool or exiv2 rewrote after us (another layout, other prefixes, properties as
// attributes) still gives the UTF-8 notes; tagging it again replaces ours without duplicates.
TEST_F(Tools, NotesSurviveAPacketRewrittenByExiftoolOrExiv2)
{
    const std::string cellNote
        = "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 & <\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5>";
    const std::string photoNote
        = "\xD9\x85\xD9\x82\xD9\x87\xD9\x89 \xE5\x92\x96\xE5\x95\xA1 \xF0\x9F\x98\x80";
    const fs::path err = dir_ / "stderr.txt";
    struct Rewrite {
        std::string command;
        std::string kept; // what the tool added, as exiftool -args lists it
    };
    for (const auto& [rewrite, added] : std::vector<Rewrite> {
             { "exiftool -q -overwrite_original -XMP-dc:Subject=test", "-XMP-dc:Subject=test" },
             { "exiftool -q -overwrite_original -XMP-dc:Description-de=Hallo",
                 "-XMP-dc:Description-de=Hallo" },
             { "exiv2 -M'set Xmp.dc.subject test'", "-XMP-dc:Subject=test" },
             { "exiv2 -M'set Xmp.dc.title lang=x-default Title'", "-XMP-dc:Title=Title" },
         }) {
        SCOPED_TRACE(rewrite);
        const std::string path = WriteFile((dir_ / "rewritten.jpg").string(),
            Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, EncodeImage(48, 32, 80, 3)));
        ASSERT_TRUE(WriteTagBlock(cellNote, photoNote, "222-1-1234-5678", path, path));
        const Bytes ours = ReadFile(path);
        const Output o = RunCommand(rewrite + " '" + path + "'", err);
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_NE(ReadFile(path), ours) << "the tool rewrote the photo";
        EXPECT_TRUE(View(path).problems.empty());

        TExif x;
        x.ReadExif(path);
        std::optional<TagFields> tag = ReadPhotoTag(path, x);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->Cell, "222-1-1234-5678");
        EXPECT_EQ(tag->CellNote, cellNote);
        EXPECT_EQ(tag->PhotoNote, photoNote);

        ASSERT_TRUE(WriteTagBlock("second", "again \xF0\x9F\x98\x80", "222-1-1234-5678", path, path));
        const ToolView again = View(path);
        EXPECT_EQ(again.exiftool.count("-XMP-ormelin:Cell=222-1-1234-5678"), 1u);
        EXPECT_EQ(again.exiftool.count("-XMP-ormelin:CellNote=second"), 1u);
        EXPECT_EQ(again.exiftool.count("-XMP-dc:Description=again \xF0\x9F\x98\x80"), 1u);
        EXPECT_TRUE(again.problems.empty());
        EXPECT_EQ(again.validation, std::set<std::string> { "-Validate=OK" });
        EXPECT_EQ(again.exiftool.count(added), 1u) << added;
        x.ReadExif(path);
        tag = ReadPhotoTag(path, x);
        EXPECT_EQ(tag->PhotoNote, "again \xF0\x9F\x98\x80");
    }
}

namespace {

// An XMP APP1 segment holding `packet` as it is.
Bytes XmpSegmentOf(const std::string& packet)
{
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
    return Segment(0xE1, Bytes(payload.begin(), payload.end()));
}

// `jpeg` with the value offset of its IFD0 Make entry set to `pastEnd` bytes past the end of its
// (first, little-endian) EXIF segment, as a damaged camera file has it.
Bytes WithMakePastSegment(Bytes jpeg, uint32_t pastEnd)
{
    TExif x;
    x.ReadExif(jpeg);
    const uint32_t offset = x.App1End - (x.App1Start + 10) + pastEnd;
    for (size_t i = 0; i < x.Ifd0Count; ++i) {
        const size_t entry = x.Ifd0Pos + 2 + 12 * i;
        if (jpeg[entry] == 0x0F && jpeg[entry + 1] == 0x01)
            for (size_t k = 0; k < 4; ++k)
                jpeg[entry + 8 + k] = uint8_t(offset >> (8 * k));
    }
    return jpeg;
}

} // namespace

// Files as real cameras and editors leave them: tagging adds no warning of either tool, finds
// the one main XMP packet wherever it lies, and keeps the notes in UTF-8 in it.
TEST_F(Tools, RealCameraQuirksGainNoWarningAndOneXmpPacket)
{
    const Bytes camera = ExifSegment(CameraExif(false));
    const std::string foreign = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                                "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                                "xmp:CreatorTool='Editor 2.1' xmp:Rating='3'/></rdf:RDF></x:xmpmeta>"
                                "<?xpacket end='w'?>";
    // EXIF data continued in a second EXIF segment, as a few cameras write more than a segment
    // holds.
    const std::string more = std::string("Exif\0\0", 6) + std::string(64, '\0');
    const Bytes continued = Segment(0xE1, Bytes(more.begin(), more.end()));
    struct Row {
        const char* rule;
        Bytes file;
        std::vector<std::string> kept; // exiftool lines of the old packet still there
    } rows[] = {
        { "the XMP packet behind junk bytes between segments",
            Assemble({ Jfif(), camera, Bytes { 0x00, 0x00, 0x20, 0x0A }, XmpSegmentOf(foreign) }, Image()),
            { "-XMP-xmp:CreatorTool=Editor 2.1", "-XMP-xmp:Rating=3" } },
        { "EXIF data in two segments", Assemble({ Jfif(), camera, continued }, Image()), {} },
        { "a reserved empty packet",
            Assemble({ Jfif(), camera, XmpSegmentOf(std::string(2048, ' ')) }, Image()), {} },
        { "an x:xmpmeta without RDF, padded with zero bytes",
            Assemble({ Jfif(), camera,
                         XmpSegmentOf(
                             std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>") + std::string(64, '\0')) },
                Image()),
            {} },
        { "a Make whose offset points past the segment",
            WithMakePastSegment(Assemble({ Jfif(), camera }, Image()), 16), {} },
    };
    const std::string cellNote = "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82";
    const std::string photoNote = "caf\xC3\xA8 \xE5\x92\x96";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const std::string path = WriteFile((dir_ / "quirk.jpg").string(), r.file);
        const ToolView before = View(path);
        const TagWriteResult result = WriteTagBlock(cellNote, photoNote, "222-1-1234-5678", path, path);
        ASSERT_TRUE(result) << result.Reason;
        EXPECT_FALSE(result.NotesAltered);
        const ToolView after = View(path);
        for (const std::string& problem : after.problems)
            EXPECT_NE(
                std::find(before.problems.begin(), before.problems.end(), problem), before.problems.end())
                << "new: " << problem;
        for (const std::string& line : Lines(after.exiv2Errors))
            EXPECT_NE(before.exiv2Errors.find(line), std::string::npos) << "new: " << line;
        EXPECT_EQ(after.exiftool.count("-XMP-ormelin:Cell=222-1-1234-5678"), 1u);
        EXPECT_EQ(after.exiftool.count("-XMP-ormelin:CellNote=" + cellNote), 1u);
        EXPECT_EQ(after.exiftool.count("-XMP-dc:Description=" + photoNote), 1u);
        for (const std::string& line : r.kept)
            EXPECT_EQ(after.exiftool.count(line), 1u) << line;
        // What the camera wrote reads as before: no value takes the bytes the tag added.
        for (const char* tag : { "IFD0:Make", "IFD0:Model", "IFD0:Software", "ExifIFD:ExposureTime" })
            EXPECT_EQ(after.tags.count(tag) ? after.tags.at(tag) : "",
                before.tags.count(tag) ? before.tags.at(tag) : "")
                << tag;
        const Bytes tagged = ReadFile(path);
        EXPECT_EQ(ScanData(tagged), ScanData(r.file));
        size_t packets = 0;
        for (const JpegSegment& s : ListJpegSegments(tagged))
            packets += s.IsXmp;
        EXPECT_EQ(packets, 1u);
    }
}
