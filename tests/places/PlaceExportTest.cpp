// SPDX-License-Identifier: GPL-3.0-or-later
// The export of the store's places, read back by what other programs use: xmllint with the GPX 1.1
// schema, python's json and csv modules (check_export.py).
#include "places/PlaceExport.h"
#include "places/PlaceBook.h"
#include "store/CellStore.h"
#include "tests/fixtures/StoreTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sys/stat.h>

using storetest::ReadFile;
using storetest::ScratchDir;
using storetest::WriteFile;

namespace {

// What a shell command gave: status stays -1 when popen fails or the child did not end by exiting,
// and output holds its stdout and stderr together.
struct ShellRun {
    int status = -1;
    std::string output;
};

ShellRun Shell(const std::string& command)
{
    ShellRun r;
    // Appending " 2>&1" sends the tool's error messages into the same pipe, so they appear in the
    // failure message of the test.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    // Reads in 4 KiB chunks until fread returns 0, which happens at end of file or on a read
    // error.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.output.append(buf, n);
    const int st = ::pclose(p);
    // WEXITSTATUS is only meaningful after WIFEXITED; a child killed by a signal maps to -1, so a
    // check for status 0 fails.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Two lowercase hex digits per byte, high half first: "A" (0x41) gives "41". Every field of the
// expected file goes through this, so tabs, newlines and any bytes cannot break its tab-separated
// lines.
std::string Hex(std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : s) {
        // The cast to uint8_t keeps bytes above 0x7F from sign-extending into a negative index.
        out += kHex[uint8_t(c) >> 4];
        out += kHex[uint8_t(c) & 15];
    }
    return out;
}

// A known position with one sample; the default range 0 counts as no range in Expected and in the
// export.
CellPosition At(double latitude, double longitude, int range = 0)
{
    CellPosition p;
    p.latitude = latitude;
    p.longitude = longitude;
    p.rangeMeters = range;
    p.samples = 1;
    return p;
}

// The expected-file line of a place for check_export.py; its degrees as `lat` and `lon` give them.
std::string Expected(const Place& p, std::string_view lat, std::string_view lon)
{
    // Columns: cell, latitude, longitude, range, note, place name, then a path and note pair per
    // photo. The range is empty unless there is a position with a positive range: At(45.46, 9.18,
    // 1200) gives "1200", while At(1, 2) gives "".
    std::string line = Hex(p.Cell) + "\t" + Hex(lat) + "\t" + Hex(lon) + "\t"
        + Hex(p.Position && p.Position->rangeMeters > 0 ? std::to_string(p.Position->rangeMeters) : "") + "\t"
        + Hex(p.Note) + "\t" + Hex(p.PlaceName);
    for (const PlacePhoto& photo : p.Photos)
        line += "\t" + Hex(photo.Path) + "\t" + Hex(photo.Note);
    return line + "\n";
}

const std::string kGreek = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"; // Καλημέρα
const std::string kEmoji = "\xF0\x9F\x93\xB7"; // camera

// Places whose every text is hostile to one of the three formats.
std::vector<Place> HostilePlaces()
{
    // Each of the four places has a position except places[1], so GPX and GeoJSON write three and
    // leave one out.
    std::vector<Place> places(4);
    places[0].Cell = "222-1-1234-5678";
    // The note mixes quotes, CR LF, a tab, a backslash, markup, entity text and multibyte UTF-8,
    // so each format must escape something here.
    places[0].Note = "Caff\xC3\xA8, \"bar\"\r\nsecond line\tand \\ <b>&amp;</b> " + kEmoji;
    // Paths hold commas, quotes, percent, '?', '#', '&', '=' and a newline, which the CSV must
    // quote and the GPX link must percent-encode.
    places[0].Photos = { { "/photos/" + kGreek + "/a, b \"c\".jpg", "first, \"quoted\"\nnote" },
        { "/photos/100% sure?#x&y=1.jpg", "" }, { "/photos/new\nline.jpg", kGreek + " " + kEmoji } };
    places[0].PlaceName = "Caff\xC3\xA8 <Sole> & \"Luna\", " + kGreek;
    places[0].Position = At(45.4642035, 9.189982, 1200);
    places[1].Cell = "1-2-3-4"; // no position: only in the CSV
    // The leading '=' must be defused for spreadsheets, while the comma, quotes and semicolon
    // force CSV quoting as well.
    places[1].Note = "=1+2, ';' \"\"";
    places[1].Photos = { { "/photos/p.jpg", "" } };
    places[2].Cell = "310-260-7-8";
    places[2].Note = "@SUM(A1)"; // formulas, one per character a spreadsheet takes for one
    places[2].PlaceName = "=HOME";
    places[2].Photos
        = { { "/photos/q.jpg", "-2+3" }, { "/photos/r.jpg", "+1" }, { "/photos/s.jpg", "\t=1" } };
    places[2].Position = At(-33.8688197, 151.2092955);
    places[3].Cell = "505-1-2-3";
    places[3].Note = "]]> -- ?> '";
    // The most negative latitude and longitude still count as a known position.
    places[3].Position = At(-90, -180, 5);
    return places;
}

class PlaceExportTest : public testing::Test {
protected:
    // Writes the export of `places` and checks it with check_export.py against `expected`.
    void Check(ExportFormat format, const std::vector<Place>& places, const std::string& expected)
    {
        // ExportExtension yields a C string, and adding 1 skips its first character (the dot
        // joined to "places" on the next line), so check_export.py receives the bare format name.
        const std::string name = ExportExtension(format) + 1;
        const std::string out = dir_ / ("places" + std::string(ExportExtension(format)));
        const PlaceExport e = MakeExport(format, places);
        ASSERT_TRUE(WriteExportFile(out, e.Text));
        WriteFile(dir_ / "expected.txt", expected);
        // Only GPX has a schema to validate against; --nonet keeps xmllint from fetching anything
        // over the network.
        if (format == ExportFormat::Gpx) {
            const ShellRun v
                = Shell("xmllint --noout --nonet --schema '" ORMELIN_GPX_SCHEMA "' '" + out + "'");
            EXPECT_EQ(v.status, 0) << v.output << e.Text;
        }
        // check_export.py is given the format name, the export and the expected lines; a nonzero
        // status fails the test and prints both its output and the export.
        const ShellRun r = Shell("/usr/bin/python3 '" ORMELIN_EXPORT_CHECK "' " + name + " '" + out + "' '"
            + (dir_ / "expected.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.output << e.Text;
    }

    ScratchDir dir_;
};

TEST_F(PlaceExportTest, EachFormatReadsBackWithEveryCharacterAndLongitudeFirst)
{
    const std::vector<Place> places = HostilePlaces();
    // The degrees are given as the strings the export must write, so the check compares text and
    // not rounded numbers.
    const std::string placed = Expected(places[0], "45.4642035", "9.189982")
        + Expected(places[2], "-33.8688197", "151.2092955") + Expected(places[3], "-90", "-180");
    for (const ExportFormat format : { ExportFormat::Gpx, ExportFormat::GeoJson }) {
        SCOPED_TRACE(ExportExtension(format));
        const PlaceExport e = MakeExport(format, places);
        // The place without a position is only counted in GPX and GeoJSON, and its cell never
        // appears in their text.
        EXPECT_EQ(e.Written, 3u);
        EXPECT_EQ(e.LeftOut, 1u);
        EXPECT_EQ(e.Text.find("1-2-3-4"), std::string::npos);
        Check(format, places, placed);
    }
    const PlaceExport csv = MakeExport(ExportFormat::Csv, places);
    EXPECT_EQ(csv.Written, 4u);
    EXPECT_EQ(csv.LeftOut, 0u);
    Check(ExportFormat::Csv, places,
        Expected(places[0], "45.4642035", "9.189982") + Expected(places[1], "", "")
            + Expected(places[2], "-33.8688197", "151.2092955") + Expected(places[3], "-90", "-180"));
    // The note starting with '=' gets an apostrophe, then is quoted because of its comma and
    // quotes, and each inner quote is doubled, so the two quotes become four. The empty range and
    // place give ",," before the photo path.
    EXPECT_NE(csv.Text.find(",\"'=1+2, ';' \"\"\"\"\",,/photos/p.jpg,"), std::string::npos) << csv.Text;
    EXPECT_NE(
        csv.Text.find(",'@SUM(A1),'=HOME,/photos/q.jpg,'-2+3,/photos/r.jpg,'+1,/photos/s.jpg,'\t=1\r\n"),
        std::string::npos)
        << csv.Text;
    // RFC 7946: [longitude, latitude].
    EXPECT_NE(
        MakeExport(ExportFormat::GeoJson, places).Text.find("\"coordinates\":[151.2092955,-33.8688197]"),
        std::string::npos);
}

TEST_F(PlaceExportTest, AStoreWithoutPlacesGivesValidEmptyFiles)
{
    // An empty list must still give a file that the schema and the readers accept, with no
    // expected lines.
    for (const ExportFormat format : { ExportFormat::Gpx, ExportFormat::GeoJson, ExportFormat::Csv }) {
        SCOPED_TRACE(ExportExtension(format));
        EXPECT_EQ(MakeExport(format, {}).Written, 0u);
        Check(format, {}, "");
    }
    // Nothing known: the CSV still lists the cell, the others only count it.
    std::vector<Place> unknown = HostilePlaces();
    // With no position anywhere, the CSV still lists each cell while GPX and GeoJSON only count
    // them as left out.
    for (Place& p : unknown)
        p.Position.reset();
    EXPECT_EQ(MakeExport(ExportFormat::Gpx, unknown).LeftOut, 4u);
    Check(ExportFormat::Gpx, unknown, "");
    Check(ExportFormat::GeoJson, unknown, "");
}

// Text the formats cannot carry as it is: bytes that are not UTF-8 become U+FFFD in all three, and
// the control characters XML forbids become U+FFFD there, while JSON escapes them.
TEST_F(PlaceExportTest, BytesThatAreNoTextBecomeReplacementCharacters)
{
    // The note holds a lone byte that is not UTF-8, a control byte and a well-formed three-byte
    // sequence, and the photo path holds the same lone byte.
    Place p;
    p.Cell = "1-1-1-1";
    p.Note = "caf\xE9 \x01 \xEF\xBF\xBF";
    p.Photos = { { "/photos/caf\xE9.jpg", "" } };
    p.Position = At(1, 2);
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string gpx = MakeExport(ExportFormat::Gpx, { p }).Text;
    // GPX turns all three into replacement characters.
    EXPECT_NE(gpx.find("<desc>caf" + fffd + " " + fffd + " " + fffd + "</desc>"), std::string::npos) << gpx;
    // The link percent-encodes the raw byte instead of replacing it, so the URI still names the
    // file on disk.
    EXPECT_NE(gpx.find("href=\"file:///photos/caf%E9.jpg\""), std::string::npos)
        << gpx; // the file's own bytes
    const std::string json = MakeExport(ExportFormat::GeoJson, { p }).Text;
    EXPECT_NE(json.find("\"note\":\"caf" + fffd + " \\u0001 \xEF\xBF\xBF\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"path\":\"/photos/caf" + fffd + ".jpg\""), std::string::npos) << json;
    const std::string csv = MakeExport(ExportFormat::Csv, { p }).Text;
    // The CSV keeps the control byte and the three-byte sequence, and replaces only the invalid
    // byte, in the note and in the path.
    EXPECT_NE(csv.find("caf" + fffd + " \x01 \xEF\xBF\xBF,,/photos/caf" + fffd + ".jpg,"), std::string::npos)
        << csv;
    // The expected GPX line must carry the note as GPX shows it, not as it was stored.
    Place shown = p;
    shown.Note = "caf" + fffd + " " + fffd + " " + fffd;
    Check(ExportFormat::Gpx, { p }, Expected(shown, "1", "2"));
}

TEST(PlaceExportFormat, DegreesAndRangesAsWritten)
{
    // NaN checks that a coordinate that is not a number is treated as unknown.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* rule;
        std::optional<CellPosition> position;
        const char* csv; // latitude,longitude,range
    };
    // 179.99999999 rounds to 180 at seven decimals, and 180 is always written as -180. Any
    // coordinate out of range or NaN empties both degree columns.
    const std::vector<Case> cases = {
        { "at most 7 decimals, no trailing zeros", At(12.345678912, -0.5, 1500), "12.3456789,-0.5,1500" },
        { "whole degrees", At(45, 9), "45,9," },
        { "a tiny value is no exponent", At(0.0000001, -0.00000001), "0.0000001,0," },
        { "180 east is 180 west", At(10, 180), "10,-180," },
        { "rounded up to 180 too", At(10, 179.99999999), "10,-180," },
        { "the poles are places", At(90, -180), "90,-180," },
        { "a latitude past the pole is unknown", At(90.5, 0), ",," },
        { "a longitude past 180 is unknown", At(0, -180.5), ",," },
        { "not a number is unknown", At(nan, 0), ",," },
        { "a negative range is none", At(1, 2, -5), "1,2," },
        { "no position", std::nullopt, ",," },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The lookup returns the case's position for whatever cell it is asked about.
        const PositionLookup lookup = [&](std::string_view) { return c.position; };
        ScratchDir dir;
        // A store with a single cell section, so exactly one place is read.
        WriteFile(dir / "settings.ini", "[1-1-1-1]\r\nmemo=x\r\n");
        const std::vector<Place> places = ReadPlaces(dir / "settings.ini", lookup);
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(MakeExport(ExportFormat::Csv, places).Text,
            "cell,latitude,longitude,range,note,place\r\n1-1-1-1," + std::string(c.csv) + ",x,\r\n");
        // GPX writes the place exactly when the CSV has degrees; ",," marks an unknown position.
        EXPECT_EQ(MakeExport(ExportFormat::Gpx, places).Written, std::string(c.csv) == ",," ? 0u : 1u);
    }
}

TEST(PlaceExportFormat, PhotoLinksArePercentEncodedFileUris)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "/home/u/shoots/222-1-1-1_1.jpg", "file:///home/u/shoots/222-1-1-1_1.jpg" },
        { "/a b/caff\xC3\xA8.jpg", "file:///a%20b/caff%C3%A8.jpg" },
        { "/x/100%.jpg", "file:///x/100%25.jpg" },
        { "/x/a&b\"<c>#?;,=+'.jpg", "file:///x/a%26b%22%3Cc%3E%23%3F%3B%2C%3D%2B%27.jpg" },
        { "/x/tab\there\n.jpg", "file:///x/tab%09here%0A.jpg" },
        { "relative/p.jpg", "relative/p.jpg" },
    };
    for (const auto& [path, uri] : cases) {
        SCOPED_TRACE(path);
        Place p;
        p.Cell = "1-1-1-1";
        p.Photos = { { path, "" } };
        p.Position = At(1, 1);
        // Each photo becomes an empty link element whose href is the URI.
        EXPECT_NE(MakeExport(ExportFormat::Gpx, { p }).Text.find("<link href=\"" + uri + "\"></link>"),
            std::string::npos);
    }
}

