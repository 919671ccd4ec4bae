// SPDX-License-Identifier: GPL-3.0-or-later
// Radio layer for the cell query benchmark: answers 222-1-1234-5678 after
// ORMELIN_BENCH_RIL_DELAY_MS milliseconds and stores the moment just before the callback
// (steady clock, nanoseconds) in the benchmark's exported OrmelinBenchCallbackNs.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace {

// One handle's state from RIL_Initialize until RIL_Deinitialize deletes it.
struct Radio {
    RILRESULTCALLBACK onResult;
    void* param;
    int delayMs;
    std::thread thread;
};

} // namespace

extern "C" {

int32_t RIL_Initialize(uint32_t, RILRESULTCALLBACK onResult, void*, uint32_t, void* param, void** handle)
{
    // An unset variable gives no delay, and atoi gives 0 for text that is no number.
    const char* delay = std::getenv("ORMELIN_BENCH_RIL_DELAY_MS");
    *handle = new Radio { onResult, param, delay ? std::atoi(delay) : 0, {} };
    return 0;
}

int32_t RIL_GetCellTowerInfo(void* handle)
{
    auto* radio = static_cast<Radio*>(handle);
    // The answer comes on its own thread after the delay, so this call returns 1 at once.
    radio->thread = std::thread([radio] {
        std::this_thread::sleep_for(std::chrono::milliseconds(radio->delayMs));
        const ormelin::CellRecord record = ormelin::PackCellRecord({ 222, 1, 1234, 5678 });
        // The stamp is found by name among the loaded symbols; when the benchmark does not export
        // it, nothing is stored and the callback still runs.
        auto* stamp = static_cast<std::atomic<int64_t>*>(dlsym(RTLD_DEFAULT, "OrmelinBenchCallbackNs"));
        if (stamp)
            stamp->store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                             .count());
        radio->onResult(0, 1, record.data(), uint32_t(record.size()), radio->param);
    });
    return 1;
}

int32_t RIL_Deinitialize(void* handle)
{
    auto* radio = static_cast<Radio*>(handle);
    // Joining waits for a pending answer, so the thread is done with the Radio before it is
    // deleted.
    if (radio->thread.joinable())
        radio->thread.join();
    delete radio;
    return 0;
}
}
