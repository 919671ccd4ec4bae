// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio layer: answers cell tower requests from a scenario file, for demos
// on machines without a modem and for tests.
//
// Where the scenario is read from: the file named by the environment variable
// ORMELIN_RADIO_SCENARIO, else "cells.txt" in the folder of this library. The file is read
// again at every RIL_Initialize, so it may be edited while the program runs.
//
// Scenario format: one entry per line; each initialisation (one query of the program) takes
// the next entry, and after the last one it starts again at the first, so that successive
// queries see the cell change. Blank lines and everything after '#' are ignored; numbers are
// decimal, 0 to 4294967295 (a cell id up to 68719476735: 5G ids take 36 bits); DELAY is in
// milliseconds.
//
//   MCC-MNC-LAC-CID [DELAY] [NEIGHBOUR...]
//                            answer this cell DELAY ms after the request (default 0), with the
//                            neighbouring cells NEIGHBOUR (MCC-MNC-LAC-CID each, at most 5)
//   silent                   never answer: the caller's wait times out
//   late MCC-MNC-LAC-CID     answer only once the caller gave up waiting, while it
//                            deinitialises the layer
//   error CODE [DELAY]       answer with the non-zero failure CODE and no data
//   initfail [CODE]          RIL_Initialize fails with the non-zero CODE (default 1)
//   ended                    a layer that notifies says that its notifications ended (as when
//                            its bus goes away) and notifies nothing more; a query never
//                            gets an answer
//
//   notify INTERVAL          (anywhere in the file) the layer offers cell change notifications:
//                            one initialised with a notification callback walks the scenario by
//                            itself, one entry every INTERVAL ms, and notifies the first cell and
//                            each change of cell (entries other than cells notify no network);
//                            it answers no queries
//
// Example:   222-1-1234-5678
//            222-1-1234-5679 1500   # a second cell, answered after 1.5 s
//            silent
//            222-1-1234-5678 222-1-1234-5680 222-1-77-68719476000   # with two neighbours
//
// An answer still waiting for its delay when the layer is deinitialised is dropped. The
// position in the scenario lives as long as the process (the library is linked with
// -z nodelete, so unloading it keeps its state) and starts again at the first entry when
// ORMELIN_RADIO_SCENARIO names another file. A missing, empty or malformed scenario makes
// RIL_Initialize fail with a message on stderr that names the file and line.
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace {

enum class Mode { Answer, Silent, Late, Error, InitFail, Ended };

struct Entry {
    Mode mode = Mode::Answer;
    ormelin::WideCell cell;
    std::vector<ormelin::WideCell> neighbours;
    uint32_t code = 0; // failure code of Error and InitFail
    uint32_t delayMs = 0;
};

// RIL_Initialize's own failures, apart from ril.h's RIL_INIT_* (which a scenario's initfail may give).
constexpr int32_t kScenarioUnusable = 16; // missing, empty or malformed scenario
constexpr int32_t kBadArguments = 17;

std::optional<uint32_t> ParseNumber(std::string_view text)
{
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return {};
    return value;
}

std::optional<ormelin::WideCell> ParseCell(std::string_view text)
{
    std::array<uint64_t, 4> numbers {};
    for (size_t i = 0; i < numbers.size(); ++i) {
        size_t dash = i + 1 < numbers.size() ? text.find('-') : text.size();
        if (dash == std::string_view::npos)
            return {};
        const std::string_view part = text.substr(0, dash);
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        const uint64_t largest = i == 3 ? 0xFFFFFFFFFull : 0xFFFFFFFFull;
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > largest)
            return {};
        numbers[i] = value;
        text.remove_prefix(dash == text.size() ? dash : dash + 1);
    }
    return ormelin::WideCell { uint32_t(numbers[0]), uint32_t(numbers[1]), uint32_t(numbers[2]), numbers[3] };
}

std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos)
            break;
        size_t end = line.find_first_of(" \t\r", pos);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// One line without its comment; returns the entry, nothing for a blank line, or an error.
struct LineResult {
    std::optional<Entry> entry;
    const char* error = nullptr;
};

