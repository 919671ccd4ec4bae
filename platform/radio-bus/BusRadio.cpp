// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusRadio.h"

#include "ormelin/BusHandshake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ormelin {

namespace {

    // Milliseconds for poll() until the connection's absolute monotonic deadline, at most a minute.
    int TimeoutMs(uint64_t absoluteUsec)
    {
        // A deadline of UINT64_MAX means the connection has no deadline, and -1 makes poll wait
        // without limit.
        if (absoluteUsec == UINT64_MAX)
            return -1;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The deadline is in monotonic microseconds, so the present time is taken on the same
        // clock and in the same unit.
        uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
        if (absoluteUsec <= nowUsec)
            return 0;
        // Rounds up, so poll does not wake just before the deadline and turn the loop again with
        // nothing due. For example, 1500 µs left gives (1500 + 999) / 1000 = 2 ms. The cap keeps
        // the value within int.
        uint64_t ms = (absoluteUsec - nowUsec + 999) / 1000;
        return ms > 60000 ? 60000 : int(ms);
    }

} // namespace

// The caller's notification callback is kept only when the layer has a change signal; otherwise
// m_onNotify stays null and no notification is ever sent.
BusRadio::BusRadio(const BusLayer& layer, std::unique_ptr<sdbus::IConnection> bus,
    const std::string& modemPath, RILRESULTCALLBACK onResult, void* param, RILNOTIFYCALLBACK onNotify)
    : m_layer(layer)
    , m_bus(std::move(bus))
    , m_modem(sdbus::createProxy(*m_bus, layer.service, modemPath))
    , m_onResult(onResult)
    , m_param(param)
    , m_onNotify(layer.changeSignal != nullptr ? onNotify : nullptr)
    , m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Throwing here, before the thread exists, lets InitializeBusRadio report kStartFailed.
    if (m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    if (m_onNotify != nullptr) {
        // Each change signal asks again, on the layer's thread (the signal is handled there).
        m_modem->registerSignalHandler(layer.changeInterface, layer.changeSignal, [this](sdbus::Signal&) {
            // Check ids count down from m_lastCheck and are negative, while caller requests are
            // positive, so Answer and Fail can tell a notification from a result by the sign
            // alone.
            const int32_t id = --m_lastCheck;
            m_inFlight.insert(id);
            m_layer.start(*this, id);
        });
        // The handler is registered before this call.
        m_modem->finishRegistration();
        // Queued rather than started here, so the layer's thread starts the first serving-cell
        // check like any other request.
        const int32_t id = --m_lastCheck; // the serving cell to start with
        std::lock_guard lock(m_lock);
        m_queued.push_back(id);
    }
    // A constructor that throws runs no destructor, so the eventfd is closed by hand before the
    // exception goes on.
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        close(m_wakeFd);
        throw;
    }
}