TEST(PlaceExportFormat, FormatNames)
{
    // Names must match exactly in lower case; upper case, other names and a trailing space all
    // give nullopt.
    EXPECT_EQ(ParseExportFormat("gpx"), ExportFormat::Gpx);
    EXPECT_EQ(ParseExportFormat("geojson"), ExportFormat::GeoJson);
    EXPECT_EQ(ParseExportFormat("csv"), ExportFormat::Csv);
    for (const char* bad : { "", "GPX", "kml", "json", "csv " })
        EXPECT_EQ(ParseExportFormat(bad), std::nullopt) << bad;
}

// The store as the program writes it: notes through their escape, photos in file order, the
// settings section and what no lookup would ever read left out, and not one byte rewritten.
TEST(ReadPlaces, EveryCellOfTheStoreWithItsNotesAndPhotos)
{
    ScratchDir dir;
    const std::string store = dir / "settings.ini";
    // The section named settings is skipped; only the first value of a repeated key and the first
    // section of a repeated name are read; an empty photo value is ignored; and the upper-case
    // SETTINGS section yields no place either.
    const std::string text = "[settings]\r\nstoredir=/photos/\r\nprefw=320\r\n\r\n"
                             "[222-1-1234-5678]\r\n"
                             "memo=Caff\xC3\xA8, \"bar\"\\r\\nline two \\\\ end\r\n"
                             "222-1-1234-5678_2=/photos/b.jpg\r\n"
                             "t_222-1-1234-5678_2=second\\nnote\r\n"
                             "222-1-1234-5678_1=/photos/gone.jpg\r\n"
                             "t_222-1-1234-5678_1=\xCE\xB1\r\n"
                             "222-1-1234-5678_3=/photos/b.jpg\r\n"
                             "t_222-1-1234-5678_3=the same photo again\r\n"
                             "222-1-1234-5678_2=/photos/never-read.jpg\r\n"
                             "222-1-1234-5678_4=\r\n\r\n"
                             "[1-2-3-4]\r\nmemo=only a note\r\n\r\n"
                             "[SETTINGS]\r\nmemo=not a cell\r\n\r\n"
                             "[222-1-1234-5678]\r\nmemo=a second section of that name is never read\r\n\r\n"
                             "[310-260-1-2]\r\n310-260-1-2_1=/photos/c.jpg\r\n";
    WriteFile(store, text);
    std::vector<std::string> asked;
    // The lookup records each cell it is asked about, so the test can check it is asked once per
    // cell, in store order.
    const PositionLookup lookup = [&](std::string_view cell) -> std::optional<CellPosition> {
        asked.emplace_back(cell);
        if (cell == "1-2-3-4")
            return At(45.5, 9.25, 800);
        return std::nullopt;
    };
    const std::vector<Place> places = ReadPlaces(store, lookup);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].Cell, "222-1-1234-5678");
    // In the memo, the escaped \r\n becomes CR LF and the doubled backslash becomes a single one.
    EXPECT_EQ(places[0].Note, "Caff\xC3\xA8, \"bar\"\r\nline two \\ end");
    // Photos come in file order. The repeated path under _3, the second _2 and the empty _4 add
    // none.
    ASSERT_EQ(places[0].Photos.size(), 2u);
    EXPECT_EQ(places[0].Photos[0].Path, "/photos/b.jpg");
    EXPECT_EQ(places[0].Photos[0].Note, "second\nnote");
    EXPECT_EQ(places[0].Photos[1].Path, "/photos/gone.jpg"); // listed as recorded
    EXPECT_EQ(places[0].Photos[1].Note, "\xCE\xB1");
    EXPECT_FALSE(places[0].Position);
    EXPECT_EQ(places[1].Cell, "1-2-3-4");
    EXPECT_EQ(places[1].Note, "only a note");
    EXPECT_TRUE(places[1].Photos.empty());
    ASSERT_TRUE(places[1].Position);
    EXPECT_EQ(places[1].Position->rangeMeters, 800);
    EXPECT_EQ(places[2].Cell, "310-260-1-2");
    EXPECT_EQ(places[2].Photos.size(), 1u);
    EXPECT_EQ(asked, (std::vector<std::string> { "222-1-1234-5678", "1-2-3-4", "310-260-1-2" }));
    // Reading leaves every byte of the store as written.
    EXPECT_EQ(ReadFile(store), text);

    // Without a lookup nothing is known; without a store there are no places.
    EXPECT_FALSE(ReadPlaces(store, {})[1].Position);
    EXPECT_TRUE(ReadPlaces(dir / "missing.ini", lookup).empty());
    // Reading creates nothing beside the store, and reading a missing store creates no file.
    EXPECT_EQ(storetest::FolderNames(dir.path()), std::vector<std::string> { "settings.ini" });
}

