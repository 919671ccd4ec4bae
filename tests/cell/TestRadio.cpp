// SPDX-License-Identifier: GPL-3.0-or-later
// A radio layer for the cell query tests, steered by the environment at each
// RIL_Initialize (the query loads the library afresh every time):
//   ORMELIN_TEST_RIL        answer | silent | late | initfail | error | short   (answer)
//   ORMELIN_TEST_RIL_CELL   "MCC MNC LAC CID" of the answer                    (222 1 1234 5678)
//   ORMELIN_TEST_RIL_DELAY  milliseconds from the request to the answer        (0)
//   ORMELIN_TEST_RIL_LOG    file that gets one line per entry point called, with its arguments
//   ORMELIN_TEST_RIL_CODE   the failure code of initfail (5) and of error (7)
// late answers while RIL_Deinitialize runs; error answers with its code and no data; short
// answers with code 0 and only the first 23 bytes of the record. Built once as is and once
// without RIL_GetCellTowerInfo (TEST_RADIO_WITHOUT_GET).
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace {

std::string Env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    std::string path = Env("ORMELIN_TEST_RIL_LOG", "");
    if (path.empty())
        return;
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

struct Radio {
    std::string mode;
    uint32_t cell[4] = {};
    int delayMs = 0;
    RILRESULTCALLBACK onResult = nullptr;
    void* param = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    void Answer(int32_t id)
    {
        const ormelin::CellRecord record = ormelin::PackCellRecord({ cell[0], cell[1], cell[2], cell[3] });
        if (mode == "error") {
            onResult(uint32_t(std::atoi(Env("ORMELIN_TEST_RIL_CODE", "7").c_str())), id, nullptr, 0, param);
        } else if (mode == "short") {
            // Hand over a copy of exactly 23 bytes, so that reading further is caught by ASan.
            auto* part = new unsigned char[23];
            std::memcpy(part, record.data(), 23);
            onResult(0, id, part, 23, param);
            delete[] part;
        } else {
            onResult(0, id, record.data(), uint32_t(record.size()), param);
        }
    }

    void Run(int32_t id)
    {
        std::unique_lock guard(lock);
        if (mode == "silent")
            return;
        bool stopped = wake.wait_for(guard, std::chrono::milliseconds(delayMs), [&] { return stopping; });
        if (mode == "late") {
            wake.wait(guard, [&] { return stopping; });
            stopped = false;
        }
        guard.unlock();
        if (!stopped)
            Answer(id);
    }
};

} // namespace

extern "C" {

int32_t RIL_Initialize(uint32_t index, RILRESULTCALLBACK onResult, void* onNotify,
    uint32_t notificationClasses, void* param, void** handle)
{
    Log("init index=%u notify=%s classes=%u param=%s handle=%s", index, onNotify ? "set" : "null",
        notificationClasses, param ? "set" : "null", *handle ? "set" : "zero");
    auto* radio = new Radio;
    radio->mode = Env("ORMELIN_TEST_RIL", "answer");
    if (radio->mode == "initfail") {
        delete radio;
        return std::atoi(Env("ORMELIN_TEST_RIL_CODE", "5").c_str());
    }
    std::sscanf(Env("ORMELIN_TEST_RIL_CELL", "222 1 1234 5678").c_str(), "%u %u %u %u", &radio->cell[0],
        &radio->cell[1], &radio->cell[2], &radio->cell[3]);
    radio->delayMs = std::atoi(Env("ORMELIN_TEST_RIL_DELAY", "0").c_str());
    radio->onResult = onResult;
    radio->param = param;
    *handle = radio;
    return 0;
}

#ifndef TEST_RADIO_WITHOUT_GET
int32_t RIL_GetCellTowerInfo(void* handle)
{
    Log("get");
    auto* radio = static_cast<Radio*>(handle);
    if (radio->thread.joinable())
        return -1; // one request per handle is all the tests need
    radio->thread = std::thread([radio] { radio->Run(1); });
    return 1;
}
#endif

int32_t RIL_Deinitialize(void* handle)
{
    Log("deinit");
    auto* radio = static_cast<Radio*>(handle);
    {
        std::lock_guard guard(radio->lock);
        radio->stopping = true;
    }
    radio->wake.notify_all();
    if (radio->thread.joinable())
        radio->thread.join();
    delete radio;
    return 0;
}
}