BusRadio::~BusRadio()
{
    {
        // m_stopping is set under the lock and Wake() follows, so Run sees the flag after its poll
        // returns.
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    Wake();
    m_thread.join();
    // This happens after join, so no reply handler runs on a destroyed object, and no callback
    // runs once the destructor has returned.
    m_modem.reset(); // drops pending calls unanswered
    m_bus.reset();
    close(m_wakeFd);
}

int32_t BusRadio::Request()
{
    std::lock_guard lock(m_lock);
    // Ids run from 1 to INT32_MAX. After INT32_MAX the counter is reset to 0, so the next id is 1
    // again and ids never become negative.
    int32_t id = ++m_lastCommand;
    if (m_lastCommand == INT32_MAX)
        m_lastCommand = 0;
    m_queued.push_back(id);
    Wake();
    return id;
}

void BusRadio::Answer(int32_t id, const CellNumbers& cell)
{
    // Plain numbers become a report with a 32-bit cell id and no neighbours.
    Answer(id, CellReport { WideCell { cell[0], cell[1], cell[2], cell[3] }, {} });
}

void BusRadio::Notify(const CellReport* report)
{
    std::optional<WideCell> cell;
    if (report != nullptr)
        cell = report->serving;
    // Repeats are suppressed: after the first call, a serving cell equal to the last one sent is
    // dropped, and so is a second "unknown".
    if (m_notifiedOnce && cell == m_notified)
        return;
    m_notifiedOnce = true;
    m_notified = cell;
    if (report == nullptr)
        return m_onNotify(RIL_NOTIFY_CELL_CHANGED, nullptr, 0, m_param);
    auto record = PackCellReport(*report);
    m_onNotify(RIL_NOTIFY_CELL_CHANGED, record.data(), uint32_t(record.size()), m_param);
}

void BusRadio::Answer(int32_t id, const CellReport& report)
{
    // A serving cell with an unknown id is turned into RIL_RESULT_NO_CELL, never reported as a
    // cell.
    if (IsUnknownCellId(report.serving.cid))
        return Fail(id, RIL_RESULT_NO_CELL);
    if (id < 0) {
        if (m_inFlight.erase(id))
            Notify(&report);
        return;
    }
    auto record = PackCellReport(report);
    // Erasing from m_inFlight lets each id be answered at most once. A reply that arrives after a
    // bus failure has already answered it finds nothing and is dropped.
    if (m_inFlight.erase(id))
        m_onResult(0, id, record.data(), uint32_t(record.size()), m_param);
}

// Each request is answered once: by its last call's reply or by the loss of the bus.
void BusRadio::Fail(int32_t id, uint32_t code)
{
    if (id < 0) {
        if (m_inFlight.erase(id) && code == RIL_RESULT_NO_CELL)
            Notify(nullptr); // no network now; other failures tell nothing of the cell
        return;
    }
    if (m_inFlight.erase(id))
        m_onResult(code, id, nullptr, 0, m_param);
}

void BusRadio::Fail(int32_t id, const sdbus::Error& error)
{
    const std::string& name = error.getName();
    bool refused = name == "org.freedesktop.DBus.Error.AccessDenied"
        || name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"
        || name == m_layer.deniedError;
    // The two standard denial errors and the layer's own denial error become kNotAuthorised; every
    // other error becomes kBusFailure.
    Fail(id, refused ? kNotAuthorised : kBusFailure);
}

void BusRadio::Wake()
{
    uint64_t one = 1;
    // The result is ignored: a write that fails because the counter is full still leaves the
    // eventfd readable.
    [[maybe_unused]] ssize_t written = write(m_wakeFd, &one, sizeof one);
}

// The layer's thread: starts queued requests and turns the bus until told to stop.
void BusRadio::Run()
{
    bool busBroken = false;
    while (true) {
        std::deque<int32_t> started;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            // The queue is taken whole under the lock, and requests are started outside it.
            started.swap(m_queued);
        }
        for (int32_t id : started) {
            // The id is inserted before start so that a reply, or an immediate Fail, finds it in
            // m_inFlight.
            m_inFlight.insert(id);
            if (busBroken)
                Fail(id, kBusFailure);
            else
                m_layer.start(*this, id);
        }
        int timeoutMs = -1;
        pollfd fds[2] = { { m_wakeFd, POLLIN, 0 }, { -1, 0, 0 } };
        if (!busBroken) {
            try {
                // All pending work is processed before poll data is fetched, so no message already
                // read sits unhandled while poll waits.
                while (m_bus->processPendingRequest()) { }
                auto poll = m_bus->getEventLoopPollData();
                fds[1] = { poll.fd, poll.events, 0 };
                timeoutMs = TimeoutMs(poll.timeout_usec);
            } catch (const std::exception&) {
                // The connection is gone: requests under way and all later ones fail at once.
                busBroken = true;
                // The set is copied because Fail erases from m_inFlight during the loop.
                for (int32_t id : std::set(m_inFlight))
                    Fail(id, kBusFailure);
                if (m_onNotify != nullptr)
                    m_onNotify(RIL_NOTIFY_ENDED, nullptr, 0, m_param); // the caller asks from now on
                // The loop starts again: later requests fail at once, and only the wake fd is
                // polled.
                continue;
            }
        }
        ::poll(fds, busBroken ? 1 : 2, timeoutMs);
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading resets the eventfd counter, so the next poll blocks again.
            [[maybe_unused]] ssize_t got = read(m_wakeFd, &count, sizeof count);
        }
    }
}

uint32_t BusNotificationClasses(const BusLayer& layer) noexcept
{
    return layer.changeSignal != nullptr ? RIL_NOTIFY_CELL_CHANGED : 0;
}

int32_t InitializeBusRadio(const BusLayer& layer, RILRESULTCALLBACK onResult, void* param, void** handle,
    void* onNotify, uint32_t notificationClasses) noexcept
{
    // *handle is set to null right after the check, so every failure below leaves it null.
    if (!handle)
        return kBadArguments;
    *handle = nullptr;
    if (!onResult)
        return kBadArguments;
    // The library's handshake has no limit of ours: a system bus that does not answer it in
    // time is no bus (the query gives up in seconds, not after the library's 90 s).
    if (!BusAnswers(SystemBusAddress(), kHandshakeTimeout))
        return kNoBus;
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        bus = sdbus::createSystemBusConnection();
    } catch (const std::exception&) {
        return kNoBus;
    }
    std::optional<std::string> modem;
    try {
        // An exception from findModem counts as no service, and an empty result counts as no
        // modem.
        modem = layer.findModem(*bus);
    } catch (const std::exception&) {
        return kNoService;
    }
    if (!modem)
        return kNoModem;
    try {
        const auto notify = notificationClasses & RIL_NOTIFY_CELL_CHANGED
            ? reinterpret_cast<RILNOTIFYCALLBACK>(onNotify)
            : nullptr;
        *handle = new BusRadio(layer, std::move(bus), *modem, onResult, param, notify);
        return 0;
    } catch (...) {
        return kStartFailed;
    }
}

int32_t RequestBusCell(void* handle) noexcept
{
    if (!handle)
        return -1;
    try {
        // Request can throw, for example when push_back fails to allocate; that exception becomes
        // -1, the code for a request that could not be started.
        return static_cast<BusRadio*>(handle)->Request();
    } catch (...) {
        return -1;
    }
}

int32_t DeinitializeBusRadio(void* handle) noexcept
{
    try {
        // Deleting a null handle does nothing, so it too returns 0.
        delete static_cast<BusRadio*>(handle);
    } catch (...) {
    }
    return 0;
}

} // namespace ormelin