// Each cell carries the name of the place (places.ini beside the store) it belongs to.
TEST(ReadPlaces, CellsCarryTheNameOfTheirPlace)
{
    ScratchDir dir;
    const std::string store = dir / "settings.ini";
    // Of the three cells, places.ini puts two in Home; Work names only a cell that is absent from
    // the store.
    WriteFile(store, "[222-1-1-1]\r\nmemo=a\r\n\r\n[222-1-1-2]\r\nmemo=b\r\n\r\n[222-1-1-3]\r\nmemo=c\r\n");
    AddPlaceCells(dir.path() + "/", "Home", { "222-1-1-1", "222-1-1-3" });
    AddPlaceCells(dir.path() + "/", "Work", { "222-1-9-9" });
    const std::vector<Place> places = ReadPlaces(store, {});
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].PlaceName, "Home");
    EXPECT_EQ(places[1].PlaceName, "");
    EXPECT_EQ(places[2].PlaceName, "Home");
    // The place name is the last CSV column, and it is empty for a cell outside every place.
    EXPECT_EQ(MakeExport(ExportFormat::Csv, places).Text,
        "cell,latitude,longitude,range,note,place\r\n222-1-1-1,,,,a,Home\r\n222-1-1-2,,,,b,\r\n"
        "222-1-1-3,,,,c,Home\r\n");
}

