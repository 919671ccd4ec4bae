// SPDX-License-Identifier: GPL-3.0-or-later
// How the costs grow with the store and with the import: the TIniFile load, the CellID action's
// store work and NextPhotoKey on stores of 200, 2,000, 20,000 and 200,000 cells (the heavy store's shape);
// the import of 100 and 1,000 tagged photos into an empty store; 100, 1,000 and 2,000 photos
// imported into one cell. Each line gives the median time, the cost per unit (cell or photo) and
// the growth of that cost from the first size: 1.0 is linear, less is better than linear.
//
//   build/default/bin/growth_bench [rounds]
#include "bench/HeavyStore.h"
#include "exif/PhotoTag.h"
#include "import/PhotoImport.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/JpegImageFixture.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MedianMs(int rounds, const std::function<void()>& setup, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        if (setup)
            setup();
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One line per size: time, cost per unit, and its growth from the first size.
struct Series {
    const char* name;
    const char* unit;
    double firstPerUnit = 0;

    void Add(int size, double ms)
    {
        const double perUnit = ms / size;
        if (firstPerUnit == 0)
            firstPerUnit = perUnit;
        std::printf("  %-34s %6d %-6s %9.2f ms  %8.4f ms/%s  growth %.2f\n", name, size, unit, ms, perUnit,
            unit, perUnit / firstPerUnit);
    }
};

void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// `count` tagged copies of one 640 x 480 photo in a new folder `folder`; photo i goes to cell(i).
void MakeTaggedPhotos(const std::string& folder, int count, const std::function<std::string(int)>& cell)
{
    static const QByteArray photo = EncodePhotoLikeJpeg(640, 480, 85);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
        const std::string path = folder + name;
        WriteBytes(path, photo);
        WriteTagBlock(
            "cell note " + std::to_string(i % 50), "photo " + std::to_string(i), cell(i), path, path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path root = fs::temp_directory_path() / ("ormelin-growth-" + std::to_string(::getpid()));
    fs::create_directories(root);

    std::printf("store work, median of %d:\n", rounds);
    Series load { "TIniFile load", "cells" }, cellId { "CellID store work", "cells" },
        next { "NextPhotoKey", "cells" };
    for (const int cells : { 200, 2000, 20000, 200000 }) {
        const std::string dir = (root / ("store-" + std::to_string(cells))).string() + "/";
        const std::string shoots = dir + "shoots/";
        fs::create_directories(shoots);
        const std::string store = dir + "settings.ini";
        const std::string text = bench::HeavyStoreText(shoots, cells);
        std::ofstream(store, std::ios::binary) << text;
        const std::string cell = bench::HeavyCellName(cells / 2);
        for (int n = 1; n <= bench::HeavyPhotosPerCell; ++n)
            std::ofstream(shoots + cell + "_" + std::to_string(n) + ".jpg") << "x";
        load.Add(cells, MedianMs(rounds, {}, [&] { TIniFile ini(store); }));
        cellId.Add(cells, MedianMs(rounds, {}, [&] { ReadCellView(store, cell); }));
        const std::string first = shoots + cell + "_1.jpg";
        next.Add(cells, MedianMs(rounds, {}, [&] { NextPhotoKey(store, cell, first); }));
    }

    std::printf("import, tagged 640x480 photos (one copy per photo, 50 cells), median of %d:\n", rounds);
    Series import { "import into an empty store", "photos" };
    int made = 0;
    for (const int photos : { 100, 1000 }) {
        const std::string in = (root / ("in-" + std::to_string(photos))).string();
        MakeTaggedPhotos(in, photos, [](int i) { return "222-1-500-" + std::to_string(i % 50); });
        made += photos;
        const std::string dir = (root / ("import-" + std::to_string(photos))).string() + "/";
        import.Add(photos,
            MedianMs(
                rounds, [&] { fs::remove_all(dir);
    }, [&] {
        ImportFolder(in, dir + "settings.ini", dir + "shoots/"); }));
}

std::printf("import into one cell, median of %d:\n", std::max(1, rounds / 2));
Series oneCell { "photos imported into one cell", "photos" };
for (const int photos : { 100, 1000, 2000 }) {
    const std::string in = (root / ("cell-" + std::to_string(photos))).string();
    MakeTaggedPhotos(in, photos, [](int) { return std::string("222-1-500-7"); });
    const std::string dir = (root / ("one-cell-" + std::to_string(photos))).string() + "/";
    oneCell.Add(photos,
        MedianMs(
            std::max(1, rounds / 2), [&] { fs::remove_all(dir); },
            [&] { ImportFolder(in, dir + "settings.ini", dir + "shoots/"); }));
}
fs::remove_all(root);
return 0;
}
