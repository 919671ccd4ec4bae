// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a cell database CSV and looking our keys up in it, against the made-up rows of
// cells.csv (well-formed rows, malformed lines, a cell listed under three radio types).
#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Gzip(const std::string& bytes)
{
    uLongf size = compressBound(uLong(bytes.size())) + 64;
    std::string out(size, '\0');
    z_stream z {};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); // gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The names in `dir` (the database and anything a load left behind).
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CellDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("places_celldb_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "db");
        fs::create_directories(dir_ / "in");
        csv_ = Slurp(ORMELIN_CELLS_CSV);
        ASSERT_FALSE(csv_.empty());
        db_ = (dir_ / "db" / kCellDatabaseFileName).string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string In(const std::string& name, const std::string& bytes)
    {
        const fs::path p = dir_ / "in" / name;
        Put(p, bytes);
        return p.string();
    }

    fs::path dir_;
    std::string csv_;
    std::string db_;
};

std::optional<CellPosition> FindIn(const std::string& db, const std::string& key)
{
    std::string error;
    const auto cells = CellDatabase::Open(db, error);
    EXPECT_TRUE(cells) << error;
    return cells ? cells->Find(key) : std::nullopt;
}

} // namespace

// Plain and gzip input load the same cells; our keys find them whatever the radio type (the LTE
// key carries the TAC), with MNC "01" and "1" alike; duplicates keep the most samples.
TEST_F(CellDatabaseTest, LoadsPlainAndGzipAndFindsOurKeys)
{
    for (const std::string& input : { In("cells.csv", csv_), In("cells.csv.gz", Gzip(csv_)) }) {
        SCOPED_TRACE(input);
        std::uint64_t lastDone = 0, total = 0;
        const CellLoadResult r = LoadCellDatabase(input, db_, [&](std::uint64_t done, std::uint64_t all) {
            lastDone = done;
            total = all;
            return true;
        });
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.rowsLoaded, 11u);
        EXPECT_EQ(r.badLines, 7u);
        EXPECT_EQ(r.cells, 9u);
        EXPECT_EQ(total, fs::file_size(input));
        EXPECT_EQ(lastDone, total);
        EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });

        std::string error;
        const auto cells = CellDatabase::Open(db_, error);
        ASSERT_TRUE(cells) << error;
        struct Case {
            const char* key;
            bool known;
            double lat = 0, lon = 0;
            int range = 0, samples = 0;
            const char* radio = "";
        };
        const Case cases[] = {
            { "262-1-1234-5678", true, 52.520008, 13.404954, 1200, 12, "GSM" },
            { "262-1-4660-25600001", true, 48.137108, 11.575382, 800, 40, "LTE" },
            { "222-1-100-7", true, 41.9028, 12.4964, 2000, 5, "UMTS" },
            { "222-01-100-7", true, 41.9028, 12.4964, 2000, 5, "UMTS" },
            { "222-001-0100-0007", true, 41.9028, 12.4964, 2000, 5, "UMTS" },
            { " 222-1-100-7\n", true, 41.9028, 12.4964, 2000, 5, "UMTS" },
            { "222-10-300-9", true, 45.464, 9.19, 3500, 2, "GSM" },
            // Three radio types: the most samples win, the first of them on a tie.
            { "208-1-500-42", true, 48.86, 2.351, 700, 9, "UMTS" },
            { "310-260-0-4294967295", true, 37.7749, -122.4194, 300, 7, "NR" },
            { "262-2-77-88", true, 50.1109, 8.6821, 1500, 4, "GSM" }, // a CR LF line
            { "262-2-77-89", true, 50.111, 8.6822, 1600, 6, "UMTS" }, // the last line, no line end
            { "262-1-1234-5679", false }, // its line was malformed
            { "262-1-1234-9999", false },
            { "222-100-7", false },
            { "222-1-100-7-1", false },
            { "222-1-100-x", false },
            { "222-1--7", false },
            { "-222-1-100-7", false },
            { "222-1-100-+7", false },
            { "262-1-1234-4294967296", true, 52.5, 13.4, 1200, 12, "GSM" }, // above 32 bits
            { "262-1-1234-68719476736", false }, // above 36 bits
            { "262-1-4294967296-5678", false },
            { "", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            const std::optional<CellPosition> p = cells->Find(c.key);
            ASSERT_EQ(p.has_value(), c.known);
            if (!p)
                continue;
            EXPECT_DOUBLE_EQ(p->latitude, c.lat);
            EXPECT_DOUBLE_EQ(p->longitude, c.lon);
            EXPECT_EQ(p->rangeMeters, c.range);
            EXPECT_EQ(p->samples, c.samples);
            EXPECT_EQ(p->radio, c.radio);
        }
    }
}

