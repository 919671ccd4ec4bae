// The CellID action's store work (reading the cell's note, choosing its first live photo and
// reading that photo's note) on a heavy store, next to one TIniFile load of the same store.
// The radio wait, the cue and the decoding are not part of it.
#include "app/CellView.h"
#include "store/IniFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int Cells = 2000;
constexpr int PhotosPerCell = 4;

std::string CellName(int i) { return "222-1-" + std::to_string(1000 + i / 50) + "-" + std::to_string(10000 + i); }

// A store of 2,000 cells, each with a note and four photos with notes; the photos of the
// middle cell exist on disk, so that the action finds a live one.
struct HeavyStore {
    std::filesystem::path dir;
    std::string path;
    std::string cell = CellName(Cells / 2);

    HeavyStore()
    {
        dir = std::filesystem::temp_directory_path() / ("ormelin-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "shoots");
        path = (dir / "settings.ini").string();
        std::ofstream out(path, std::ios::binary);
        out << "[settings]\r\nstoredir=" << (dir / "shoots").string() << "/\r\nprefw=320\r\nprefh=240\r\n";
        for (int i = 0; i < Cells; ++i) {
            const std::string c = CellName(i);
            out << "[" << c << "]\r\nmemo=note of cell " << i << ", a few words long\r\n";
            for (int n = 1; n <= PhotosPerCell; ++n) {
                const std::string photo = (dir / "shoots" / (c + "_" + std::to_string(n) + ".jpg")).string();
                out << c << "_" << n << "=" << photo << "\r\n";
                out << "t_" << c << "_" << n << "=photo " << n << " of cell " << i << "\r\n";
                if (c == cell)
                    std::ofstream(photo) << "x";
            }
        }
    }
    ~HeavyStore() { std::filesystem::remove_all(dir); }
};

HeavyStore& Store()
{
    static HeavyStore store;
    return store;
}

void TIniFileLoad(benchmark::State& state)
{
    for (auto _ : state) {
        TIniFile ini(Store().path);
        benchmark::DoNotOptimize(ini.ReadText(Store().cell, "memo", ""));
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(Store().path));
}
BENCHMARK(TIniFileLoad)->Unit(benchmark::kMillisecond);

void CellIdStoreWork(benchmark::State& state)
{
    for (auto _ : state) {
        const CellView view = ReadCellView(Store().path, Store().cell);
        if (view.Photo.empty())
            state.SkipWithError("no live photo found");
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(CellIdStoreWork)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