TEST(WriteExportFile, CreatesOrReplacesWholeAndLeavesNothingBehind)
{
    ScratchDir dir;
    // With umask 022 the newly created file is expected to get mode 0644.
    const mode_t old = ::umask(022);
    const std::string out = dir / "places.gpx";
    ASSERT_TRUE(WriteExportFile(out, "first"));
    struct stat st { };
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::chmod(out.c_str(), 0640);
    ASSERT_TRUE(WriteExportFile(out, "second"));
    EXPECT_EQ(ReadFile(out), "second");
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A missing folder fails with ENOENT.
    const FileResult missing = WriteExportFile(dir / "no/such/folder.gpx", "x");
    EXPECT_EQ(missing.Error, ENOENT);
    std::filesystem::create_directory(dir / "folder.csv");
    // A folder under the chosen name fails with a nonempty reason.
    const FileResult folder = WriteExportFile(dir / "folder.csv", "x");
    EXPECT_FALSE(folder);
    EXPECT_FALSE(folder.Reason.empty());
    // A link planted under the chosen name (/tmp/places.csv pointing at ~/.bashrc) is refused,
    // whoever owns it: the file it names is never replaced.
    WriteFile(dir / "bashrc", "alias ls=ls\n");
    std::filesystem::create_symlink(dir / "bashrc", dir / "planted.csv");
    const FileResult planted = WriteExportFile(dir / "planted.csv", "=cmd\r\n");
    // The refusal reports ELOOP and a reason naming the symbolic link; the file it points to keeps
    // its bytes and the link stays.
    EXPECT_EQ(planted.Error, ELOOP);
    EXPECT_NE(planted.Reason.find("symbolic link"), std::string::npos) << planted.Reason;
    EXPECT_EQ(ReadFile(dir / "bashrc"), "alias ls=ls\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "planted.csv"));
    ::umask(old);
    auto names = storetest::FolderNames(dir.path());
    std::sort(names.begin(), names.end());
    // Only the four names made by the test remain, so no temporary file is left behind.
    EXPECT_EQ(names, (std::vector<std::string> { "bashrc", "folder.csv", "places.gpx", "planted.csv" }));
}

TEST(OpenPositionSource, AMissingDatabaseKnowsNothingAndABrokenOneIsRefused)
{
    ScratchDir dir;
    // A missing database is not a failure: the source is usable, is marked Missing and answers
    // nullopt for every cell.
    const PositionSource missing = OpenPositionSource(dir / "cell-positions.sqlite");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing.Missing);
    EXPECT_EQ(missing.Lookup("222-1-1234-5678"), std::nullopt);

    WriteFile(dir / "broken.sqlite", "this is not a cell database\n");
    // A file that is not a database is refused, and the error names the file.
    const PositionSource broken = OpenPositionSource(dir / "broken.sqlite");
    EXPECT_FALSE(broken);
    EXPECT_FALSE(broken.Missing);
    EXPECT_NE(broken.Error.find("broken.sqlite"), std::string::npos) << broken.Error;
}

} // namespace
