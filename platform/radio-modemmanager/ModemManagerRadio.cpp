// The real radio layer: the serving cell from ModemManager on the system D-Bus.
//
// RIL_Initialize connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured), lists
// ModemManager's objects and picks the first modem, preferring one with a Location
// interface. Each RIL_GetCellTowerInfo then runs, on the layer's own thread:
//   1. GetAll of org.freedesktop.ModemManager1.Modem.Location;
//   2. Setup(Enabled | 3GPP LAC/CI, SignalsLocation) when that source is not yet enabled,
//      keeping every source already enabled;
//   3. GetLocation, whose 3GPP entry (key 1) reads "MCC,MNC,LAC,CI[,TAC]": MCC and MNC
//      decimal, LAC, CI and TAC hexadecimal. On LTE and 5G the LAC is 0 and the TAC names
//      the area, so the TAC is used then.
// The answer is the 140-byte cell tower record with code 0, or one of the failure codes
// below with no data.
//
// The layer's thread runs its own poll loop over the bus and an eventfd, so that
// RIL_Deinitialize stops it at once even while ModemManager is slow to answer; calls still
// pending then are dropped and never answered. All bus traffic happens on that thread after
// RIL_Initialize has handed the connection over.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "LocationText.h"
#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace {

using location_text::ParseLacCi;

// RIL_Initialize results.
constexpr int32_t kNoBus = 1; // the system bus cannot be reached
constexpr int32_t kNoModemManager = 2; // ModemManager does not answer
constexpr int32_t kNoModem = 3; // ModemManager knows no modem
constexpr int32_t kBadArguments = 4;
constexpr int32_t kStartFailed = 5; // the layer's thread could not start

// Failure codes of the result callback.
constexpr uint32_t kBusFailure = 1; // ModemManager failed or did not answer in time
constexpr uint32_t kNotAuthorised = 2; // the system's authorisation refused the request
constexpr uint32_t kNoCellLocation = 3; // the modem gives no 3GPP location (yet)
constexpr uint32_t kMalformedLocation = 4;

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* kLocationInterface = "org.freedesktop.ModemManager1.Modem.Location";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";
constexpr uint32_t kSource3gppLacCi = 1;

// Listing the modems happens inside RIL_Initialize, which the caller waits for.
constexpr auto kListTimeout = std::chrono::seconds(3);
// A request's calls; the caller gives up long before, but a request must end some time.
constexpr auto kCallTimeout = std::chrono::seconds(20);

bool IsAuthorisationError(const sdbus::Error& error)
{
    const std::string& name = error.getName();
    return name == "org.freedesktop.DBus.Error.AccessDenied"
        || name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"
        || name == "org.freedesktop.ModemManager1.Error.Core.Unauthorized";
}

uint32_t FailureCode(const sdbus::Error& error)
{
    return IsAuthorisationError(error) ? kNotAuthorised : kBusFailure;
}

using ManagedObjects
    = std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>>;

// The modem to ask: the first one with a Location interface, else the first modem.
std::optional<std::string> PickModem(const ManagedObjects& objects)
{
    std::optional<std::string> anyModem;
    for (const auto& [path, interfaces] : objects) {
        if (!interfaces.count(kModemInterface))
            continue;
        if (interfaces.count(kLocationInterface))
            return std::string(path);
        if (!anyModem)
            anyModem = path;
    }
    return anyModem;
}

template <typename T>
std::optional<T> Property(const std::map<std::string, sdbus::Variant>& properties, const std::string& name)
{
    auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>())
        return {};
    return found->second.get<T>();
}

class ModemRadio {
public:
    ModemRadio(std::unique_ptr<sdbus::IConnection> bus, const std::string& modemPath,
        RILRESULTCALLBACK onResult, void* param)
        : bus_(std::move(bus))
        , modem_(sdbus::createProxy(*bus_, kService, modemPath))
        , onResult_(onResult)
        , param_(param)
        , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (wakeFd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            close(wakeFd_);
            throw;
        }
    }

    ~ModemRadio()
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

    ModemRadio(const ModemRadio&) = delete;
    ModemRadio& operator=(const ModemRadio&) = delete;

    int32_t Request()
    {
        std::lock_guard lock(lock_);
        int32_t id = ++lastCommand_;
        if (lastCommand_ == INT32_MAX)
            lastCommand_ = 0;
        queued_.push_back(id);
        Wake();
        return id;
    }

