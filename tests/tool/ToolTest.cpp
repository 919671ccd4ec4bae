// SPDX-License-Identifier: GPL-3.0-or-later
// ormelin-tool as a user runs it: each case gives the arguments and checks the exit code, what
// stdout and stderr say, and that no file changed that was not meant to.
#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "tests/fixtures/JpegFixture.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace fixture;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Text(const fs::path& path)
{
    const Bytes b = ReadFile(path.string());
    return std::string(b.begin(), b.end());
}

class Tool : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tool_cli_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "store");
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "out");
        photo_ = WriteFile((dir_ / "in" / "photo.jpg").string(),
            Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, EncodeImage(48, 32)));
        WriteFile((dir_ / "in" / "notes.jpg").string(), Bytes { 'n', 'o', 't', 'e' });
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `args` (each quoted for the shell, no single quotes inside).
    CliRun Cli(const std::vector<std::string>& args)
    {
        std::string command = "'" ORMELIN_TOOL "'";
        for (const std::string& a : args)
            command += " '" + a + "'";
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        CliRun r;
        const int st = std::system(command.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = Text(out);
        r.err = Text(err);
        return r;
    }
    std::string In(const std::string& name) const { return (dir_ / "in" / name).string(); }

    fs::path dir_;
    std::string photo_;
};

} // namespace

TEST_F(Tool, UsageAndBadInputGiveTheirExitCodesAndChangeNothing)
{
    const Bytes photo = ReadFile(photo_);
    const std::string store = (dir_ / "store").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // a part of stderr; for 0, a part of stdout
    };
    const std::vector<Case> cases = {
        { { "--help" }, 0, "Usage: ormelin-tool" },
        { { "show", "--help" }, 0, "Usage: ormelin-tool" },
        { {}, 2, "no command given" },
        { { "frobnicate" }, 2, "unknown command 'frobnicate'" },
        { { "show" }, 2, "show needs at least one photo" },
        { { "show", photo_, "--verbose" }, 2, "unknown option '--verbose'" },
        { { "tag", photo_ }, 2, "tag needs --cell" },
        { { "tag", photo_, "--cell" }, 2, "option '--cell' needs a value" },
        { { "strip", photo_ }, 2, "strip needs --out" },
        { { "show", In("missing.jpg") }, 1, In("missing.jpg") + ": No such file or directory" },
        { { "show", In("notes.jpg") }, 1, In("notes.jpg") + ": not a JPEG" },
        { { "show", In("") }, 1, ": not a regular file" },
        { { "tag", photo_, "--cell", "222-1-1234" }, 1, "'222-1-1234' is not a cell id" },
        { { "tag", photo_, "--cell", "222-01-1-1" }, 1, "is not a cell id" },
        { { "tag", In("notes.jpg"), "--cell", "1-2-3-4" }, 1, In("notes.jpg") + ": not a JPEG" },
        { { "tag", In("missing.jpg"), "--cell", "1-2-3-4" }, 1, In("missing.jpg") + ": No such file" },
        { { "strip", In("notes.jpg"), "--out", (dir_ / "out").string() }, 1, "not a JPEG; no copy written" },
        { { "strip", photo_, "--out", photo_ }, 1, photo_ + ": already exists; nothing written" },
        { { "strip", photo_, "--out", (dir_ / "nowhere" / "x.jpg").string() }, 1, "no copy written" },
        { { "import", In("missing") }, 1, In("missing") + ": no such folder" },
        { { "import", In(""), "--store", In("missing") }, 1, In("missing") + ": no such folder" },
        { { "cells", "--store", In("missing") }, 1, "no such folder" },
        { { "cells", "--store", store }, 0, "" },
        { { "cells", "load" }, 2, "cells load needs exactly one CSV file" },
        { { "cells", "load", In("a.csv"), "--db" }, 2, "option '--db' needs a value" },
        { { "where" }, 2, "where needs exactly one cell id" },
        { { "where", "1-2-3-4", "--store", store }, 2, "unknown option '--store'" },
        { { "where", "222-1-1234" }, 1, "'222-1-1234' is not a cell id" },
        { { "where", "1-2-3-4", "--db", In("missing.sqlite") }, 1,
            In("missing.sqlite") + ": No such file or directory" },
        { { "where", "1-2-3-4", "--db", photo_ }, 1, photo_ + ": not a cell database" },
        { { "export", "--store", store }, 2, "export needs --format gpx|geojson|csv" },
        { { "export", "--format", "kml", "--store", store }, 2, "unknown format 'kml'" },
        { { "export", "--format", "csv", "--store", store, "places.csv" }, 2, "export takes no arguments" },
        { { "export", "--format", "csv", "--out" }, 2, "option '--out' needs a value" },
        { { "export", "--format", "gpx", "--store", In("missing") }, 1, In("missing") + ": no such folder" },
        { { "export", "--format", "gpx", "--store", store, "--db", In("notes.jpg") }, 1,
            "; nothing exported" },
        { { "export", "--format", "csv", "--store", store, "--db", In("none.sqlite"), "--out",
              (dir_ / "nowhere" / "x.csv").string() },
            1, (dir_ / "nowhere" / "x.csv").string() + ": No such file or directory; nothing exported" },
        { { "export", "--format", "gpx", "--store", store, "--db", In("none.sqlite") }, 0, "</gpx>" },
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find(c.err), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(r.err.rfind("ormelin-tool: ", 0), 0u) << r.err;
        }
        EXPECT_EQ(ReadFile(photo_), photo);
        EXPECT_EQ(ReadFile(In("notes.jpg")), (Bytes { 'n', 'o', 't', 'e' }));
        EXPECT_TRUE(fs::is_empty(dir_ / "out"));
        EXPECT_TRUE(fs::is_empty(dir_ / "store"));
    }
}

