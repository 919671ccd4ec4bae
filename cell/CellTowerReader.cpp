// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/CellTowerReader.h"

#include "cell/CellId.h"

#include "ormelin/DynamicLibrary.h"
#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr const char* kRadioLibrary = "libormelin-ril.so";
constexpr uint32_t kPortIndex = 1;
constexpr int kWaitLimitMs = 5000;
constexpr int kWaitStepMs = 100;

// One query, shared with the radio layer's thread while it runs. The callback
// stores the text (under the lock) before it clears the flag (release); the waiting thread sees
// the flag clear (acquire) and only then takes the text (under the lock).
struct CellQuery {
    std::mutex lock;
    std::string text; // the last answer seen: starts as the previous query's, never emptied
    std::vector<std::string> neighbours; // the neighbouring cells of that answer
    std::atomic<bool> awaiting { false };
    std::atomic<uint32_t> failure { 0 }; // the last failure code the layer gave, 0 for none
};

// The query under way. The callback parameter stays null, as radio layers have always been
// given; the layer calls back only between RIL_Initialize and the return of RIL_Deinitialize,
// and the query is published before the one and withdrawn after the other.
std::atomic<CellQuery*> CurrentQuery { nullptr };

// The last answer of any query: a query that times out shows it again.
std::string LastCellText;

// Queries run one at a time, whatever thread calls; this lock also guards LastCellText.
std::mutex QueryLock;

std::string CellText(const ormelin::WideCell& cell)
{
    return std::to_string(cell.mcc) + '-' + std::to_string(cell.mnc) + '-' + std::to_string(cell.lac) + '-'
        + std::to_string(cell.cid);
}

// The result callback handed to RIL_Initialize; runs on the radio layer's thread.
void CellTowerResult(uint32_t code, int32_t /*commandId*/, const void* data, uint32_t size, void* /*param*/)
{
    const auto report = code == 0 ? ormelin::UnpackCellReport(data, size) : std::nullopt;
    CellQuery* query = CurrentQuery.load(std::memory_order_acquire);
    if (query != nullptr && code != 0)
        query->failure.store(code, std::memory_order_relaxed); // why, should no answer come
    if (!report || query == nullptr)
        return; // nothing usable
    // An id that modems give when they know nothing names no cell.
    const bool known = !ormelin::IsUnknownCellId(report->serving.cid) && report->serving.mcc != 0;
    std::string text = known ? CellText(report->serving) : std::string(kNoCell);
    std::vector<std::string> neighbours;
    for (const ormelin::WideCell& n : report->neighbours) {
        if (std::string t = CellText(n); t != text)
            neighbours.push_back(std::move(t));
    }
    {
        std::lock_guard lock(query->lock);
        query->text = std::move(text);
        query->neighbours = std::move(neighbours);
    }
    query->awaiting.store(false, std::memory_order_release);
}

} // namespace

namespace {
CellFailure InitFailure(int32_t result)
{
    switch (uint32_t(result)) {
    case RIL_INIT_NO_BUS:
        return CellFailure::NoSystemBus;
    case RIL_INIT_NO_SERVICE:
        return CellFailure::NoModemService;
    case RIL_INIT_NO_MODEM:
        return CellFailure::NoModem;
    default:
        return CellFailure::LayerFailed;
    }
}

CellFailure ResultFailure(uint32_t code)
{
    switch (code) {
    case 0:
        return CellFailure::NoAnswer;
    case RIL_RESULT_NOT_AUTHORISED:
        return CellFailure::NotAllowed;
    case RIL_RESULT_NO_CELL:
        return CellFailure::NoNetwork;
    default:
        return CellFailure::ServiceFailed;
    }
}
} // namespace

std::string QueryCellId()
{
    CellFailure ignored = CellFailure::None;
    return QueryCellIdWithReason(ignored);
}

std::string QueryCellIdWithReason(CellFailure& why)
{
    std::vector<std::string> neighbours;
    return QueryCellWithNeighbours(neighbours, why);
}