private:
    void Wake()
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    }

    // The layer's thread: starts queued requests and turns the bus until told to stop.
    void Run()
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
                    Start(id);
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

    static int TimeoutMs(uint64_t absoluteUsec)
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

    // Step 1: the Location interface's state.
    void Start(int32_t id)
    {
        try {
            modem_->callMethodAsync("GetAll")
                .onInterface(kPropertiesInterface)
                .withArguments(std::string(kLocationInterface))
                .withTimeout(kCallTimeout)
                .uponReplyInvoke(
                    [this, id](const sdbus::Error* error, std::map<std::string, sdbus::Variant> properties) {
                        if (error)
                            return Fail(id, FailureCode(*error));
                        auto enabled = Property<uint32_t>(properties, "Enabled");
                        auto capabilities = Property<uint32_t>(properties, "Capabilities");
                        if (!enabled || (capabilities && !(*capabilities & kSource3gppLacCi)))
                            return Fail(id, kNoCellLocation);
                        if (*enabled & kSource3gppLacCi)
                            return GetLocation(id);
                        bool signals = Property<bool>(properties, "SignalsLocation").value_or(false);
                        Setup(id, *enabled | kSource3gppLacCi, signals);
                    });
        } catch (const std::exception&) {
            Fail(id, kBusFailure);
        }
    }

    // Step 2: enable the 3GPP source next to those already enabled.
    void Setup(int32_t id, uint32_t sources, bool signals)
    {
        try {
            modem_->callMethodAsync("Setup")
                .onInterface(kLocationInterface)
                .withArguments(sources, signals)
                .withTimeout(kCallTimeout)
                .uponReplyInvoke([this, id](const sdbus::Error* error) {
                    if (error)
                        return Fail(id, FailureCode(*error));
                    GetLocation(id);
                });
        } catch (const std::exception&) {
            Fail(id, kBusFailure);
        }
    }

    // Step 3: the location itself.
    void GetLocation(int32_t id)
    {
        try {
            modem_->callMethodAsync("GetLocation")
                .onInterface(kLocationInterface)
                .withTimeout(kCallTimeout)
                .uponReplyInvoke(
                    [this, id](const sdbus::Error* error, std::map<uint32_t, sdbus::Variant> location) {
                        if (error)
                            return Fail(id, FailureCode(*error));
                        auto entry = location.find(kSource3gppLacCi);
                        if (entry == location.end())
                            return Fail(id, kNoCellLocation);
                        if (!entry->second.containsValueOfType<std::string>())
                            return Fail(id, kMalformedLocation);
                        auto cell = ParseLacCi(entry->second.get<std::string>());
                        if (!cell)
                            return Fail(id, kMalformedLocation);
                        auto record = ormelin::PackCellRecord(*cell);
                        if (inFlight_.erase(id))
                            onResult_(0, id, record.data(), uint32_t(record.size()), param_);
                    });
        } catch (const std::exception&) {
            Fail(id, kBusFailure);
        }
    }

    // Each request is answered once: by its last call's reply or by the loss of the bus.
    void Fail(int32_t id, uint32_t code)
    {
        if (inFlight_.erase(id))
            onResult_(code, id, nullptr, 0, param_);
    }

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> modem_;
    const RILRESULTCALLBACK onResult_;
    void* const param_;
    const int wakeFd_;
    std::mutex lock_;
    std::deque<int32_t> queued_;
    std::set<int32_t> inFlight_; // the layer's thread only
    int32_t lastCommand_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

extern "C" {

int32_t RIL_Initialize(uint32_t /*index*/, RILRESULTCALLBACK onResult, void* /*onNotify*/,
    uint32_t /*notificationClasses*/, void* param, void** handle)
{
    if (!handle)
        return kBadArguments;
    *handle = nullptr;
    if (!onResult)
        return kBadArguments;
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        bus = sdbus::createSystemBusConnection();
    } catch (const std::exception&) {
        return kNoBus;
    }
    std::optional<std::string> modem;
    try {
        auto manager = sdbus::createProxy(*bus, kService, kManagerPath);
        ManagedObjects objects;
        manager->callMethod("GetManagedObjects")
            .onInterface(kObjectManagerInterface)
            .withTimeout(kListTimeout)
            .storeResultsTo(objects);
        modem = PickModem(objects);
    } catch (const std::exception&) {
        return kNoModemManager;
    }
    if (!modem)
        return kNoModem;
    try {
        *handle = new ModemRadio(std::move(bus), *modem, onResult, param);
        return 0;
    } catch (...) {
        return kStartFailed;
    }
}

int32_t RIL_GetCellTowerInfo(void* handle)
{
    if (!handle)
        return -1;
    try {
        return static_cast<ModemRadio*>(handle)->Request();
    } catch (...) {
        return -1;
    }
}

int32_t RIL_Deinitialize(void* handle)
{
    try {
        delete static_cast<ModemRadio*>(handle);
    } catch (...) {
    }
    return 0;
}
}