// A file that is not such a CSV, or holds no usable row, or is cut short, is refused with a
// message naming it; the database loaded before stays as it was and nothing is left beside it.
TEST_F(CellDatabaseTest, RefusedInputKeepsTheOldDatabase)
{
    ASSERT_TRUE(LoadCellDatabase(In("good.csv", csv_), db_).ok);
    const std::string before = Slurp(db_);
    const std::string header = csv_.substr(0, csv_.find('\n') + 1);
    const std::string gz = Gzip(csv_);
    fs::create_directories(dir_ / "in" / "folder");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        { In("photo.jpg",
              std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12) + std::string(9000, '\x01')),
            "not a cell database CSV" },
        { In("other.csv", "id,lat,lon\n1,52.5,13.4\n"), "not a cell database CSV" },
        { In("semicolons.csv",
              "radio;mcc;net;area;cell;unit;lon;lat;range;samples;changeable;created;updated;"
              "averageSignal\n"),
            "not a cell database CSV" },
        { In("empty.csv", ""), "empty file" },
        { In("header-only.csv", header), "no cell rows" },
        { In("all-bad.csv", header + "GSM,1,2\nx,y\n"), "no cell rows in the file (2 malformed lines)" },
        { In("cut.csv.gz", gz.substr(0, gz.size() / 2)), "ends early" },
        { In("damaged.csv.gz", gz.substr(0, 20) + std::string(200, 'x') + gz.substr(220)),
            "damaged compressed data" },
        { (dir_ / "in" / "missing.csv").string(), "No such file or directory" },
        { (dir_ / "in" / "folder").string(), "not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CellLoadResult r = LoadCellDatabase(c.path, db_);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.error.rfind(c.path + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(Slurp(db_), before);
        EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });
    }
    EXPECT_TRUE(FindIn(db_, "262-1-1234-5678"));

    // A folder where the database should be is not replaced.
    const std::string folder = (dir_ / "in" / "folder").string();
    const CellLoadResult r = LoadCellDatabase(In("good.csv", csv_), folder);
    EXPECT_EQ(r.error, folder + ": not a regular file");
    EXPECT_TRUE(fs::is_directory(folder));
}

// The header as a spreadsheet may save it: a byte order mark, CR LF, other case, quotes.
TEST_F(CellDatabaseTest, AcceptsTheHeaderWithMarkCaseAndQuotes)
{
    const std::string csv
        = "\xEF\xBB\xBF\"Radio\",MCC,Net,Area,Cell,Unit,Lon,Lat,Range,Samples,Changeable,Created,"
          "Updated,AverageSignal\r\nLTE,262,1,4660,25600001,0,11.575382,48.137108,800,40,1,1,1,0\r\n";
    const CellLoadResult r = LoadCellDatabase(In("excel.csv", csv), db_);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rowsLoaded, 1u);
    EXPECT_TRUE(FindIn(db_, "262-1-4660-25600001"));
}

// The per-country files come without a header: a first line that is a row in the header's
// column order is the first row, an NR row's 36-bit cell id and 24-bit area code are keys like
// any other. A first line that is neither header nor row is still refused.
TEST_F(CellDatabaseTest, LoadsAFileWithoutHeader)
{
    const std::string rows = "NR,314,200,1006,29337979658,0,-97.5,35.4,500,3,1,1,1,0\n"
                             "NR,310,260,16777215,68719476735,,-122.4194,37.7749,300,7,1,1,1,\n"
                             "GSM,262,1,1234\n"
                             "LTE,262,1,4660,25600001,0,11.575382,48.137108,800,40,1,1,1,0\n";
    for (const std::string& input :
        { In("314.csv", rows), In("314.csv.gz", Gzip(rows)), In("bom.csv", "\xEF\xBB\xBF" + rows) }) {
        SCOPED_TRACE(input);
        const CellLoadResult r = LoadCellDatabase(input, db_);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.rowsLoaded, 3u);
        EXPECT_EQ(r.badLines, 1u);
        const auto nr = FindIn(db_, "314-200-1006-29337979658");
        ASSERT_TRUE(nr);
        EXPECT_DOUBLE_EQ(nr->latitude, 35.4);
        EXPECT_EQ(nr->radio, "NR");
        EXPECT_TRUE(FindIn(db_, "310-260-16777215-68719476735"));
        EXPECT_TRUE(FindIn(db_, "262-1-4660-25600001"));
    }
    for (const std::string& first : { std::string("radio,mcc,net,area,cell,unit,lon,lat,range,samples\n"),
             std::string("GSM,262,1,1234\n"), std::string("\n") }) {
        SCOPED_TRACE(first);
        const CellLoadResult r = LoadCellDatabase(In("bad-first.csv", first + rows), db_);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("not a cell database CSV"), std::string::npos) << r.error;
    }
}

