// SPDX-License-Identifier: GPL-3.0-or-later
// What a cell query costs once the answer is there: the time from the radio layer's
// callback to QueryCellId returning (the wait polls every 100 ms, so about 0-100 ms, plus
// deinitialising and unloading the layer). Answers come after varied delays, so the
// callback lands at every point of a polling step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cell/CellTowerReader.h"

// Written by the benchmark radio layer just before it calls back.
extern "C" {
__attribute__((visibility("default"))) std::atomic<int64_t> OrmelinBenchCallbackNs { 0 };
}

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_CallbackToQueryReturn(benchmark::State& state)
{
    double worstMs = 0;
    int delayMs = 0;
    for (auto _ : state) {
        delayMs = (delayMs + 37) % 300; // spreads the callback over the 100 ms steps
        setenv("ORMELIN_BENCH_RIL_DELAY_MS", std::to_string(delayMs).c_str(), 1);
        OrmelinBenchCallbackNs = 0;
        std::string cell = QueryCellId();
        int64_t returned = NowNs();
        if (cell != "222-1-1234-5678" || OrmelinBenchCallbackNs == 0) {
            state.SkipWithError("the benchmark radio layer did not answer");
            break;
        }
        double seconds = double(returned - OrmelinBenchCallbackNs) / 1e9;
        worstMs = std::max(worstMs, seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_CallbackToQueryReturn)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