LineResult ParseLine(std::string_view line)
{
    line = line.substr(0, line.find('#'));
    auto words = SplitWords(line);
    if (words.empty())
        return {};
    Entry entry;
    std::string_view word = words[0];
    auto optionalNumber = [&](size_t index, uint32_t fallback) -> std::optional<uint32_t> {
        return index < words.size() ? ParseNumber(words[index]) : fallback;
    };
    if (word == "silent") {
        entry.mode = Mode::Silent;
        if (words.size() != 1)
            return { {}, "'silent' takes nothing more" };
    } else if (word == "ended") {
        entry.mode = Mode::Ended;
        if (words.size() != 1)
            return { {}, "'ended' takes nothing more" };
    } else if (word == "late") {
        entry.mode = Mode::Late;
        auto cell = words.size() == 2 ? ParseCell(words[1]) : std::nullopt;
        if (!cell)
            return { {}, "expected 'late MCC-MNC-LAC-CID'" };
        entry.cell = *cell;
    } else if (word == "error") {
        entry.mode = Mode::Error;
        auto code = words.size() >= 2 ? ParseNumber(words[1]) : std::nullopt;
        auto delay = optionalNumber(2, 0);
        if (!code || *code == 0 || !delay || words.size() > 3)
            return { {}, "expected 'error CODE [DELAY]' with a non-zero CODE" };
        entry.code = *code;
        entry.delayMs = *delay;
    } else if (word == "initfail") {
        entry.mode = Mode::InitFail;
        auto code = optionalNumber(1, 1);
        if (!code || *code == 0 || words.size() > 2)
            return { {}, "expected 'initfail [CODE]' with a non-zero CODE" };
        entry.code = *code;
    } else {
        auto cell = ParseCell(word);
        size_t next = 1;
        std::optional<uint32_t> delay = 0;
        if (words.size() > 1 && words[1].find('-') == std::string_view::npos) {
            delay = ParseNumber(words[1]);
            next = 2;
        }
        if (!cell || !delay)
            return { {},
                "expected 'MCC-MNC-LAC-CID [DELAY] [NEIGHBOUR...]', 'silent', 'late', 'error', "
                "'initfail' or 'ended'" };
        for (; next < words.size(); ++next) {
            auto neighbour = ParseCell(words[next]);
            if (!neighbour || entry.neighbours.size() == RIL_CELLTOWERINFO_MAX_NEIGHBOURS)
                return { {}, "expected at most 5 neighbours, MCC-MNC-LAC-CID each" };
            entry.neighbours.push_back(*neighbour);
        }
        entry.cell = *cell;
        entry.delayMs = *delay;
    }
    return { entry, nullptr };
}

std::string ScenarioPath()
{
    if (const char* named = std::getenv("ORMELIN_RADIO_SCENARIO"); named && *named)
        return named;
    Dl_info info {};
    std::string folder = ".";
    if (dladdr(reinterpret_cast<void*>(&RIL_Initialize), &info) && info.dli_fname) {
        std::string_view self = info.dli_fname;
        size_t slash = self.rfind('/');
        if (slash != std::string_view::npos)
            folder = std::string(self.substr(0, slash));
    }
    return folder + "/cells.txt";
}

// The notify interval of the scenario read last (ms), 0 when it offers no notifications.
std::atomic<uint32_t> NotifyInterval { 0 };

// Reads the scenario; prints the reason to stderr and returns nothing when unusable.
std::optional<std::vector<Entry>> LoadScenario(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(
            stderr, "radio-simulated: cannot read scenario %s: %s\n", path.c_str(), std::strerror(errno));
        return {};
    }
    std::vector<Entry> entries;
    std::string line;
    NotifyInterval = 0;
    for (int number = 1; std::getline(file, line); ++number) {
        if (auto words = SplitWords(std::string_view(line).substr(0, line.find('#')));
            !words.empty() && words[0] == "notify") {
            auto interval = words.size() == 2 ? ParseNumber(words[1]) : std::nullopt;
            if (!interval || *interval == 0) {
                std::fprintf(stderr,
                    "radio-simulated: %s:%d: expected 'notify INTERVAL' with a non-zero INTERVAL\n",
                    path.c_str(), number);
                return {};
            }
            NotifyInterval = *interval;
            continue;
        }
        LineResult parsed = ParseLine(line);
        if (parsed.error) {
            std::fprintf(stderr, "radio-simulated: %s:%d: %s\n", path.c_str(), number, parsed.error);
            return {};
        }
        if (parsed.entry)
            entries.push_back(*parsed.entry);
    }
    if (entries.empty()) {
        std::fprintf(stderr, "radio-simulated: scenario %s has no entries\n", path.c_str());
        return {};
    }
    return entries;
}

// The position in the scenario, kept across loads of the library.
std::mutex PositionLock;
std::string PositionPath;
size_t Position = 0;

Entry NextEntry(const std::string& path, const std::vector<Entry>& entries)
{
    std::lock_guard lock(PositionLock);
    if (path != PositionPath) {
        PositionPath = path;
        Position = 0;
    }
    return entries[Position++ % entries.size()];
}

// One initialised layer: its entry, its callback and the thread that answers.
// What RIL_Initialize hands out.
class Handle {
public:
    virtual ~Handle() = default;
    virtual int32_t Request() = 0;
};