// A cancel while the lines are read or while the table is built keeps the old database and
// leaves no temporary file; a temporary file a killed load left is removed by the next load.
TEST_F(CellDatabaseTest, CancelKeepsTheOldDatabase)
{
    // Enough rows that reading takes several chunks and the table building is heard too.
    std::string many = csv_.substr(0, csv_.find('\n') + 1);
    for (int i = 0; i < 60000; ++i)
        many += "LTE,262,3," + std::to_string(i % 97) + "," + std::to_string(i)
            + ",0,10.123456,50.654321,1000,3,1,1459692342,1459692342,0\n";
    const std::string bigger = In("many.csv", many);
    int calls = 0;
    ASSERT_TRUE(
        LoadCellDatabase(bigger, db_, [&](std::uint64_t, std::uint64_t) { return ++calls, true; }).ok);
    ASSERT_GT(calls, 3);
    ASSERT_TRUE(LoadCellDatabase(In("good.csv", csv_), db_).ok);
    const std::string before = Slurp(db_);

    for (const int stopAt : { 1, 2, calls }) {
        SCOPED_TRACE(stopAt);
        int n = 0;
        const CellLoadResult r
            = LoadCellDatabase(bigger, db_, [&](std::uint64_t, std::uint64_t) { return ++n < stopAt; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(Slurp(db_), before);
        EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });
    }
    EXPECT_FALSE(FindIn(db_, "262-3-0-0"));

    // What a load killed a moment ago left (its temporary database, its unlocked lock file) is
    // removed by the next load at once, not only once it is old.
    const fs::path stale = dir_ / "db" / (std::string(".") + kCellDatabaseFileName + ".killed.part");
    Put(stale, "half a database");
    Put(dir_ / "db" / (std::string(".") + kCellDatabaseFileName + ".lock"), "");
    ASSERT_TRUE(LoadCellDatabase(bigger, db_).ok);
    EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });
    EXPECT_TRUE(FindIn(db_, "262-3-0-0"));
}

// Every row of the table, in key order.
std::string Dump(const std::string& db)
{
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            h, "SELECT * FROM cells ORDER BY 1, 2, 3, 4",
            [](void* to, int n, char** values, char**) {
                for (int i = 0; i < n; ++i)
                    *static_cast<std::string*>(to) += std::string(values[i] ? values[i] : "NULL") + ",";
                *static_cast<std::string*>(to) += "\n";
                return 0;
            },
            &out, nullptr);
    sqlite3_close(h);
    return out;
}

// A load larger than one sorted batch merges sorted runs: whatever the number of runs, the
// table is the one a single batch builds, a cell listed in several runs keeps the row with the
// most samples (the first of them on a tie), and nothing is left beside the database; a cancel
// while the runs are merged keeps the old database.
TEST_F(CellDatabaseTest, MergedRunsBuildTheSameTable)
{
    std::string many = csv_.substr(0, csv_.find('\n') + 1);
    unsigned seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int i = 0; i < 5000; ++i) // about 400 cells, each listed many times, samples often tied
        many += std::string(i % 3 ? "LTE" : "GSM") + ",262,3," + std::to_string(next() % 20) + ","
            + std::to_string(next() % 20) + ",0,10." + std::to_string(i) + ",50.5," + std::to_string(i) + ","
            + std::to_string(next() % 8) + ",1,1459692342,1459692342,0\n";
    const std::string input = In("many.csv", many);
    ASSERT_TRUE(LoadCellDatabase(input, db_).ok);
    const std::string oneBatch = Dump(db_);
    ASSERT_NE(oneBatch, "");
    for (const std::size_t batchRows : { 1, 2, 7, 1000, 4999 }) {
        SCOPED_TRACE(batchRows);
        fs::remove(db_);
        const CellLoadResult r = LoadCellDatabase(input, db_, {}, batchRows);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.rowsLoaded, 5000u);
        EXPECT_EQ(Dump(db_), oneBatch);
        EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });
    }
    // The fixture's cell under three radio types, each in a run of its own.
    ASSERT_TRUE(LoadCellDatabase(In("good.csv", csv_), db_, {}, 1).ok);
    const std::optional<CellPosition> p = FindIn(db_, "208-1-500-42");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->samples, 9);
    EXPECT_EQ(p->radio, "UMTS");

    const std::string before = Slurp(db_);
    int calls = 0;
    ASSERT_TRUE(LoadCellDatabase(
        input, db_, [&](std::uint64_t, std::uint64_t) { return ++calls, true; }, 7)
                    .ok);
    ASSERT_TRUE(LoadCellDatabase(In("good.csv", csv_), db_).ok);
    int n = 0;
    const CellLoadResult r = LoadCellDatabase(
        input, db_, [&](std::uint64_t, std::uint64_t) { return ++n < calls; }, 7);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(Slurp(db_), before);
    EXPECT_EQ(Names(dir_ / "db"), std::vector<std::string> { kCellDatabaseFileName });
}

