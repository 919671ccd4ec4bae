// SPDX-License-Identifier: GPL-3.0-or-later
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
//   CellId             unsigned integer; up to 36 bits (a 5G NR cell id), taken whole
// oFono gives the numbers as uint16 and uint32 (uint64 for a 5G cell id); any integer type with a
// value from 0 to 4294967295 (the cell id: to 68719476735) is taken. A cell id that modems give
// when they know nothing (0, 65535, 268435455, 4294967295) is no cell.
// Notifications (RIL_NOTIFY_CELL_CHANGED): on each PropertyChanged of NetworkRegistration the
// layer asks again, notifying when the serving cell changed.
// Then, where the modem has org.ofono.NetworkMonitor, its GetNeighbouringCellsInformation gives the
// neighbouring cells (oFono's reply is a(a{sv}), an array of one-dictionary structures, although
// its API text writes a{a{sv}}, which D-Bus cannot carry; each dictionary with CellId, LocationAreaCode or
// TrackingAreaCode, and MobileCountryCode and MobileNetworkCode where known, else the serving cell's
// network), reported beside the serving cell in the extended record; where the call fails there are none. The
// answer is the 140-byte cell tower record with code 0, or a failure code with no data: kBusFailure or
// kNotAuthorised of platform/radio-bus/BusRadio.h (the same as the ModemManager layer's), or one of those
// below. BusRadio.h also holds the layer's thread, the connection and RIL_Initialize's results.
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "BusRadio.h"
#include "ormelin/ril.h"

