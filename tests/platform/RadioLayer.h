#pragma once
// A radio layer loaded by its bare name, "libormelin-ril.so", and called through its three
// entry points, as the program does; the answers of its result callback are kept in order.
// The tests choose the layer with LD_LIBRARY_PATH.
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ormelin/ril.h"

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One answer through the result callback.
struct Answer {
    uint32_t code;
    std::vector<unsigned char> data;

    std::string Cell() const
    {
        if (data.size() != RIL_CELLTOWERINFO_SIZE)
            return "(" + std::to_string(data.size()) + " bytes)";
        auto field = [&](size_t at) {
            return std::to_string(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8
                | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24);
        };
        return field(RIL_CELLTOWERINFO_MCC) + "-" + field(RIL_CELLTOWERINFO_MNC) + "-"
            + field(RIL_CELLTOWERINFO_LAC) + "-" + field(RIL_CELLTOWERINFO_CID);
    }
};

// The layer loaded by its bare name and called through its three entry points.
class Layer {
public:
    Layer()
        : library_(dlopen("libormelin-ril.so", RTLD_NOW | RTLD_LOCAL))
    {
        if (!library_)
            return;
        initialize_ = reinterpret_cast<RIL_InitializeFn>(dlsym(library_, "RIL_Initialize"));
        get_ = reinterpret_cast<RIL_GetCellTowerInfoFn>(dlsym(library_, "RIL_GetCellTowerInfo"));
        deinitialize_ = reinterpret_cast<RIL_DeinitializeFn>(dlsym(library_, "RIL_Deinitialize"));
    }
    ~Layer()
    {
        Deinitialize();
        if (library_)
            dlclose(library_);
    }
    bool Loaded() const { return initialize_ && get_ && deinitialize_; }

    int32_t Initialize()
    {
        handle_ = nullptr;
        int32_t result = initialize_(1, &Layer::OnResult, nullptr, 0, this, &handle_);
        if (result != 0)
            handle_ = nullptr;
        return result;
    }
    int32_t Request() { return get_(handle_); }
    void Deinitialize()
    {
        if (handle_)
            deinitialize_(handle_);
        handle_ = nullptr;
    }

    std::optional<Answer> WaitForAnswer(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(lock_);
        if (!arrived_.wait_for(lock, limit, [&] { return !answers_.empty(); }))
            return {};
        Answer answer = answers_.front();
        answers_.erase(answers_.begin());
        ++taken_;
        return answer;
    }
    size_t AnswerCount()
    {
        std::lock_guard lock(lock_);
        return answers_.size() + taken_;
    }

private:
    static void OnResult(uint32_t code, int32_t, const void* data, uint32_t size, void* param)
    {
        auto* self = static_cast<Layer*>(param);
        std::lock_guard lock(self->lock_);
        auto bytes = static_cast<const unsigned char*>(data);
        self->answers_.push_back(
            { code, data ? std::vector(bytes, bytes + size) : std::vector<unsigned char> {} });
        self->arrived_.notify_all();
    }

    void* library_;
    RIL_InitializeFn initialize_ = nullptr;
    RIL_GetCellTowerInfoFn get_ = nullptr;
    RIL_DeinitializeFn deinitialize_ = nullptr;
    void* handle_ = nullptr;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Answer> answers_;
    size_t taken_ = 0;
};

// What a process holds, to see that load/query/unload cycles leak nothing.
inline size_t Entries(const char* folder)
{
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

inline long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