// While one load runs, another into the same database is refused and removes nothing of it; a
// temporary name of another user is left alone.
TEST_F(CellDatabaseTest, OneLoadAtATimeAndOnlyOurLeftoversGo)
{
    const std::string csv = In("good.csv", csv_);
    ASSERT_TRUE(LoadCellDatabase(csv, db_).ok);
    const fs::path running = dir_ / "db" / (std::string(".") + kCellDatabaseFileName + ".running.part");
    Put(running, "being built");
    CellLoadResult second;
    ASSERT_TRUE(LoadCellDatabase(csv, db_, [&](std::uint64_t, std::uint64_t) {
        if (second.error.empty())
            second = LoadCellDatabase(csv, db_);
        return true;
    }).ok);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, db_ + ": another load of cell positions into it is under way");
    EXPECT_FALSE(fs::exists(running)) << "removed by the first load, before it started";

    if (::geteuid() == 0) {
        const fs::path foreign = dir_ / "db" / (std::string(".") + kCellDatabaseFileName + ".other.part");
        Put(foreign, "another user's");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(LoadCellDatabase(csv, db_).ok);
        EXPECT_TRUE(fs::exists(foreign));
    }
}

// The target is replaced only when it is missing or a cell database: a settings.ini named by
// mistake, another program's database or a symbolic link stays as it was.
TEST_F(CellDatabaseTest, LoadReplacesOnlyACellDatabase)
{
    const std::string csv = In("good.csv", csv_);
    const fs::path other = dir_ / "db" / "other.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE cells(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Put(dir_ / "db" / "settings.ini", "[settings]\r\nprefw=320\r\n");
    Put(dir_ / "db" / "empty.sqlite", "");
    ASSERT_TRUE(LoadCellDatabase(csv, db_).ok);
    fs::create_symlink(db_, dir_ / "db" / "link.sqlite");
    for (const char* name : { "settings.ini", "other.sqlite", "empty.sqlite", "link.sqlite" }) {
        SCOPED_TRACE(name);
        const fs::path target = dir_ / "db" / name;
        const std::string before = Slurp(target);
        const CellLoadResult r = LoadCellDatabase(csv, target.string());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind(target.string() + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(name == std::string("link.sqlite") ? "symbolic link" : "not a cell database"),
            std::string::npos)
            << r.error;
        EXPECT_EQ(Slurp(target), before);
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "db" / "link.sqlite"));
    ASSERT_TRUE(LoadCellDatabase(csv, db_).ok) << "a cell database is replaced";
}

// A compressed file that expands absurdly (a header, then gigabytes of zeros) stops early with a
// message instead of costing minutes of CPU.
TEST_F(CellDatabaseTest, AbsurdExpansionStopsTheLoad)
{
    const std::string header = csv_.substr(0, csv_.find('\n') + 1);
    const std::string bomb = In("bomb.csv.gz", Gzip(header + std::string(std::size_t(64) << 20, '\0')));
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    const CellLoadResult r = LoadCellDatabase(bomb, db_);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(
        r.error, bomb + ": expands more than 200 times, which no cell database CSV does; nothing loaded");
    EXPECT_FALSE(fs::exists(db_));
    EXPECT_TRUE(fs::is_empty(dir_ / "db"));
}

// Opening: a missing file, a file of another kind and a database of another program are told
// apart from a cell database.
TEST_F(CellDatabaseTest, OpenRefusesWhatIsNoCellDatabase)
{
    const std::string other = (dir_ / "in" / "other.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE cells(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        { (dir_ / "in" / "missing.sqlite").string(), "No such file or directory" },
        { In("text.sqlite", std::string(2000, 'x')), "not a cell database" },
        { other, "not a cell database" },
        { (dir_ / "in").string(), "not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(CellDatabase::Open(c.path, error));
        EXPECT_EQ(error, c.path + ": " + c.message);
    }
}