// Tag, show, strip, import, cells: the way a user goes from a camera photo to a store and a
// copy to share.
TEST_F(Tool, TagShowStripImportAndListCells)
{
    const std::string cellNote = "Caff\xC3\xA8 al bar";
    CliRun r
        = Cli({ "tag", photo_, "--cell", "222-1-1234-5678", "--cell-note", cellNote, "--photo-note", "a|b" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    TExif x;
    x.ReadExif(photo_);
    EXPECT_EQ(x.ImageDescription, MakeTagBlock(cellNote, "ab", "222-1-1234-5678"));

    r = Cli({ "show", photo_ });
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : std::vector<std::string> { photo_ + "\n", "  Cell: 222-1-1234-5678\n",
             "  Cell note: " + cellNote + "\n", "  Photo note: a|b\n",
             "  Make: ", "  GPS: 45.500000 N, 9.250000 E\n" }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }

    // Two photos, one per line; the one that cannot be read is named on stderr and the exit is 1.
    r = Cli({ "show", "--json", photo_, In("missing.jpg") });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(In("missing.jpg")), std::string::npos);
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    for (const std::string& part : std::vector<std::string> { "{\"file\":\"" + photo_ + "\"",
             std::string(",\"cell\":\"222-1-1234-5678\""), ",\"cellNote\":\"" + cellNote + "\"",
             std::string(",\"photoNote\":\"a|b\""),
             std::string(",\"gps\":{\"latitude\":45.500000,\"longitude\":9.250000}}") }) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
    }

    // The share copy into a folder, under a name of its own (the store's names carry the cell);
    // a second one takes the next name, and a copy never replaces a file.
    r = Cli({ "strip", photo_, "--out", (dir_ / "out").string() });
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path shared = dir_ / "out" / "shared-1.jpg";
    EXPECT_EQ(r.out, shared.string() + "\n");
    r = Cli({ "show", "--json", shared.string() });
    EXPECT_NE(r.out.find("\"cell\":null"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"gps\":null"), std::string::npos) << r.out;
    const Bytes copy = ReadFile(shared.string());
    r = Cli({ "strip", photo_, "--out", (dir_ / "out").string() });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (dir_ / "out" / "shared-2.jpg").string() + "\n");
    EXPECT_EQ(ReadFile(shared.string()), copy);
    EXPECT_EQ(ReadFile((dir_ / "out" / "shared-2.jpg").string()), copy);

    // Import into a store of its own, then list it.
    const std::string store = (dir_ / "store").string();
    r = Cli({ "import", (dir_ / "in").string(), "--store", store });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ""); // no progress line when stderr is not a terminal
    EXPECT_NE(r.out.find("Imported 1 photo from "), std::string::npos) << r.out;
    const fs::path imported = dir_ / "store" / "shoots" / "222-1-1234-5678_1.jpg";
    EXPECT_EQ(ReadFile(imported.string()), ReadFile(photo_));

    r = Cli({ "cells", "--store", store });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "222-1-1234-5678  " + cellNote + "\n  " + imported.string() + "  a|b\n");
    r = Cli({ "cells", "--json", "--store", store });
    EXPECT_EQ(r.out,
        "{\"cell\":\"222-1-1234-5678\",\"note\":\"" + cellNote + "\",\"photos\":[{\"path\":\""
            + imported.string() + "\",\"note\":\"a|b\"}]}\n");
}

