// Loading a cell database CSV and looking cells up, beside the sqlite3 program's `.import --csv`
// of the same file into a plain table, in the same run.
// Run: build/default/bin/cell_load_bench [rows] (2,000,000 made-up rows by default, about the
// size of one country's export), with `sqlite3` on the PATH for the comparison.
//
// The rows are made up: a few networks of one country, random areas and cells, positions within
// the country, about 1% of the cells listed twice (another radio type, fewer samples), in random
// order. Each load runs on the plain and on the gzip file; each timing is the best of `rounds`.
#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;
constexpr int kLookups = 200000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Made {
    std::vector<std::string> keys; // every tenth cell's key, for the lookups
};

// Writes `rows` data lines (and the header) to `plain` and, gzip-compressed, to `gz`.
Made MakeCsv(long rows, const fs::path& plain, const fs::path& gz)
{
    Made made;
    std::mt19937_64 rng(15);
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    gzFile z = gzopen(gz.c_str(), "wb6");
    if (!out || !z) {
        std::perror("cannot write the CSV");
        std::exit(1);
    }
    const char* header
        = "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal\n";
    std::fputs(header, out);
    gzputs(z, header);
    const char* radios[] = { "GSM", "UMTS", "LTE", "LTE", "NR" };
    char line[256];
    for (long i = 0; i < rows; ++i) {
        const char* radio = radios[rng() % 5];
        const unsigned mnc = 1 + unsigned(rng() % 4);
        const unsigned area = 1 + unsigned(rng() % 65000);
        const unsigned cell = unsigned(rng() % (radio[0] == 'G' ? 65535u : 268435455u));
        const double lon = 6.0 + double(rng() % 9000000) / 1e6;
        const double lat = 47.3 + double(rng() % 7700000) / 1e6;
        const unsigned range = 100 + unsigned(rng() % 20000);
        const unsigned samples = 1 + unsigned(rng() % 500);
        const long created = 1300000000 + long(rng() % 400000000);
        int n = std::snprintf(line, sizeof line, "%s,262,%u,%u,%u,0,%.6f,%.6f,%u,%u,1,%ld,%ld,0\n", radio,
            mnc, area, cell, lon, lat, range, samples, created, created + 86400);
        std::fwrite(line, 1, size_t(n), out);
        gzwrite(z, line, unsigned(n));
        if (i % 100 == 0 && i + 1 < rows) { // the same cell under another radio type, fewer samples
            n = std::snprintf(line, sizeof line, "GSM,262,%u,%u,%u,0,%.6f,%.6f,%u,%u,1,%ld,%ld,0\n", mnc,
                area, cell, lon + 0.001, lat, range, samples / 2, created, created);
            std::fwrite(line, 1, size_t(n), out);
            gzwrite(z, line, unsigned(n));
            ++i;
        }
        if (i % 10 == 0)
            made.keys.push_back(
                "262-" + std::to_string(mnc) + "-" + std::to_string(area) + "-" + std::to_string(cell));
    }
    std::fclose(out);
    gzclose(z);
    return made;
}

double Best(const std::function<double()>& run)
{
    double best = 1e30;
    for (int i = 0; i < kRounds; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
    const fs::path dir = fs::temp_directory_path() / ("cell_load_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path plain = dir / "cells.csv", gz = dir / "cells.csv.gz", db = dir / "cells.sqlite";
    std::printf("making %ld rows...\n", rows);
    const Made made = MakeCsv(rows, plain, gz);
    std::printf("  %s: %.1f MB, %s: %.1f MB\n", plain.filename().c_str(), double(fs::file_size(plain)) / 1e6,
        gz.filename().c_str(), double(fs::file_size(gz)) / 1e6);

    CellLoadResult last;
    const auto load = [&](const fs::path& csv) {
        return Best([&] {
            last = LoadCellDatabase(csv, db);
            if (!last.ok) {
                std::fprintf(stderr, "load failed: %s\n", last.error.c_str());
                std::exit(1);
            }
            return last.seconds;
        });
    };
    const double ours = load(plain);
    const double oursGz = load(gz);
    std::printf("ours, plain:       %6.2f s  %9.0f rows/s  (%llu rows, %llu cells, %llu bad lines)\n", ours,
        double(last.rowsLoaded) / ours, (unsigned long long)last.rowsLoaded, (unsigned long long)last.cells,
        (unsigned long long)last.badLines);
    std::printf("ours, gzip:        %6.2f s  %9.0f rows/s\n", oursGz, double(last.rowsLoaded) / oursGz);

    const fs::path importDb = dir / "import.sqlite";
    bool haveSqlite = true;
    const double reference = Best([&] {
        fs::remove(importDb);
        const std::string command
            = "sqlite3 '" + importDb.string() + "' '.import --csv " + plain.string() + " cells'";
        const double t0 = Now();
        const int st = std::system(command.c_str());
        const double t = Now() - t0;
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            haveSqlite = false;
        return t;
    });
    if (haveSqlite)
        std::printf(
            "sqlite3 .import:   %6.2f s  %9.0f rows/s  (plain table, no key, no checks)  ours/import %.2fx\n",
            reference, double(last.rowsLoaded) / reference, ours / reference);
    else
        std::printf("sqlite3 .import: not run (needs the sqlite3 program, Debian package sqlite3)\n");

    std::string error;
    const auto cells = CellDatabase::Open(db, error);
    if (!cells) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::mt19937 rng(7);
    long found = 0;
    for (int i = 0; i < 1000; ++i) // warm up
        found += cells->Find(made.keys[rng() % made.keys.size()]).has_value();
    found = 0;
    const double t0 = Now();
    for (int i = 0; i < kLookups; ++i)
        found += cells->Find(made.keys[rng() % made.keys.size()]).has_value();
    const double per = (Now() - t0) / kLookups;
    std::printf("lookup (warm):     %6.2f us per lookup  (%ld of %d found)\n", per * 1e6, found, kLookups);
    fs::remove_all(dir);
    return 0;
}