// A layer that notifies: walks the scenario on its own schedule.
class Walker : public Handle {
public:
    Walker(std::string path, std::vector<Entry> entries, Entry first, uint32_t intervalMs,
        RILNOTIFYCALLBACK onNotify, void* param)
        : m_path(std::move(path))
        , m_entries(std::move(entries))
        , m_entry(first)
        , m_interval(intervalMs)
        , m_onNotify(onNotify)
        , m_param(param)
        , m_thread([this] { Run(); })
    {
    }
    ~Walker() override
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    int32_t Request() override { return -1; }

private:
    void Run()
    {
        std::optional<ormelin::WideCell> last;
        bool first = true;
        std::unique_lock lock(m_lock);
        while (!m_stopping) {
            const Entry entry = m_entry;
            if (entry.mode == Mode::Ended) {
                lock.unlock();
                m_onNotify(RIL_NOTIFY_ENDED, nullptr, 0, m_param);
                lock.lock();
                m_wake.wait(lock, [&] { return m_stopping; });
                break;
            }
            const auto cell = entry.mode == Mode::Answer ? std::optional(entry.cell) : std::nullopt;
            if (first || cell != last) {
                lock.unlock();
                if (cell) {
                    const ormelin::CellRecord record = ormelin::PackCellReport({ *cell, entry.neighbours });
                    m_onNotify(RIL_NOTIFY_CELL_CHANGED, record.data(), uint32_t(record.size()), m_param);
                } else {
                    m_onNotify(RIL_NOTIFY_CELL_CHANGED, nullptr, 0, m_param);
                }
                lock.lock();
                last = cell;
                first = false;
            }
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_interval), [&] { return m_stopping; }))
                break;
            m_entry = NextEntry(m_path, m_entries);
        }
    }

    const std::string m_path;
    const std::vector<Entry> m_entries;
    Entry m_entry;
    const uint32_t m_interval;
    const RILNOTIFYCALLBACK m_onNotify;
    void* const m_param;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once everything above exists
};

class Radio : public Handle {
public:
    Radio(const Entry& entry, RILRESULTCALLBACK onResult, void* param)
        : m_entry(entry)
        , m_onResult(onResult)
        , m_param(param)
        , m_thread([this] { Run(); })
    {
    }

    ~Radio() override
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    int32_t Request() override
    {
        std::lock_guard lock(m_lock);
        int32_t id = ++m_lastCommand;
        m_requests.push_back(
            { id, std::chrono::steady_clock::now() + std::chrono::milliseconds(m_entry.delayMs) });
        m_wake.notify_all();
        return id;
    }

private:
    struct Pending {
        int32_t id;
        std::chrono::steady_clock::time_point due;
    };

    void Run()
    {
        std::unique_lock lock(m_lock);
        while (true) {
            if (m_stopping) {
                // Late answers come now, after the caller has stopped waiting; the rest is dropped.
                if (m_entry.mode == Mode::Late)
                    for (const Pending& r : m_requests)
                        Answer(r.id);
                return;
            }
            if (m_requests.empty() || m_entry.mode == Mode::Silent || m_entry.mode == Mode::Late
                || m_entry.mode == Mode::Ended) {
                m_wake.wait(lock);
                continue;
            }
            Pending next = m_requests.front();
            if (m_wake.wait_until(lock, next.due, [&] { return m_stopping; }))
                continue;
            m_requests.pop_front();
            lock.unlock();
            Answer(next.id);
            lock.lock();
        }
    }

    void Answer(int32_t id)
    {
        if (m_entry.mode == Mode::Error) {
            m_onResult(m_entry.code, id, nullptr, 0, m_param);
            return;
        }
        const ormelin::CellRecord record = ormelin::PackCellReport({ m_entry.cell, m_entry.neighbours });
        m_onResult(0, id, record.data(), uint32_t(record.size()), m_param);
    }

    const Entry m_entry;
    const RILRESULTCALLBACK m_onResult;
    void* const m_param;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Pending> m_requests;
    int32_t m_lastCommand = 0;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace

extern "C" {

uint32_t RIL_NotificationClasses(void)
{
    try {
        return LoadScenario(ScenarioPath()) && NotifyInterval.load() != 0 ? RIL_NOTIFY_CELL_CHANGED : 0;
    } catch (...) {
        return 0;
    }
}

int32_t RIL_Initialize(uint32_t /*index*/, RILRESULTCALLBACK onResult, void* onNotify,
    uint32_t notificationClasses, void* param, void** handle)
{
    if (!handle)
        return kBadArguments;
    *handle = nullptr;
    try {
        std::string path = ScenarioPath();
        auto entries = LoadScenario(path);
        if (!entries)
            return kScenarioUnusable;
        Entry entry = NextEntry(path, *entries);
        if (entry.mode == Mode::InitFail)
            return int32_t(entry.code);
        if (!onResult)
            return kBadArguments;
        const uint32_t interval = NotifyInterval.load();
        if (onNotify != nullptr && (notificationClasses & RIL_NOTIFY_CELL_CHANGED) && interval != 0) {
            *handle = static_cast<Handle*>(new Walker(path, std::move(*entries), entry, interval,
                reinterpret_cast<RILNOTIFYCALLBACK>(onNotify), param));
            return 0;
        }
        *handle = static_cast<Handle*>(new Radio(entry, onResult, param));
        return 0;
    } catch (...) {
        return kScenarioUnusable;
    }
}

int32_t RIL_GetCellTowerInfo(void* handle)
{
    if (!handle)
        return -1;
    try {
        return static_cast<Handle*>(handle)->Request();
    } catch (...) {
        return -1;
    }
}

int32_t RIL_Deinitialize(void* handle)
{
    delete static_cast<Handle*>(handle);
    return 0;
}
}
