// The radio layer for phones that run oFono: the serving cell from oFono on the system D-Bus.
//
// RIL_Initialize connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured), asks
// org.ofono.Manager.GetModems and picks the first modem that is Powered and Online and has
// the org.ofono.NetworkRegistration interface. Each RIL_GetCellTowerInfo then runs, on the
// layer's own thread, GetProperties of that modem's NetworkRegistration:
//   Status             "registered" or "roaming": the cell below; anything else: not registered
//   MobileCountryCode  decimal text, "222"
//   MobileNetworkCode  decimal text, "01" and "1" both give 1
//   LocationAreaCode   unsigned integer, optional (0 when absent). On LTE oFono reports the
//                      tracking area code here, which is the area the ModemManager layer puts in
//                      its key when its LAC is 0, so both layers give the same key for one cell
//                      and Technology need not be read.
//   CellId             unsigned integer
// oFono gives the numbers as uint16 and uint32; any integer type with a value from 0 to
// 4294967295 is taken. The answer is the 140-byte cell tower record with code 0, or one of
// the failure codes below with no data.
//
// The layer's thread runs its own poll loop over the bus and an eventfd, so that
// RIL_Deinitialize stops it at once even while oFono is slow to answer; calls still pending
// then are dropped and never answered. All bus traffic happens on that thread after
// RIL_Initialize has handed the connection over.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <charconv>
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
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "ormelin/cell_record.h"
#include "ormelin/ril.h"

namespace {

// RIL_Initialize results.
constexpr int32_t kNoBus = 1; // the system bus cannot be reached
constexpr int32_t kNoOfono = 2; // oFono does not answer
constexpr int32_t kNoModem = 3; // no modem is powered, online and offers network registration
constexpr int32_t kBadArguments = 4;
constexpr int32_t kStartFailed = 5; // the layer's thread could not start

// Failure codes of the result callback (the same as the ModemManager layer's).
constexpr uint32_t kBusFailure = 1; // oFono failed or did not answer in time
constexpr uint32_t kNotAuthorised = 2; // the bus or oFono refused the request
constexpr uint32_t kNoCell = 3; // not registered, or the cell is not known (yet)
constexpr uint32_t kMalformedCell = 4; // a property of the wrong type or out of range

constexpr const char* kService = "org.ofono";
constexpr const char* kManagerPath = "/";
constexpr const char* kManagerInterface = "org.ofono.Manager";
constexpr const char* kRegistrationInterface = "org.ofono.NetworkRegistration";

// Listing the modems happens inside RIL_Initialize, which the caller waits for.
constexpr auto kListTimeout = std::chrono::seconds(3);
// A request's call; the caller gives up long before, but a request must end some time.
constexpr auto kCallTimeout = std::chrono::seconds(20);

using Properties = std::map<std::string, sdbus::Variant>;
using Modems = std::vector<sdbus::Struct<sdbus::ObjectPath, Properties>>;

bool IsAuthorisationError(const sdbus::Error& error)
{
    const std::string& name = error.getName();
    return name == "org.freedesktop.DBus.Error.AccessDenied"
        || name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"
        || name == "org.ofono.Error.AccessDenied";
}

uint32_t FailureCode(const sdbus::Error& error)
{
    return IsAuthorisationError(error) ? kNotAuthorised : kBusFailure;
}

template <typename T> std::optional<T> Property(const Properties& properties, const std::string& name)
{
    auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>())
        return {};
    return found->second.get<T>();
}

// The modem to ask: the first one that is powered, online and registers on networks.
std::optional<std::string> PickModem(const Modems& modems)
{
    for (const auto& modem : modems) {
        const Properties& properties = modem.get<1>();
        auto interfaces = Property<std::vector<std::string>>(properties, "Interfaces");
        if (Property<bool>(properties, "Powered").value_or(false)
            && Property<bool>(properties, "Online").value_or(false) && interfaces
            && std::find(interfaces->begin(), interfaces->end(), kRegistrationInterface) != interfaces->end())
            return std::string(modem.get<0>());
    }
    return {};
}

// A property that is absent, one that holds a number from 0 to 4294967295, or a malformed one.
struct Absent { };
struct Malformed { };
using Number = std::variant<Absent, uint32_t, Malformed>;

