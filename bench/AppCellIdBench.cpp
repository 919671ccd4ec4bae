// The CellID action's store work (reading the cell's note, choosing its first live photo and
// reading that photo's note) on a heavy store, next to one TIniFile load of the same store.
// The radio wait, the cue and the decoding are not part of it.
#include "app/CellView.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int Cells = 2000;
constexpr int PhotosPerCell = 10;

std::string CellName(int i)
{
    return "222-" + std::to_string(1 + i % 3) + "-" + std::to_string(1000 + i / 7) + "-" + std::to_string(40000 + i * 13);
}

// The heavy store, laid out like store_bench's: 2,000 cells, each with a two-line cell note
// and 10 photo entries with notes, CR LF, an empty line between sections. The photos of the
// queried cell (one in the middle of the file) exist on disk, so that the action finds a
// live one; the others need not, since only the queried cell's entries are looked at.
struct HeavyStore {
    std::filesystem::path dir;
    std::string path;
    std::string cell = CellName(Cells / 2);

    HeavyStore()
    {
        dir = std::filesystem::temp_directory_path() / ("ormelin-app-bench-" + std::to_string(::getpid()));
        const std::string shoots = (dir / "shoots").string() + "/";
        std::filesystem::create_directories(shoots);
        path = (dir / "settings.ini").string();
        std::string t = "[settings]\r\nstoredir=" + shoots + "\r\nprefw=320\r\nprefh=240\r\n";
        for (int i = 0; i < Cells; ++i) {
            const std::string c = CellName(i);
            t += "\r\n[" + c + "]\r\nmemo=Cell " + std::to_string(i) + ": bus stop by the old mill\\nnear the bridge\r\n";
            for (int n = 1; n <= PhotosPerCell; ++n) {
                const std::string key = c + "_" + std::to_string(n);
                t += key + "=" + shoots + key + ".jpg\r\n";
                t += "t_" + key + "=Photo " + std::to_string(n) + " of cell " + std::to_string(i) + ", afternoon light\r\n";
                if (c == cell)
                    std::ofstream(shoots + key + ".jpg") << "x";
            }
        }
        std::ofstream(path, std::ios::binary) << t;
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

// For the breakdown: the photo choice alone (it loads the store once more by itself).
void NextPhotoKeyAlone(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NextPhotoKey(Store().path, Store().cell, {}));
}
BENCHMARK(NextPhotoKeyAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