namespace {

using ormelin::BusRadio;
using ormelin::kBusFailure;
using ormelin::Properties;
using ormelin::Property;

// Failure codes of the result callback besides kBusFailure and kNotAuthorised (the
// ModemManager layer gives the same).
constexpr uint32_t kNoCell = RIL_RESULT_NO_CELL; // not registered, or the cell is not known (yet)
constexpr uint32_t kMalformedCell = 4; // a property of the wrong type or out of range

constexpr const char* kService = "org.ofono";
constexpr const char* kManagerPath = "/";
constexpr const char* kManagerInterface = "org.ofono.Manager";
constexpr const char* kRegistrationInterface = "org.ofono.NetworkRegistration";
constexpr const char* kMonitorInterface = "org.ofono.NetworkMonitor";

using Modems = std::vector<sdbus::Struct<sdbus::ObjectPath, Properties>>;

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

// A property that is absent, one that holds a number in range, or a malformed one.
struct Absent { };
struct Malformed { };
using Number = std::variant<Absent, uint64_t, Malformed>;

// True when `value` holds a T; `number` is then its number, or Malformed when beyond `largest`.
template <typename T> bool ReadInteger(const sdbus::Variant& value, uint64_t largest, Number& number)
{
    if (!value.containsValueOfType<T>())
        return false;
    const T n = value.get<T>();
    bool inRange = static_cast<uint64_t>(n) <= largest;
    if constexpr (std::is_signed_v<T>)
        inRange = n >= 0 && inRange;
    number = inRange ? Number(static_cast<uint64_t>(n)) : Number(Malformed {});
    return true;
}

Number IntegerProperty(const Properties& properties, const std::string& name, uint64_t largest = UINT32_MAX)
{
    auto found = properties.find(name);
    if (found == properties.end())
        return Absent {};
    const sdbus::Variant& value = found->second;
    Number number = Malformed {};
    ReadInteger<uint16_t>(value, largest, number) || ReadInteger<uint32_t>(value, largest, number)
        || ReadInteger<int32_t>(value, largest, number) || ReadInteger<uint8_t>(value, largest, number)
        || ReadInteger<int16_t>(value, largest, number) || ReadInteger<uint64_t>(value, largest, number)
        || ReadInteger<int64_t>(value, largest, number);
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
    return uint64_t(value);
}

// The cell of NetworkRegistration's properties, or the failure code to answer with.
std::variant<ormelin::WideCell, uint32_t> ReadCell(const Properties& properties)
{
    auto status = Property<std::string>(properties, "Status");
    if (status != "registered" && status != "roaming")
        return kNoCell;
    Number numbers[] = { DecimalProperty(properties, "MobileCountryCode"),
        DecimalProperty(properties, "MobileNetworkCode"), IntegerProperty(properties, "LocationAreaCode"),
        IntegerProperty(properties, "CellId", 0xFFFFFFFFFull) };
    for (const Number& n : numbers)
        if (std::holds_alternative<Malformed>(n))
            return kMalformedCell;
    if (std::holds_alternative<Absent>(numbers[2]))
        numbers[2] = uint64_t(0); // no area known: 0, as the ModemManager layer's key has it then
    for (const Number& n : numbers)
        if (std::holds_alternative<Absent>(n))
            return kNoCell; // the country, network or cell is not known yet
    return ormelin::WideCell { uint32_t(std::get<uint64_t>(numbers[0])),
        uint32_t(std::get<uint64_t>(numbers[1])), uint32_t(std::get<uint64_t>(numbers[2])),
        std::get<uint64_t>(numbers[3]) };
}

// RIL_Initialize's modem: oFono's modems, listed.
std::optional<std::string> FindModem(sdbus::IConnection& bus)
{
    auto manager = sdbus::createProxy(bus, kService, kManagerPath);
    Modems modems;
    manager->callMethod("GetModems")
        .onInterface(kManagerInterface)
        .withTimeout(ormelin::kListTimeout)
        .storeResultsTo(modems);
    return PickModem(modems);
}

// One neighbour of NetworkMonitor's answer, or std::nullopt when it names no cell.
std::optional<ormelin::WideCell> Neighbour(const Properties& info)
{
    const Number ci = IntegerProperty(info, "CellId", 0xFFFFFFFFFull);
    if (!std::holds_alternative<uint64_t>(ci) || ormelin::IsUnknownCellId(std::get<uint64_t>(ci)))
        return std::nullopt;
    ormelin::WideCell cell;
    cell.cid = std::get<uint64_t>(ci);
    for (const char* area : { "TrackingAreaCode", "LocationAreaCode" }) {
        if (const Number n = IntegerProperty(info, area); std::holds_alternative<uint64_t>(n)) {
            cell.lac = uint32_t(std::get<uint64_t>(n));
            break;
        }
    }
    const Number mcc = DecimalProperty(info, "MobileCountryCode");
    const Number mnc = DecimalProperty(info, "MobileNetworkCode");
    if (std::holds_alternative<uint64_t>(mcc) && std::holds_alternative<uint64_t>(mnc)) {
        cell.mcc = uint32_t(std::get<uint64_t>(mcc));
        cell.mnc = uint32_t(std::get<uint64_t>(mnc));
    }
    return cell;
}

// The neighbouring cells where NetworkMonitor tells them; the answer either way.
void Neighbours(BusRadio& radio, int32_t id, const ormelin::WideCell& serving)
{
    try {
        radio.Modem()
            .callMethodAsync("GetNeighbouringCellsInformation")
            .onInterface(kMonitorInterface)
            .withTimeout(ormelin::kCallTimeout)
            .uponReplyInvoke([&radio, id, serving](const sdbus::Error* error,
                                 const std::vector<sdbus::Struct<Properties>>& cells) {
                ormelin::CellReport report { serving, {} };
                if (!error) {
                    for (const auto& info : cells)
                        if (auto cell = Neighbour(info.get<0>()))
                            report.neighbours.push_back(*cell);
                }
                radio.Answer(id, report);
            });
    } catch (const std::exception&) {
        radio.Answer(id, ormelin::CellReport { serving, {} });
    }
}

void Start(BusRadio& radio, int32_t id)
{
    try {
        radio.Modem()
            .callMethodAsync("GetProperties")
            .onInterface(kRegistrationInterface)
            .withTimeout(ormelin::kCallTimeout)
            .uponReplyInvoke([&radio, id](const sdbus::Error* error, const Properties& properties) {
                if (error)
                    return radio.Fail(id, *error);
                auto cell = ReadCell(properties);
                if (const uint32_t* code = std::get_if<uint32_t>(&cell))
                    return radio.Fail(id, *code);
                Neighbours(radio, id, std::get<ormelin::WideCell>(cell));
            });
    } catch (const std::exception&) {
        radio.Fail(id, kBusFailure);
    }
}

constexpr ormelin::BusLayer kLayer { kService, "org.ofono.Error.AccessDenied", FindModem, Start,
    kRegistrationInterface, "PropertyChanged" };

} // namespace

extern "C" {

uint32_t RIL_NotificationClasses(void)
{
    return ormelin::BusNotificationClasses(kLayer);
}

int32_t RIL_Initialize(uint32_t /*index*/, RILRESULTCALLBACK onResult, void* onNotify,
    uint32_t notificationClasses, void* param, void** handle)
{
    return ormelin::InitializeBusRadio(kLayer, onResult, param, handle, onNotify, notificationClasses);
}

int32_t RIL_GetCellTowerInfo(void* handle)
{
    return ormelin::RequestBusCell(handle);
}

int32_t RIL_Deinitialize(void* handle)
{
    return ormelin::DeinitializeBusRadio(handle);
}
}
