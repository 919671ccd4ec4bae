// SPDX-License-Identifier: GPL-3.0-or-later
// The CellID action's store work (reading the cell's note, choosing its first live photo and
// reading that photo's note) on a heavy store, next to one TIniFile load of the same store.
// The radio wait, the cue and the decoding are not part of it.
#include "bench/HeavyStore.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The heavy store of bench/HeavyStore.h in a folder of its own. The photos of the
// queried cell (one in the middle of the file) exist on disk, so that the action finds a
// live one; the others need not, since only the queried cell's entries are looked at.
struct HeavyStore {
    std::filesystem::path dir;
    std::string path;
    std::string cell = bench::HeavyCellName(bench::HeavyCells / 2);

    HeavyStore()
    {
        dir = std::filesystem::temp_directory_path() / ("ormelin-app-bench-" + std::to_string(::getpid()));
        const std::string shoots = (dir / "shoots").string() + "/";
        std::filesystem::create_directories(shoots);
        path = (dir / "settings.ini").string();
        for (int n = 1; n <= bench::HeavyPhotosPerCell; ++n)
            std::ofstream(shoots + cell + "_" + std::to_string(n) + ".jpg") << "x";
        std::ofstream(path, std::ios::binary) << bench::HeavyStoreText(shoots);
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

// The CellID action on a cell with 3 deleted photos (its first three entries), which it prunes;
// the store is written back with them before each round (not timed).
void CellIdPruningThreeDeleted(benchmark::State& state)
{
    const std::string shoots = (Store().dir / "shoots").string() + "/";
    const std::string text = bench::HeavyStoreText(shoots);
    for (int n = 1; n <= 3; ++n)
        std::filesystem::remove(shoots + Store().cell + "_" + std::to_string(n) + ".jpg");
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(Store().path, std::ios::binary | std::ios::trunc) << text;
        state.ResumeTiming();
        const CellView view = ReadCellView(Store().path, Store().cell);
        if (view.PhotoKey != Store().cell + "_4")
            state.SkipWithError("the deleted photos were not skipped");
    }
    for (int n = 1; n <= 3; ++n)
        std::ofstream(shoots + Store().cell + "_" + std::to_string(n) + ".jpg") << "x";
    std::ofstream(Store().path, std::ios::binary | std::ios::trunc) << text;
}
BENCHMARK(CellIdPruningThreeDeleted)->Unit(benchmark::kMillisecond);

// Its reference: one load of the same store and one synced save.
void LoadAndSyncedSave(benchmark::State& state)
{
    for (auto _ : state) {
        TIniFile ini(Store().path);
        ini.WriteText(Store().cell, "memo", ini.ReadText(Store().cell, "memo", ""));
    }
}
BENCHMARK(LoadAndSyncedSave)->Unit(benchmark::kMillisecond);

// For the breakdown: the photo choice alone (it loads the store once more by itself).
void NextPhotoKeyAlone(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NextPhotoKey(Store().path, Store().cell, {}));
}
BENCHMARK(NextPhotoKeyAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