// Notes in any script go into the photo's XMP packet beside the Windows-1252 block: show prints
// them as written, and an import into another store brings them back.
TEST_F(Tool, NotesInEveryScriptRoundTripThroughTagShowAndImport)
{
    const std::vector<std::pair<std::string, std::string>> notes = {
        { "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82",
            "\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5 <&>" }, // Greek, Cyrillic
        { "\xD9\x85\xD9\x82\xD9\x87\xD9\x89", "\xE5\x92\x96\xE5\x95\xA1" }, // Arabic, Chinese
        { "\xF0\x9F\x98\x80 \xF0\x9F\x8C\x8D", "caff\xC3\xA8 \xE2\x82\xAC" }, // emoji; Windows-1252 letters
    };
    const std::string store = (dir_ / "store").string();
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto& [cellNote, photoNote] = notes[i];
        SCOPED_TRACE(cellNote);
        const std::string cell = "222-1-1234-" + std::to_string(i + 1);
        const std::string path = (dir_ / "in" / ("p" + std::to_string(i) + ".jpg")).string();
        fs::copy_file(photo_, path);
        CliRun r = Cli({ "tag", path, "--cell", cell, "--cell-note", cellNote, "--photo-note", photoNote });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");

        r = Cli({ "show", path });
        EXPECT_NE(
            r.out.find("  Cell note: " + cellNote + "\n  Photo note: " + photoNote + "\n"), std::string::npos)
            << r.out;
        r = Cli({ "show", "--json", path });
        EXPECT_NE(r.out.find("\"cell\":\"" + cell + "\",\"cellNote\":\"" + cellNote + "\",\"photoNote\":\""
                      + photoNote + "\""),
            std::string::npos)
            << r.out;
    }
    CliRun r = Cli({ "import", (dir_ / "in").string(), "--store", store });
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({ "cells", "--json", "--store", store });
    for (const auto& [cellNote, photoNote] : notes) {
        EXPECT_NE(r.out.find("\"note\":\"" + cellNote + "\",\"photos\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"note\":\"" + photoNote + "\"}"), std::string::npos) << r.out;
    }
}

// Bytes that are not UTF-8 never reach the output as they are: EXIF text with an overlong form
// or a surrogate is read as Windows-1252, and a store's notes and paths go into JSON with U+FFFD.
TEST_F(Tool, BytesThatAreNotUtf8ComeOutAsValidText)
{
    const std::string photo = WriteFile(In("odd.jpg"),
        Assemble({ Jfif(), ExifSegment(CameraExif(false, "\xC0\xAF \xED\xA0\x80")) }, EncodeImage(16, 16)));
    CliRun r = Cli({ "show", "--json", photo });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("\"description\":\"\xC3\x80\xC2\xAF \xC3\xAD\xC2\xA0\xE2\x82\xAC\""), std::string::npos)
        << r.out;

    const std::string store = (dir_ / "store").string();
    const std::string ini
        = "[222-1-1-1]\r\nmemo=caf\xE9\r\n222-1-1-1_1=/p/caf\xE9.jpg\r\nt_222-1-1-1_1=\xC0\xAF\r\n";
    WriteFile(store + "/settings.ini", Bytes(ini.begin(), ini.end()));
    r = Cli({ "cells", "--json", "--store", store });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(r.out,
        "{\"cell\":\"222-1-1-1\",\"note\":\"caf" + fffd + "\",\"photos\":[{\"path\":\"/p/caf" + fffd
            + ".jpg\",\"note\":\"" + fffd + fffd + "\"}]}\n");
}

