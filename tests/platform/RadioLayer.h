// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A radio layer loaded by its bare name, "libormelin-ril.so", and called through its three
// entry points, as the program does; the answers of its result callback are kept in order.
// The tests choose the layer with LD_LIBRARY_PATH. Below it, the steps both layers' tests take.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ormelin/cell_record.h"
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

    // The serving cell "MCC-MNC-LAC-CID" (a 5G id whole), then " +" and each neighbour.
    std::string Cell() const
    {
        if (data.size() != RIL_CELLTOWERINFO_SIZE)
            return "(" + std::to_string(data.size()) + " bytes)";
        const auto report = ormelin::UnpackCellReport(data.data(), data.size());
        auto text = [](const ormelin::WideCell& c) {
            return std::to_string(c.mcc) + "-" + std::to_string(c.mnc) + "-" + std::to_string(c.lac) + "-"
                + std::to_string(c.cid);
        };
        std::string all = text(report->serving);
        for (const ormelin::WideCell& n : report->neighbours)
            all += " +" + text(n);
        return all;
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

// A request of a freshly initialised layer; code 0 with the cell, or the failure code.
inline std::pair<uint32_t, std::string> Query()
{
    Layer layer;
    if (!layer.Loaded())
        return { ~0u, "not loaded" };
    if (int32_t result = layer.Initialize(); result != 0)
        return { ~0u, "initialisation failed with " + std::to_string(result) };
    if (layer.Request() <= 0)
        return { ~0u, "no request" };
    auto answer = layer.WaitForAnswer(std::chrono::seconds(10));
    if (!answer)
        return { ~0u, "no answer" };
    if (answer->code != 0 && !answer->data.empty())
        return { answer->code, "data with a failure" };
    return { answer->code, answer->code == 0 ? answer->Cell() : "" };
}

// With the system bus pointed at a socket that does not exist, initialisation fails with 1.
inline void ExpectInitialisationFailsWithoutBus()
{
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    Layer layer;
    EXPECT_EQ(layer.Initialize(), 1);
}

// RIL_Initialize in a child process of its own: its result, or -1 when it still waits after
// `limit` (the child is then killed, so that a test never hangs on it).
inline int32_t InitializeInChild(std::chrono::milliseconds limit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        Layer layer;
        _exit(int(layer.Initialize()));
    }
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// A system bus that takes connections and never answers them (a socket nobody serves, a stopped
// dbus-daemon) is no bus: RIL_Initialize says so within its handshake limit, where the bus
// library alone would wait 90 s. `pause` stops and continues the test's own bus.
inline void ExpectInitialisationEndsOnAMuteBus(const std::function<void(bool)>& pause)
{
    const std::string mute = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")
        + "/ormelin-mute-bus-" + std::to_string(getpid());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", mute.c_str());
    unlink(mute.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(listening, 16), 0);
    const std::string bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + mute).c_str(), 1);
    EXPECT_EQ(InitializeInChild(std::chrono::seconds(20)), 1) << "a socket nobody serves (-1: still waiting)";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    close(listening);
    unlink(mute.c_str());

    pause(true);
    EXPECT_EQ(InitializeInChild(std::chrono::seconds(20)), 1) << "a stopped bus daemon (-1: still waiting)";
    pause(false);
}

// Initialises `layer` and sends a request; returns once the request is under way.
inline void StartRequest(Layer& layer)
{
    ASSERT_EQ(layer.Initialize(), 0);
    layer.Request();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// With a service that takes seconds to answer: deinitialising during the request returns at once
// and the answer never comes through the callback.
inline void ExpectDeinitialiseDuringASlowAnswerReturnsAtOnce()
{
    Layer layer;
    ASSERT_NO_FATAL_FAILURE(StartRequest(layer));
    auto start = Clock::now();
    layer.Deinitialize();
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(layer.AnswerCount(), 0u);
}

// With a service that takes seconds to answer: `lose` ends the bus or the service while a request
// is under way; that request and the next are answered with a failure, without data, each within
// `limit`.
template <class Lose> void ExpectLossAnswersWithAFailure(Lose lose, std::chrono::milliseconds limit)
{
    Layer layer;
    ASSERT_NO_FATAL_FAILURE(StartRequest(layer));
    lose();
    auto answer = layer.WaitForAnswer(limit);
    ASSERT_TRUE(answer) << "the request must not hang once the bus or the service is gone";
    EXPECT_NE(answer->code, 0u);
    EXPECT_TRUE(answer->data.empty());
    layer.Request();
    answer = layer.WaitForAnswer(limit);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->code, 0u);
}

// 1000 load/query/unload cycles, each answering `cell`, after 50 to warm up allocators: the
// process holds as many threads and descriptors as before and its memory grew by under 1 MiB.
inline void ExpectThousandCyclesLeakNothing(const std::string& cell)
{
    auto cycle = [&] { ASSERT_EQ(Query(), std::make_pair(0u, cell)); };
    for (int i = 0; i < 50; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle());
    size_t threads = Entries("/proc/self/task");
    size_t descriptors = Entries("/proc/self/fd");
    long resident = ResidentKb();
    for (int i = 0; i < 1000; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle());
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
    long growth = ResidentKb() - resident;
    testing::Test::RecordProperty("ResidentGrowthKb", std::to_string(growth));
    EXPECT_LT(growth, 1024) << "resident memory grew by " << growth << " kB over 1000 cycles";
}
