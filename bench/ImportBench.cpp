// Import of tagged photos, timed as a whole: 1,000 tagged 640x480 JPEGs imported into an
// empty store and into a heavy store, with the time split into listing the folder and importing
// the listed files (told apart through the import's progress callback), beside `cp` of the same
// files followed by one `sync`, in the same run. Run: build/default/bin/import_bench [photos]
//
// The heavy store has the shape of the store benchmark's: 2,000 cells, each with a cell note
// and 10 photo entries with photo notes (about 44,000 lines, 3.6 MB).
#include "bench/HeavyStore.h"
#include "exif/TagBlock.h"
#include "import/PhotoImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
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
    return 0;
}
