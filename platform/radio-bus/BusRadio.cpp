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
        if (absoluteUsec == UINT64_MAX)
            return -1;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
        if (absoluteUsec <= nowUsec)
            return 0;
        uint64_t ms = (absoluteUsec - nowUsec + 999) / 1000;
        return ms > 60000 ? 60000 : int(ms);
    }

} // namespace

BusRadio::BusRadio(const BusLayer& layer, std::unique_ptr<sdbus::IConnection> bus,
    const std::string& modemPath, RILRESULTCALLBACK onResult, void* param, RILNOTIFYCALLBACK onNotify)
    : layer_(layer)
    , bus_(std::move(bus))
    , modem_(sdbus::createProxy(*bus_, layer.service, modemPath))
    , onResult_(onResult)
    , param_(param)
    , onNotify_(layer.changeSignal != nullptr ? onNotify : nullptr)
    , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    if (onNotify_ != nullptr) {
        // Each change signal asks again, on the layer's thread (the signal is handled there).
        modem_->registerSignalHandler(layer.changeInterface, layer.changeSignal, [this](sdbus::Signal&) {
            const int32_t id = --lastCheck_;
            inFlight_.insert(id);
            layer_.start(*this, id);
        });
        modem_->finishRegistration();
        const int32_t id = --lastCheck_; // the serving cell to start with
        std::lock_guard lock(lock_);
        queued_.push_back(id);
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        close(wakeFd_);
        throw;
    }
}

BusRadio::~BusRadio()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    modem_.reset(); // drops pending calls unanswered
    bus_.reset();
    close(wakeFd_);
}

int32_t BusRadio::Request()
{
    std::lock_guard lock(lock_);
    int32_t id = ++lastCommand_;
    if (lastCommand_ == INT32_MAX)
        lastCommand_ = 0;
    queued_.push_back(id);
    Wake();
    return id;
}

void BusRadio::Answer(int32_t id, const CellNumbers& cell)
{
    Answer(id, CellReport { WideCell { cell[0], cell[1], cell[2], cell[3] }, {} });
}

void BusRadio::Notify(const CellReport* report)
{
    std::optional<WideCell> cell;
    if (report != nullptr)
        cell = report->serving;
    if (notifiedOnce_ && cell == notified_)
        return;
    notifiedOnce_ = true;
    notified_ = cell;
    if (report == nullptr)
        return onNotify_(RIL_NOTIFY_CELL_CHANGED, nullptr, 0, param_);
    auto record = PackCellReport(*report);
    onNotify_(RIL_NOTIFY_CELL_CHANGED, record.data(), uint32_t(record.size()), param_);
}

void BusRadio::Answer(int32_t id, const CellReport& report)
{
    if (IsUnknownCellId(report.serving.cid))
        return Fail(id, RIL_RESULT_NO_CELL);
    if (id < 0) {
        if (inFlight_.erase(id))
            Notify(&report);
        return;
    }
    auto record = PackCellReport(report);
    if (inFlight_.erase(id))
        onResult_(0, id, record.data(), uint32_t(record.size()), param_);
}

// Each request is answered once: by its last call's reply or by the loss of the bus.
void BusRadio::Fail(int32_t id, uint32_t code)
{
    if (id < 0) {
        if (inFlight_.erase(id) && code == RIL_RESULT_NO_CELL)
            Notify(nullptr); // no network now; other failures tell nothing of the cell
        return;
    }
    if (inFlight_.erase(id))
        onResult_(code, id, nullptr, 0, param_);
}

void BusRadio::Fail(int32_t id, const sdbus::Error& error)
{
    const std::string& name = error.getName();
    bool refused = name == "org.freedesktop.DBus.Error.AccessDenied"
        || name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"
        || name == layer_.deniedError;
    Fail(id, refused ? kNotAuthorised : kBusFailure);
}

void BusRadio::Wake()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

// The layer's thread: starts queued requests and turns the bus until told to stop.
void BusRadio::Run()
{
    bool busBroken = false;
    while (true) {
        std::deque<int32_t> started;
        {
            std::lock_guard lock(lock_);
            if (stopping_)
                return;
            started.swap(queued_);
        }
        for (int32_t id : started) {
            inFlight_.insert(id);
            if (busBroken)
                Fail(id, kBusFailure);
            else
                layer_.start(*this, id);
        }
        int timeoutMs = -1;
        pollfd fds[2] = { { wakeFd_, POLLIN, 0 }, { -1, 0, 0 } };
        if (!busBroken) {
            try {
                while (bus_->processPendingRequest()) { }
                auto poll = bus_->getEventLoopPollData();
                fds[1] = { poll.fd, poll.events, 0 };
                timeoutMs = TimeoutMs(poll.timeout_usec);
            } catch (const std::exception&) {
                // The connection is gone: requests under way and all later ones fail at once.
                busBroken = true;
                for (int32_t id : std::set(inFlight_))
                    Fail(id, kBusFailure);
                if (onNotify_ != nullptr)
                    onNotify_(RIL_NOTIFY_ENDED, nullptr, 0, param_); // the caller asks from now on
                continue;
            }
        }
        ::poll(fds, busBroken ? 1 : 2, timeoutMs);
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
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
        return static_cast<BusRadio*>(handle)->Request();
    } catch (...) {
        return -1;
    }
}

int32_t DeinitializeBusRadio(void* handle) noexcept
{
    try {
        delete static_cast<BusRadio*>(handle);
    } catch (...) {
    }
    return 0;
}

} // namespace ormelin
