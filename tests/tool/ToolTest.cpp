// ormelin-tool as a user runs it: each case gives the arguments and checks the exit code, what
// stdout and stderr say, and that no file changed that was not meant to.
#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "tests/fixtures/JpegFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
             "  Cell note: " + cellNote + "\n", "  Photo note: ab\n",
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
             std::string(",\"photoNote\":\"ab\""),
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
    EXPECT_EQ(r.out, "222-1-1234-5678  " + cellNote + "\n  " + imported.string() + "  ab\n");
    r = Cli({ "cells", "--json", "--store", store });
    EXPECT_EQ(r.out,
        "{\"cell\":\"222-1-1234-5678\",\"note\":\"" + cellNote + "\",\"photos\":[{\"path\":\""
            + imported.string() + "\",\"note\":\"ab\"}]}\n");
}

// Without --store: the store beside the executable (a build tree, a portable copy), else, for an
// installed copy (share/ormelin/ beside bin/), the one in $XDG_DATA_HOME/ormelin/.
TEST_F(Tool, FindsTheProgramsOwnStoreWithoutStoreOption)
{
    const auto ini = [](const std::string& note) {
        const std::string text = "[1-2-3-4]\r\nmemo=" + note + "\r\n";
        return Bytes(text.begin(), text.end());
    };
    const fs::path portable = dir_ / "portable", installed = dir_ / "usr", xdg = dir_ / "xdg";
    fs::create_directories(portable);
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "share" / "ormelin");
    fs::create_directories(xdg / "ormelin");
    fs::copy_file(ORMELIN_TOOL, portable / "ormelin-tool");
    fs::copy_file(ORMELIN_TOOL, installed / "bin" / "ormelin-tool");
    WriteFile((portable / "settings.ini").string(), ini("beside"));
    WriteFile((xdg / "ormelin" / "settings.ini").string(), ini("user"));
    for (const auto& [tool, note] : { std::pair { portable / "ormelin-tool", "beside" },
             std::pair { installed / "bin" / "ormelin-tool", "user" } }) {
        SCOPED_TRACE(tool.string());
        const fs::path out = dir_ / "stdout.txt";
        const std::string command
            = "XDG_DATA_HOME='" + xdg.string() + "' '" + tool.string() + "' cells >'" + out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Text(out), std::string("1-2-3-4  ") + note + "\n");
    }
    // The installed copy's own folder is not used, nor written to.
    EXPECT_EQ(std::distance(fs::directory_iterator(installed / "bin"), fs::directory_iterator()), 1);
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
        "cell,latitude,longitude,range,note,photo 1,photo 1 note\r\n"
        "222-1-1234-5678,,,,\"Caff\xC3\xA8, \"\"bar\"\"\nsecond\",/photos/a b.jpg,first\r\n"
        "1-2-3-4,,,,x,,\r\n");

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
