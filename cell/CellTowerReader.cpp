#include "cell/CellTowerReader.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "ormelin/ril.h"

namespace {

constexpr const char* kRadioLibrary = "libormelin-ril.so";
constexpr uint32_t kPortIndex = 1;
constexpr int kWaitLimitMs = 5000;
constexpr int kWaitStepMs = 100;
constexpr size_t kFieldsEnd = RIL_CELLTOWERINFO_CID + 4; // bytes the text is built from

// Shared with the radio layer's thread. The callback stores the text (under the lock)
// before it clears the flag (release); the waiting thread sees the flag clear (acquire)
// and only then takes the text (under the lock).
std::mutex LastCellTextLock;
std::string LastCellText; // never emptied once set
std::atomic<bool> AwaitingCellTower { false };

// Queries run one at a time, whatever thread calls.
std::mutex QueryLock;

uint32_t ReadLe32(const std::array<unsigned char, RIL_CELLTOWERINFO_SIZE>& record, size_t offset)
{
    return uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 | uint32_t(record[offset + 2]) << 16
        | uint32_t(record[offset + 3]) << 24;
}

// The result callback handed to RIL_Initialize; runs on the radio layer's thread.
void CellTowerResult(uint32_t code, int32_t /*commandId*/, const void* data, uint32_t size, void* /*param*/)
{
    if (code != 0 || data == nullptr || size < kFieldsEnd)
        return; // nothing usable
    std::array<unsigned char, RIL_CELLTOWERINFO_SIZE> record {};
    std::memcpy(record.data(), data, std::min<size_t>(size, record.size()));
    std::string text = std::to_string(ReadLe32(record, RIL_CELLTOWERINFO_MCC)) + '-'
        + std::to_string(ReadLe32(record, RIL_CELLTOWERINFO_MNC)) + '-'
        + std::to_string(ReadLe32(record, RIL_CELLTOWERINFO_LAC)) + '-'
        + std::to_string(ReadLe32(record, RIL_CELLTOWERINFO_CID));
    {
        std::lock_guard lock(LastCellTextLock);
        LastCellText = std::move(text);
    }
    AwaitingCellTower.store(false, std::memory_order_release);
}

// Owns one dlopen handle.
class RadioLibrary {
public:
    RadioLibrary()
        : handle_(dlopen(kRadioLibrary, RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~RadioLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    RadioLibrary(const RadioLibrary&) = delete;
    RadioLibrary& operator=(const RadioLibrary&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    template <typename Fn> Fn Find(const char* name) const
    {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

} // namespace

std::string QueryCellId()
{
    std::lock_guard query(QueryLock);

    RadioLibrary library;
    if (!library)
        return {};
    auto initialize = library.Find<RIL_InitializeFn>("RIL_Initialize");
    auto deinitialize = library.Find<RIL_DeinitializeFn>("RIL_Deinitialize");
    auto getCellTowerInfo = library.Find<RIL_GetCellTowerInfoFn>("RIL_GetCellTowerInfo");
    if (!initialize || !deinitialize || !getCellTowerInfo)
        return {};

    void* radio = nullptr;
    if (initialize(kPortIndex, CellTowerResult, nullptr, 0, nullptr, &radio) != 0)
        return {};

    AwaitingCellTower.store(true, std::memory_order_release);
    getCellTowerInfo(radio);
    for (int elapsed = 0; AwaitingCellTower.load(std::memory_order_acquire) && elapsed < kWaitLimitMs;
         elapsed += kWaitStepMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }

    // Taken before the layer shuts down: an answer that comes while it does is too late
    // for this query and only serves later time-outs.
    std::string result;
    {
        std::lock_guard lock(LastCellTextLock);
        result = LastCellText;
    }
    deinitialize(radio);
    return result.empty() ? "0-0-0-0" : result;
}
