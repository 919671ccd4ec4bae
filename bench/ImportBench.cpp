// SPDX-License-Identifier: GPL-3.0-or-later
// Import of tagged photos, timed as a whole: 1,000 tagged 640x480 JPEGs imported into an
// empty store and into a heavy store, with the time split into listing the folder and importing
// the listed files (told apart through the import's progress callback), beside `cp` of the same
// files followed by one `sync`, in the same run. Then rounds of the same import into stores of 0,
// 2,000 and 20,000 cells, each beside its own `cp` + `sync`: the ratios' median, min and max.
// Run: build/default/bin/import_bench [photos] [rounds]
//
// The heavy store has the shape of the store benchmark's: 2,000 cells, each with a cell note
// and 10 photo entries with photo notes (about 44,000 lines, 3.6 MB); the 20,000-cell store is
// ten times that.
#include "bench/HeavyStore.h"
#include "exif/PhotoTag.h"
#include "import/PhotoImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
constexpr int Cells = 50; // the imported photos belong to this many cells

using bench::HeavyStoreText;

std::string HeavyCell(int i)
{
    return bench::HeavyCellName(i);
}

// Half of the imported photos go to cells the heavy store already has.
std::string ImportCell(int i)
{
    const int c = i % Cells;
    return c % 2 ? HeavyCell(c * 37) : "222-1-500-" + std::to_string(c);
}

// A photo-like 640x480 JPEG (gradients and noise, about the size of a real one).
void MakePhoto(const QString& path, int seed)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < 480; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 640; ++x) {
            const int noise = int(rng.bounded(24));
            line[x] = qRgb((x / 3 + seed) % 256, (y / 2 + noise) % 256, (x + y + noise) % 256);
        }
    }
    image.save(path, "JPG", 85);
}

double Seconds(int64_t ns)
{
    return double(ns) / 1e9;
}

struct Run {
    double total = 0;
    double scan = 0; // listing the folder, up to the first listed file
    ImportSummary summary;
};

Run Import(const QString& source, const std::string& storePath, const std::string& storeDir)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    const auto progress = [&](std::size_t done, std::size_t total) {
        if (total > 0 && done == 0)
            run.scan = Seconds(clock.nsecsElapsed());
    };
    run.summary = ImportFolder(source.toStdString(), storePath, storeDir, progress);
    run.total = Seconds(clock.nsecsElapsed());
    return run;
}

double Cp(const QString& source, const QString& target)
{
    QDir().mkpath(target);
    QStringList args = QDir(source).entryList(QDir::Files, QDir::Name);
    for (QString& name : args)
        name = source + "/" + name;
    args << target + "/";
    QProcess::execute(QStringLiteral("sync"), {}); // nothing of earlier runs left to flush
    QElapsedTimer clock;
    clock.start();
    QProcess::execute(QStringLiteral("cp"), args);
    QProcess::execute(QStringLiteral("sync"), {});
    return Seconds(clock.nsecsElapsed());
}

void Report(const char* name, const Run& run, int photos)
{
    const auto share = [&](double seconds) { return 100.0 * seconds / run.total; };
    std::printf("%-12s %8.2f s  %6.2f ms/photo  imported %d%s%s\n", name, run.total,
        1000 * run.total / photos, run.summary.imported,
        run.summary.error.empty() ? "" : "  error: ", run.summary.error.c_str());
    std::printf("             listing the folder %5.1f%%  reading, copying and recording %5.1f%%\n",
        share(run.scan), share(run.total - run.scan));
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    QTemporaryDir dir;
    const QString source = dir.path() + "/source";
    QDir().mkpath(source);
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    for (int i = 0; i < photos; ++i) {
        const QString path = source + QString::asprintf("/IMG_%04d.jpg", i);
        MakePhoto(path, i);
        const std::string p = path.toStdString();
        if (!WriteTagBlock("cell note " + std::to_string(i % Cells), "photo " + std::to_string(i),
                ImportCell(i), p, p)) {
            std::fprintf(stderr, "cannot tag %s\n", p.c_str());
            return 1;
        }
        bytes += QFileInfo(path).size();
    }
    std::printf("%d tagged 640x480 JPEGs, %.1f MB, made in %.1f s\n\n", photos, double(bytes) / 1e6,
        Seconds(clock.nsecsElapsed()));

    const std::string root = dir.path().toStdString();
    QProcess::execute(QStringLiteral("sync"), {});
    const Run empty = Import(source, root + "/empty/settings.ini", root + "/empty/shoots/");
    QDir().mkpath(QString::fromStdString(root + "/heavy"));
    std::ofstream(root + "/heavy/settings.ini", std::ios::binary) << HeavyStoreText(root + "/heavy/shoots/");
    QProcess::execute(QStringLiteral("sync"), {});
    const Run heavy = Import(source, root + "/heavy/settings.ini", root + "/heavy/shoots/");
    const double cp = Cp(source, dir.path() + "/cp");

    Report("empty store", empty, photos);
    Report("heavy store", heavy, photos);
    std::printf("%-12s %8.2f s  %6.2f ms/photo\n", "cp + sync", cp, 1000 * cp / photos);
    std::printf("\nratios to cp + sync: empty store %.2fx (target <= 2), heavy store %.2fx (target <= 3); "
                "per photo, heavy to empty %.2fx (target <= 2)\n",
        empty.total / cp, heavy.total / cp, heavy.total / empty.total);

    // Rounds: each store size beside a `cp` + `sync` of its own, alternated, so both see the
    // same load.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::printf("\nratio to cp + sync by store size, %d rounds:\n", rounds);
    for (const int cells : { 0, 2000, 20000 }) {
        const std::string base = root + "/rounds-" + std::to_string(cells);
        const std::string text = cells == 0 ? std::string() : HeavyStoreText(base + "/shoots/", cells);
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            std::filesystem::remove_all(base);
            std::filesystem::create_directories(base);
            if (cells > 0)
                std::ofstream(base + "/settings.ini", std::ios::binary) << text;
            QProcess::execute(QStringLiteral("sync"), {});
            const Run run = Import(source, base + "/settings.ini", base + "/shoots/");
            if (!run.summary.error.empty() || run.summary.imported != photos) {
                std::fprintf(stderr, "import failed: %s\n", run.summary.error.c_str());
                return 1;
            }
            std::filesystem::remove_all(root + "/cp-round");
            const double c = Cp(source, QString::fromStdString(root + "/cp-round"));
            ratios.push_back(run.total / c);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("  %6d cells: median %.2fx, min %.2fx, max %.2fx (target <= 1.5)\n", cells,
            ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
    return 0;
}