// tag says when the notes could not be kept as given (a photo's XMP packet it cannot read), and
// when damaged EXIF data leaves no place for the tag.
TEST_F(Tool, TagSaysWhatItCouldNotKeep)
{
    const std::string broken
        = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x:xmpmeta><unclosed>";
    const std::string photo = WriteFile(In("broken.jpg"),
        Assemble(
            { Jfif(), ExifSegment(CameraExif(false)), Segment(0xE1, Bytes(broken.begin(), broken.end())) },
            EncodeImage(16, 16)));
    CliRun r = Cli({ "tag", photo, "--cell", "1-2-3-4", "--cell-note", "plain" });
    EXPECT_EQ(r.status, 0) << r.err;
    r = Cli({ "tag", photo, "--cell", "1-2-3-4", "--cell-note", "\xCE\x9A\xCE\xB1" });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
        "ormelin-tool: " + photo
            + ": tagged, but its XMP packet cannot be read, so the UTF-8 notes could not be kept: the tag "
              "block "
              "holds them with \"?\" for what Windows-1252 lacks\n");
    EXPECT_NE(Cli({ "show", photo }).out.find("  Cell note: ??\n"), std::string::npos);

    Bytes damaged = Assemble({ ExifSegment(CameraExif(false, "", false)) }, EncodeImage(16, 16));
    damaged[2 + 10 + 7] = 0x70; // IFD0 past the segment
    const std::string bad = WriteFile(In("damaged.jpg"), damaged);
    r = Cli({ "tag", bad, "--cell", "1-2-3-4" });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("its EXIF data is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(bad), damaged);
}

// show gives the numbers as stored: an Orientation SHORT whole, an exposure time in lowest terms.
TEST_F(Tool, ShowsOrientationWholeAndExposureReduced)
{
    const TagMaker m(false);
    ExifLayout layout;
    layout.ifd0 = { m.Ascii(0x010F, "Cam"), m.Short(0x0112, 0x0106) };
    layout.exif = { m.Rationals(0x829A, { { 10, 1250 } }) };
    const std::string photo
        = WriteFile(In("odd.jpg"), Assemble({ Jfif(), ExifSegment(layout) }, EncodeImage(16, 16)));
    const CliRun r = Cli({ "show", "--json", photo });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"orientation\":262,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"exposureTime\":\"1/125 seconds\""), std::string::npos) << r.out;
}

// Without --store: the store beside the executable (a portable copy), else, for an installed copy
// (share/ormelin/ beside bin/) and a build tree alike, the one in $XDG_DATA_HOME/ormelin/.
TEST_F(Tool, FindsTheProgramsOwnStoreWithoutStoreOption)
{
    const auto ini = [](const std::string& note) {
        const std::string text = "[1-2-3-4]\r\nmemo=" + note + "\r\n";
        return Bytes(text.begin(), text.end());
    };
    const fs::path portable = dir_ / "portable", installed = dir_ / "usr", xdg = dir_ / "xdg";
    const fs::path build = dir_ / "build";
    fs::create_directories(build);
    fs::copy_file(ORMELIN_TOOL, build / "ormelin-tool");
    fs::create_directories(portable);
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "share" / "ormelin");
    fs::create_directories(xdg / "ormelin");
    fs::copy_file(ORMELIN_TOOL, portable / "ormelin-tool");
    fs::copy_file(ORMELIN_TOOL, installed / "bin" / "ormelin-tool");
    WriteFile((portable / "settings.ini").string(), ini("beside"));
    WriteFile((xdg / "ormelin" / "settings.ini").string(), ini("user"));
    for (const auto& [tool, note] : { std::pair { portable / "ormelin-tool", "beside" },
             std::pair { installed / "bin" / "ormelin-tool", "user" },
             std::pair { build / "ormelin-tool", "user" } }) {
        SCOPED_TRACE(tool.string());
        const fs::path out = dir_ / "stdout.txt";
        const std::string command
            = "XDG_DATA_HOME='" + xdg.string() + "' '" + tool.string() + "' cells >'" + out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Text(out), std::string("1-2-3-4  ") + note + "\n");
    }
    // The installed copy's and the build tree's own folders are not used, nor written to.
    EXPECT_EQ(std::distance(fs::directory_iterator(installed / "bin"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(build), fs::directory_iterator()), 1);
}