// True when `value` holds a T; `number` is then its number, or Malformed when out of range.
template <typename T> bool ReadInteger(const sdbus::Variant& value, Number& number)
{
    if (!value.containsValueOfType<T>())
        return false;
    const T n = value.get<T>();
    bool inRange = static_cast<uint64_t>(n) <= UINT32_MAX;
    if constexpr (std::is_signed_v<T>)
        inRange = n >= 0 && inRange;
    number = inRange ? Number(static_cast<uint32_t>(n)) : Number(Malformed {});
    return true;
}

Number IntegerProperty(const Properties& properties, const std::string& name)
{
    auto found = properties.find(name);
    if (found == properties.end())
        return Absent {};
    const sdbus::Variant& value = found->second;
    Number number = Malformed {};
    ReadInteger<uint16_t>(value, number) || ReadInteger<uint32_t>(value, number)
        || ReadInteger<int32_t>(value, number) || ReadInteger<uint8_t>(value, number)
        || ReadInteger<int16_t>(value, number) || ReadInteger<uint64_t>(value, number)
        || ReadInteger<int64_t>(value, number);
    return number;
}

// MobileCountryCode and MobileNetworkCode: text of decimal digits only.
Number DecimalProperty(const Properties& properties, const std::string& name)
{
    auto found = properties.find(name);
    if (found == properties.end())
        return Absent {};
    if (!found->second.containsValueOfType<std::string>())
        return Malformed {};
    const std::string text = found->second.get<std::string>();
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return Malformed {};
    return value;
}

// The cell of NetworkRegistration's properties, or the failure code to answer with.
std::variant<ormelin::CellNumbers, uint32_t> ReadCell(const Properties& properties)
{
    auto status = Property<std::string>(properties, "Status");
    if (status != "registered" && status != "roaming")
        return kNoCell;
    Number numbers[] = { DecimalProperty(properties, "MobileCountryCode"),
        DecimalProperty(properties, "MobileNetworkCode"), IntegerProperty(properties, "LocationAreaCode"),
        IntegerProperty(properties, "CellId") };
    for (const Number& n : numbers)
        if (std::holds_alternative<Malformed>(n))
            return kMalformedCell;
    if (std::holds_alternative<Absent>(numbers[2]))
        numbers[2] = 0u; // no area known: 0, as the ModemManager layer's key has it then
    ormelin::CellNumbers cell {};
    for (size_t i = 0; i < cell.size(); ++i) {
        if (std::holds_alternative<Absent>(numbers[i]))
            return kNoCell; // the country, network or cell is not known yet
        cell[i] = std::get<uint32_t>(numbers[i]);
    }
    return cell;
}

class OfonoRadio {
public:
    OfonoRadio(std::unique_ptr<sdbus::IConnection> bus, const std::string& modemPath,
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

    ~OfonoRadio()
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

    OfonoRadio(const OfonoRadio&) = delete;
    OfonoRadio& operator=(const OfonoRadio&) = delete;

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

    void Start(int32_t id)
    {
        try {
            modem_->callMethodAsync("GetProperties")
                .onInterface(kRegistrationInterface)
                .withTimeout(kCallTimeout)
                .uponReplyInvoke([this, id](const sdbus::Error* error, Properties properties) {
                    if (error)
                        return Fail(id, FailureCode(*error));
                    auto cell = ReadCell(properties);
                    if (const uint32_t* code = std::get_if<uint32_t>(&cell))
                        return Fail(id, *code);
                    auto record = ormelin::PackCellRecord(std::get<ormelin::CellNumbers>(cell));
                    if (inFlight_.erase(id))
                        onResult_(0, id, record.data(), uint32_t(record.size()), param_);
                });
        } catch (const std::exception&) {
            Fail(id, kBusFailure);
        }
    }

    // Each request is answered once: by its call's reply or by the loss of the bus.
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
        Modems modems;
        manager->callMethod("GetModems")
            .onInterface(kManagerInterface)
            .withTimeout(kListTimeout)
            .storeResultsTo(modems);
        modem = PickModem(modems);
    } catch (const std::exception&) {
        return kNoOfono;
    }
    if (!modem)
        return kNoModem;
    try {
        *handle = new OfonoRadio(std::move(bus), *modem, onResult, param);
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
        return static_cast<OfonoRadio*>(handle)->Request();
    } catch (...) {
        return -1;
    }
}

int32_t RIL_Deinitialize(void* handle)
{
    try {
        delete static_cast<OfonoRadio*>(handle);
    } catch (...) {
    }
    return 0;
}
}
