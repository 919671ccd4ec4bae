// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a cell database CSV and looking cells up, beside the sqlite3 program's `.import --csv`
// of the same file into the same keyed table, in the same run.
// Run: build/default/bin/cell_load_bench [rows] [rounds] (2,000,000 made-up rows by default,
// about the size of one country's export; the whole world's is about 45,000,000), with
// `sqlite3` on the PATH for the comparison.
//
// The rows come from CellRows.h: the whole world's shape, random order, about 1% repeated
// cells. Each load runs on the plain file and, up to 5,000,000 rows, on its gzip copy; each
// timing is the best of `rounds` (3 by default up to 5,000,000 rows, else 1). Printed: the
// time, rows per second, the load's peak resident memory and the size of the database.
#include "CellRows.h"
#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"
#include "places/CellSchema.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr int kLookups = 200000;
constexpr long kGzipUpTo = 5000000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Made {
    std::vector<std::string> keys; // some cells' keys, for the lookups
};

// Writes `rows` data lines (and the header) to `plain` and, when `gz` is not empty,
// gzip-compressed to `gz`.
Made MakeCsv(long rows, const fs::path& plain, const fs::path& gz)
{
    Made made;
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    gzFile z = gz.empty() ? nullptr : gzopen(gz.c_str(), "wb6");
    if (!out || (!gz.empty() && !z)) {
        std::perror("cannot write the CSV");
        std::exit(1);
    }
    std::fputs(cellrows::kHeader, out);
    if (z)
        gzputs(z, cellrows::kHeader);
    long n = 0;
    cellrows::Generate(
        rows, 15,
        [&](const char* text, std::size_t size) {
            std::fwrite(text, 1, size, out);
            if (z)
                gzwrite(z, text, unsigned(size));
        },
        [&](const cellrows::Key& k) {
            if (++n % 10 == 0 && made.keys.size() < 1000000)
                made.keys.push_back(std::to_string(k.mcc) + "-" + std::to_string(k.mnc) + "-"
                    + std::to_string(k.area) + "-" + std::to_string(k.cell));
        });
    if (std::fclose(out) != 0 || (z && gzclose(z) != Z_OK)) {
        std::perror("cannot write the CSV");
        std::exit(1);
    }
    return made;
}

int g_rounds = 3;

double Best(const std::function<double()>& run)
{
    double best = 1e30;
    for (int i = 0; i < g_rounds; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
    g_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : rows <= kGzipUpTo ? 3 : 1;
    const fs::path dir = fs::temp_directory_path() / ("cell_load_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path plain = dir / "cells.csv", db = dir / "cells.sqlite";
    const fs::path gz = rows <= kGzipUpTo ? dir / "cells.csv.gz" : fs::path();
    std::printf("making %ld rows...\n", rows);
    const Made made = MakeCsv(rows, plain, gz);
    std::printf("  %s: %.1f MB", plain.filename().c_str(), double(fs::file_size(plain)) / 1e6);
    if (!gz.empty())
        std::printf(", %s: %.1f MB", gz.filename().c_str(), double(fs::file_size(gz)) / 1e6);
    std::printf("  (best of %d)\n", g_rounds);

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
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "ours, plain:       %7.2f s  %9.0f rows/s  %6.1f ns/row  (%llu rows, %llu cells, %llu bad lines)\n",
        ours, double(last.rowsLoaded) / ours, ours / double(last.rowsLoaded) * 1e9,
        (unsigned long long)last.rowsLoaded, (unsigned long long)last.cells,
        (unsigned long long)last.badLines);
    std::printf("  peak resident memory of this process: %.0f MB; database %.1f MB\n",
        double(usage.ru_maxrss) / 1024, double(fs::file_size(db)) / 1e6);
    if (!gz.empty()) {
        const double oursGz = load(gz);
        std::printf("ours, gzip:        %7.2f s  %9.0f rows/s\n", oursGz, double(last.rowsLoaded) / oursGz);
    }

    // The anchor: the same keyed table with the same settings, the rows put in through a view
    // whose trigger keeps the row with the most samples of each cell, as the load does.
    const fs::path importDb = dir / "import.sqlite";
    const std::string schema = std::string(cellschema::kCreateTable)
        + "; CREATE VIEW rows AS SELECT radio, mcc, mnc AS net, area, cell, 0 AS unit, lon, lat, range,"
          " samples, 0 AS changeable, 0 AS created, 0 AS updated, 0 AS averageSignal FROM cells;"
          " CREATE TRIGGER put INSTEAD OF INSERT ON rows BEGIN INSERT INTO cells VALUES(new.mcc,"
          " new.net, new.area, new.cell, new.radio, new.lat, new.lon, new.range, new.samples) ON CONFLICT"
          " DO UPDATE SET radio = excluded.radio, lat = excluded.lat, lon = excluded.lon,"
          " range = excluded.range, samples = excluded.samples WHERE excluded.samples > samples; END;";
    bool haveSqlite = true;
    const double reference = Best([&] {
        fs::remove(importDb);
        const std::string create = "sqlite3 '" + importDb.string() + "' '" + schema + "'";
        if (std::system(create.c_str()) != 0)
            haveSqlite = false;
        const std::string command = "sqlite3 -cmd 'PRAGMA journal_mode=OFF' -cmd 'PRAGMA synchronous=OFF'"
                                    " -cmd 'PRAGMA cache_size=-32768' '"
            + importDb.string() + "' '.import --csv --skip 1 " + plain.string() + " rows' >/dev/null";
        const double t0 = Now();
        const int st = std::system(command.c_str());
        const double t = Now() - t0;
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            haveSqlite = false;
        return t;
    });
    if (haveSqlite)
        std::printf(
            "sqlite3 .import:   %7.2f s  %9.0f rows/s  %6.1f ns/row  (same keyed table; database %.1f MB)"
            "  ours/import %.2fx\n",
            reference, double(last.rowsLoaded) / reference, reference / double(last.rowsLoaded) * 1e9,
            double(fs::file_size(importDb)) / 1e6, ours / reference);
    else
        std::printf("sqlite3 .import: not run (needs the sqlite3 program, Debian package sqlite3)\n");
    fs::remove(importDb);
    fs::remove(plain);
    if (!gz.empty())
        fs::remove(gz);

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