// cells load puts the cell positions in the user's data folder (or --db), where finds them by our
// keys; a refused file or an interrupted load leaves the loaded positions as they were.
TEST_F(Tool, LoadsCellPositionsAndTellsWhereACellIs)
{
    const fs::path xdg = dir_ / "xdg";
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const std::string csv = (dir_ / "in" / "cells.csv").string();
    fs::copy_file(ORMELIN_CELLS_CSV, csv);
    CliRun r = Cli({ "cells", "load", csv });
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path db = xdg / "ormelin" / "cell-positions.sqlite";
    EXPECT_EQ(r.out.rfind("Loaded 11 rows (9 cells) into " + db.string() + " in ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s; 7 bad lines skipped\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, ""); // no progress bar but on a terminal
    struct stat st { };
    ASSERT_EQ(::stat((xdg / "ormelin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const Bytes loaded = ReadFile(db.string());

    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        { { "where", "262-1-1234-5678" },
            "52.520008 13.404954 \xC2\xB1"
            "1200 m\n" },
        { { "where", "222-01-100-7" },
            "41.902800 12.496400 \xC2\xB1"
            "2000 m\n" },
        { { "where", "262-1-4660-25600001" },
            "48.137108 11.575382 \xC2\xB1"
            "800 m\n" },
        { { "where", "262-1-1234-9999" }, "unknown\n" },
        { { "where", "--json", "0222-1-100-7" },
            "{\"cell\":\"222-1-100-7\",\"known\":true,\"latitude\":41.902800,\"longitude\":12.496400,"
            "\"range\":2000,\"samples\":5,\"radio\":\"UMTS\"}\n" },
        { { "where", "262-1-1234-9999", "--json" }, "{\"cell\":\"262-1-1234-9999\",\"known\":false}\n" },
        { { "where", "262-1-1234-5678", "--db", db.string() },
            "52.520008 13.404954 \xC2\xB1"
            "1200 m\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        r = Cli(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }

    // Refused: the old positions stay.
    r = Cli({ "cells", "load", photo_ });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
        "ormelin-tool: " + photo_
            + ": not a cell database CSV (its first line should be the header \"radio,mcc,net,area,cell,unit,"
              "lon,lat,range,samples,changeable,created,updated,averageSignal\" or a row in that column "
              "order); the cell database was not changed\n");
    EXPECT_EQ(ReadFile(db.string()), loaded);

    // --db names another database.
    const std::string other = (dir_ / "out" / "other.sqlite").string();
    r = Cli({ "cells", "load", "--db", other, csv });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(other));
    EXPECT_EQ(Cli({ "where", "--db", other, "222-1-100-7" }).out,
        "41.902800 12.496400 \xC2\xB1"
        "2000 m\n");

    // A per-country file comes without a header; its NR cells have 36-bit ids, keys like any
    // other for where and for a photo's tag.
    const std::string country = (dir_ / "in" / "314.csv").string();
    const std::string nrRow = "NR,314,200,1006,29337979658,0,-97,35,500,3,1,1,1,0\n";
    WriteFile(country, Bytes(nrRow.begin(), nrRow.end()));
    const std::string nrDb = (dir_ / "out" / "nr.sqlite").string();
    r = Cli({ "cells", "load", "--db", nrDb, country });
    EXPECT_EQ(r.status, 0) << r.err;
    r = Cli({ "where", "--db", nrDb, "314-200-1006-29337979658" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
        "35.000000 -97.000000 \xC2\xB1"
        "500 m\n");
    r = Cli({ "tag", photo_, "--cell", "314-200-1006-29337979658" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Cli({ "show", photo_ }).out.find("  Cell: 314-200-1006-29337979658\n"), std::string::npos);

    // A file size limit fails the load with a message, not with a kill by SIGXFSZ that leaves its
    // temporary database behind.
    const fs::path limited = dir_ / "limited";
    fs::create_directories(limited);
    const std::string underLimit = "ulimit -f 4; exec '" ORMELIN_TOOL "' cells load --db '"
        + (limited / "cells.sqlite").string() + "' '" + csv + "' >/dev/null 2>'" + (dir_ / "err.txt").string()
        + "'";
    const int limitedStatus = std::system(underLimit.c_str());
    EXPECT_TRUE(WIFEXITED(limitedStatus) && WEXITSTATUS(limitedStatus) == 1) << limitedStatus;
    EXPECT_NE(Text(dir_ / "err.txt").find(limited.string()), std::string::npos) << Text(dir_ / "err.txt");
    EXPECT_TRUE(fs::is_empty(limited));

    // export places the store's cells where the loaded database puts them.
    const std::string store = (dir_ / "placed").string();
    fs::create_directories(store);
    const std::string ini("[settings]\r\n\r\n[222-01-100-7]\r\nmemo=Roma\r\n\r\n[1-2-3-4]\r\nmemo=x\r\n");
    WriteFile(store + "/settings.ini", Bytes(ini.begin(), ini.end()));
    r = Cli({ "export", "--format", "geojson", "--store", store, "--db", other });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"coordinates\":[12.4964,41.9028]},\"properties\":{\"cell\":\"222-01-100-7\","
                         "\"place\":null,\"note\":\"Roma\""),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "1 cell without a known position left out\n");

    // SIGINT while a long load runs (millions of the same row, a small gzip file): exit 130,
    // the old database as it was, no temporary file left.
    const std::string slow = (dir_ / "in" / "slow.csv.gz").string();
    gzFile z = gzopen(slow.c_str(), "wb1");
    ASSERT_TRUE(z);
    gzputs(
        z, "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal\n");
    const std::string row = "GSM,262,9,9,9,0,13.400000,52.500000,900,3,1,1459692342,1459692342,0\n";
    std::string block;
    for (int i = 0; i < 10000; ++i)
        block += row;
    for (int i = 0; i < 300; ++i)
        gzwrite(z, block.data(), unsigned(block.size()));
    gzclose(z);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::freopen("/dev/null", "w", stdout);
        ::execl(ORMELIN_TOOL, ORMELIN_TOOL, "cells", "load", slow.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto temporary = [&] {
        for (const auto& e : fs::directory_iterator(xdg / "ormelin"))
            if (e.path().extension() == ".part")
                return true;
        return false;
    };
    for (int i = 0; i < 2000 && !temporary(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(ReadFile(db.string()), loaded);
    EXPECT_FALSE(temporary());
    EXPECT_EQ(Cli({ "where", "262-9-9-9" }).out, "unknown\n");
    ::unsetenv("XDG_DATA_HOME");
}

// Every cell of a store without a cell database: the CSV lists them all, GPX and GeoJSON leave
// them out and say how many on stderr; a file given with --out is replaced whole.
TEST_F(Tool, ExportWithoutACellDatabase)
{
    const std::string store = (dir_ / "store").string();
    const std::string ini(
        "[settings]\r\nprefw=320\r\n\r\n[222-1-1234-5678]\r\nmemo=Caff\xC3\xA8, \"bar\"\\nsecond\r\n"
        "222-1-1234-5678_1=/photos/a b.jpg\r\nt_222-1-1234-5678_1=first\r\n\r\n[1-2-3-4]\r\nmemo=x\r\n");
    WriteFile(store + "/settings.ini", Bytes(ini.begin(), ini.end()));
    const fs::path xdg = dir_ / "xdg"; // the default database: $XDG_DATA_HOME/ormelin/cell-positions.sqlite
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const std::string leftOut
        = "2 cells without a known position left out\normelin-tool: no cell database at "
        + (xdg / "ormelin" / "cell-positions.sqlite").string()
        + "; load one with 'ormelin-tool cells load FILE'\n";

    CliRun r = Cli({ "export", "--format", "csv", "--store", store });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
        "cell,latitude,longitude,range,note,place,photo 1,photo 1 note\r\n"
        "222-1-1234-5678,,,,\"Caff\xC3\xA8, \"\"bar\"\"\nsecond\",,/photos/a b.jpg,first\r\n"
        "1-2-3-4,,,,x,,,\r\n");

    r = Cli({ "export", "--format", "geojson", "--store", store });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
    EXPECT_EQ(r.err, leftOut);

    const fs::path gpx = dir_ / "out" / "places.gpx";
    WriteFile(gpx.string(), Bytes { 'o', 'l', 'd' });
    r = Cli({ "export", "--format", "gpx", "--store", store, "--out", gpx.string() });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, leftOut);
    const std::string xml = Text(gpx);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"", 0), 0u) << xml;
    EXPECT_EQ(xml.find("<wpt"), std::string::npos);
    const std::string validate
        = "xmllint --noout --nonet --schema '" ORMELIN_GPX_SCHEMA "' '" + gpx.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(validate.c_str()), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1);
    ::unsetenv("XDG_DATA_HOME");
}

// A photo's or a store's texts may carry terminal escape sequences (set the window title, clear the
// screen, write the clipboard): text output shows them escaped, --json and files carry them as
// they are, and the export escapes them only on a terminal.
TEST_F(Tool, TextOutputShowsControlCharactersEscaped)
{
    const std::string title = "\x1B]0;owned\x07", clear = "\x1B[2J",
                      csi = "\xC2\x9B"
                            "31m";
    const std::string shown = "\\x1B]0;owned\\x07", shownClear = "\\x1B[2J", shownCsi = "\\u009B31m";
    const std::string store = (dir_ / "store").string();
    // (The store trims control characters at the ends of a value: these sit inside.)
    const std::string ini = "[222-1-1234-5678]\r\nmemo=a" + title + "b\r\n222-1-1234-5678_1=/p/" + csi
        + ".jpg\r\nt_222-1-1234-5678_1=c" + clear + "\tx\r\n";
    WriteFile(store + "/settings.ini", Bytes(ini.begin(), ini.end()));

    CliRun r = Cli({ "cells", "--store", store });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out, "222-1-1234-5678  a" + shown + "b\n  /p/" + shownCsi + ".jpg  c" + shownClear + "\\tx\n");
    r = Cli({ "cells", "--json", "--store", store });
    EXPECT_NE(r.out.find("\"note\":\"a\\u001b]0;owned\\u0007b\""), std::string::npos) << r.out;

    const std::string described = WriteFile(In("described.jpg"),
        Assemble(
            { Jfif(), ExifSegment(CameraExif(false, "sunset" + clear + title + "!")) }, EncodeImage(16, 16)));
    r = Cli({ "show", described });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Description: sunset" + shownClear + shown + "!\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;

    // Through a pipe the CSV is the file as it is; on a terminal (script gives the tool one) the
    // escape sequences are shown, and the rows still end in CR LF.
    r = Cli({ "export", "--format", "csv", "--store", store });
    EXPECT_NE(r.out.find(",a" + title + "b,"), std::string::npos) << r.out;
    const fs::path typescript = dir_ / "typescript.txt";
    const std::string onTerminal = "script -qec \"'" ORMELIN_TOOL "' export --format csv --store '" + store
        + "'\" /dev/null >'" + typescript.string() + "' </dev/null";
    ASSERT_EQ(std::system(onTerminal.c_str()), 0);
    const std::string seen = Text(typescript);
    EXPECT_NE(seen.find("222-1-1234-5678,,,,a" + shown + "b,,/p/" + shownCsi + ".jpg,"), std::string::npos)
        << seen;
    EXPECT_EQ(seen.find('\x1B'), std::string::npos) << seen;
}

// 16 MiB of empty segments (4 million of them) before the EXIF segment: tag and strip walk them
// without a list of them, so both work in 200 MB of address space (with a list they ran out of
// it; 64 MiB of such segments took 0.9 GB).
TEST_F(Tool, MillionsOfEmptySegmentsFitInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    const Bytes plain = ReadFile(photo_);
    Bytes padded(plain.begin(), plain.begin() + 2);
    for (std::size_t i = 0; i < (std::size_t(16) << 20) / 4; ++i)
        padded.insert(padded.end(), { 0xFF, 0xEF, 0x00, 0x02 });
    padded.insert(padded.end(), plain.begin() + 2, plain.end());
    const std::string photo = WriteFile(In("padded.jpg"), padded);
    const std::string limited = "ulimit -v 200000; exec '" ORMELIN_TOOL "' ";
    const std::string tag = limited + "tag '" + photo + "' --cell 222-1-1234-5678 >/dev/null 2>&1";
    EXPECT_EQ(std::system(tag.c_str()), 0);
    TExif x;
    x.ReadExif(photo);
    EXPECT_EQ(x.ImageDescription, MakeTagBlock("", "", "222-1-1234-5678"));
    const std::string copy = (dir_ / "out" / "padded.jpg").string();
    const std::string strip = limited + "strip '" + photo + "' --out '" + copy + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(strip.c_str()), 0);
    EXPECT_TRUE(fs::is_regular_file(copy));
}