std::string QueryCellWithNeighbours(std::vector<std::string>& neighbours, CellFailure& why)
{
    neighbours.clear();
    std::lock_guard serial(QueryLock);

    why = CellFailure::NoRadioLayer;
    const ormelin::DynamicLibrary library(kRadioLibrary);
    if (!library)
        return {};
    auto initialize = library.Find<RIL_InitializeFn>("RIL_Initialize");
    auto deinitialize = library.Find<RIL_DeinitializeFn>("RIL_Deinitialize");
    auto getCellTowerInfo = library.Find<RIL_GetCellTowerInfoFn>("RIL_GetCellTowerInfo");
    if (!initialize || !deinitialize || !getCellTowerInfo)
        return {};

    CellQuery query;
    query.text = LastCellText;
    CurrentQuery.store(&query, std::memory_order_release);
    struct Withdraw {
        ~Withdraw() { CurrentQuery.store(nullptr, std::memory_order_release); }
    } withdraw;
    void* radio = nullptr;
    if (const int32_t failed = initialize(kPortIndex, CellTowerResult, nullptr, 0, nullptr, &radio);
        failed != 0) {
        why = InitFailure(failed);
        return {};
    }

    query.awaiting.store(true, std::memory_order_release);
    getCellTowerInfo(radio);
    for (int elapsed = 0; query.awaiting.load(std::memory_order_acquire) && elapsed < kWaitLimitMs;
         elapsed += kWaitStepMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }

    // Taken before the layer shuts down: an answer that comes while it does is too late
    // for this query and only serves later time-outs.
    std::string result;
    {
        std::lock_guard lock(query.lock);
        result = query.text;
        if (!query.awaiting.load(std::memory_order_acquire))
            neighbours = query.neighbours;
    }
    why = query.awaiting.load(std::memory_order_acquire)
        ? ResultFailure(query.failure.load(std::memory_order_relaxed))
        : CellFailure::None;
    deinitialize(radio); // no callback runs after this: the query's text is ours alone
    LastCellText = std::move(query.text);
    return result.empty() ? std::string(kNoCell) : result;
}

struct CellNotifications::State {
    ormelin::DynamicLibrary library { kRadioLibrary };
    RIL_DeinitializeFn deinitialize = nullptr;
    std::mutex lock;
    std::vector<std::string> cells;
    bool ended = false;
};

namespace {
void IgnoreResult(uint32_t, int32_t, const void*, uint32_t, void*) { }
} // namespace

CellNotifications::CellNotifications()
    : m_state(new State)
    , m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    const ormelin::DynamicLibrary& library = m_state->library;
    if (!library || m_fd < 0)
        return;
    auto classes = library.Find<RIL_NotificationClassesFn>("RIL_NotificationClasses");
    auto initialize = library.Find<RIL_InitializeFn>("RIL_Initialize");
    m_state->deinitialize = library.Find<RIL_DeinitializeFn>("RIL_Deinitialize");
    if (!classes || !initialize || !m_state->deinitialize || !(classes() & RIL_NOTIFY_CELL_CHANGED))
        return;
    void* radio = nullptr;
    if (initialize(kPortIndex, IgnoreResult, reinterpret_cast<void*>(&CellNotifications::Notified),
            RIL_NOTIFY_CELL_CHANGED, this, &radio)
        == 0)
        m_radio = radio;
}

CellNotifications::~CellNotifications()
{
    if (m_radio != nullptr)
        m_state->deinitialize(m_radio); // no notification after this
    if (m_fd >= 0)
        ::close(m_fd);
    delete m_state;
}

void CellNotifications::Notified(uint32_t code, const void* data, uint32_t size, void* param)
{
    auto* self = static_cast<CellNotifications*>(param);
    if (self == nullptr || (code != RIL_NOTIFY_CELL_CHANGED && code != RIL_NOTIFY_ENDED))
        return;
    const uint64_t one = 1;
    if (code == RIL_NOTIFY_ENDED) {
        {
            std::lock_guard lock(self->m_state->lock);
            self->m_state->ended = true;
        }
        [[maybe_unused]] const ssize_t written = ::write(self->m_fd, &one, sizeof one);
        return;
    }
    const auto report = ormelin::UnpackCellReport(data, size);
    const bool known = report && !ormelin::IsUnknownCellId(report->serving.cid) && report->serving.mcc != 0;
    {
        std::lock_guard lock(self->m_state->lock);
        self->m_state->cells.push_back(known ? CellText(report->serving) : std::string(kNoCell));
    }
    [[maybe_unused]] const ssize_t written = ::write(self->m_fd, &one, sizeof one);
}

std::vector<std::string> CellNotifications::Take()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
    std::lock_guard lock(m_state->lock);
    return std::exchange(m_state->cells, {});
}

bool CellNotifications::Ended() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->ended;
}
