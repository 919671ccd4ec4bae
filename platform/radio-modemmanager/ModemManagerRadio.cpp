// SPDX-License-Identifier: GPL-3.0-or-later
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
//   4. Modem.GetCellInfo (ModemManager 1.20 on MBIM modems, 1.22 on QMI): the neighbouring cells,
//      reported beside the serving cell in the extended record. Each entry not marked "serving"
//      with a "ci" (hexadecimal, up to 36 bits on 5G) is one; its area is its "tac", else its
//      "lac" (hexadecimal); its "operator-id" ("MCCMNC") gives its network, else it is in the
//      serving cell's. A modem that cannot tell (the call fails) gives no neighbours.
// Notifications (RIL_NOTIFY_CELL_CHANGED): the layer keeps SignalsLocation on and, on each
// PropertiesChanged of the modem, asks again as above, notifying when the serving cell changed.
// The answer is the 140-byte cell tower record with code 0, or a failure code with no data:
// kBusFailure or kNotAuthorised of platform/radio-bus/BusRadio.h, or one of those below.
// BusRadio.h also holds the layer's thread, the connection and RIL_Initialize's results.
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BusRadio.h"
#include "LocationText.h"
#include "ormelin/ril.h"

namespace {

using location_text::ParseLacCi;
using ormelin::BusRadio;
using ormelin::kBusFailure;
using ormelin::kCallTimeout;
using ormelin::Property;

// Failure codes of the result callback besides kBusFailure and kNotAuthorised.
constexpr uint32_t kNoCellLocation = RIL_RESULT_NO_CELL; // the modem gives no 3GPP location (yet)
constexpr uint32_t kMalformedLocation = 4;

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kManagerPath = "/org/freedesktop/ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* kLocationInterface = "org.freedesktop.ModemManager1.Modem.Location";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";
constexpr uint32_t kSource3gppLacCi = 1;

using ManagedObjects = std::map<sdbus::ObjectPath, std::map<std::string, ormelin::Properties>>;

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

// RIL_Initialize's modem: ModemManager's objects, listed.
std::optional<std::string> FindModem(sdbus::IConnection& bus)
{
    auto manager = sdbus::createProxy(bus, kService, kManagerPath);
    ManagedObjects objects;
    manager->callMethod("GetManagedObjects")
        .onInterface(kObjectManagerInterface)
        .withTimeout(ormelin::kListTimeout)
        .storeResultsTo(objects);
    return PickModem(objects);
}

void GetLocation(BusRadio& radio, int32_t id);
void GetCellInfo(BusRadio& radio, int32_t id, const ormelin::WideCell& serving);
void Setup(BusRadio& radio, int32_t id, uint32_t sources, bool signals);

// Step 1: the Location interface's state.
void Start(BusRadio& radio, int32_t id)
{
    try {
        radio.Modem()
            .callMethodAsync("GetAll")
            .onInterface(kPropertiesInterface)
            .withArguments(std::string(kLocationInterface))
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([&radio, id](const sdbus::Error* error, const ormelin::Properties& properties) {
                if (error)
                    return radio.Fail(id, *error);
                auto enabled = Property<uint32_t>(properties, "Enabled");
                auto capabilities = Property<uint32_t>(properties, "Capabilities");
                if (!enabled || (capabilities && !(*capabilities & kSource3gppLacCi)))
                    return radio.Fail(id, kNoCellLocation);
                const bool signals = Property<bool>(properties, "SignalsLocation").value_or(false);
                if ((*enabled & kSource3gppLacCi) && (signals || !radio.Notifying()))
                    return GetLocation(radio, id);
                // Notifications need the location's change signals on.
                Setup(radio, id, *enabled | kSource3gppLacCi, signals || radio.Notifying());
            });
    } catch (const std::exception&) {
        radio.Fail(id, kBusFailure);
    }
}

// Step 2: enable the 3GPP source next to those already enabled.
void Setup(BusRadio& radio, int32_t id, uint32_t sources, bool signals)
{
    try {
        radio.Modem()
            .callMethodAsync("Setup")
            .onInterface(kLocationInterface)
            .withArguments(sources, signals)
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([&radio, id](const sdbus::Error* error) {
                if (error)
                    return radio.Fail(id, *error);
                GetLocation(radio, id);
            });
    } catch (const std::exception&) {
        radio.Fail(id, kBusFailure);
    }
}

// Step 3: the location itself.
void GetLocation(BusRadio& radio, int32_t id)
{
    try {
        radio.Modem()
            .callMethodAsync("GetLocation")
            .onInterface(kLocationInterface)
            .withTimeout(kCallTimeout)
            .uponReplyInvoke(
                [&radio, id](const sdbus::Error* error, std::map<uint32_t, sdbus::Variant> location) {
                    if (error)
                        return radio.Fail(id, *error);
                    auto entry = location.find(kSource3gppLacCi);
                    if (entry == location.end())
                        return radio.Fail(id, kNoCellLocation);
                    if (!entry->second.containsValueOfType<std::string>())
                        return radio.Fail(id, kMalformedLocation);
                    auto cell = ParseLacCi(entry->second.get<std::string>());
                    if (!cell)
                        return radio.Fail(id, kMalformedLocation);
                    GetCellInfo(radio, id, *cell);
                });
    } catch (const std::exception&) {
        radio.Fail(id, kBusFailure);
    }
}

// One neighbouring cell of GetCellInfo's answer, or std::nullopt for the serving cell or an entry
// that names no cell.
std::optional<ormelin::WideCell> Neighbour(const ormelin::Properties& info)
{
    if (Property<bool>(info, "serving").value_or(false))
        return std::nullopt;
    auto hex = [&](const char* name, uint64_t largest) -> std::optional<uint64_t> {
        auto text = Property<std::string>(info, name);
        return text ? location_text::ParseField(*text, 16, largest) : std::nullopt;
    };
    const auto ci = hex("ci", 0xFFFFFFFFFull);
    if (!ci || ormelin::IsUnknownCellId(*ci))
        return std::nullopt;
    ormelin::WideCell cell;
    cell.cid = *ci;
    const auto tac = hex("tac", 0xFFFFFFFFu);
    cell.lac = uint32_t(tac && *tac != 0 ? *tac : hex("lac", 0xFFFFFFFFu).value_or(0));
    const std::string op = Property<std::string>(info, "operator-id").value_or("");
    if (op.size() >= 5 && op.size() <= 6) {
        const auto mcc = location_text::ParseField(std::string_view(op).substr(0, 3), 10);
        const auto mnc = location_text::ParseField(std::string_view(op).substr(3), 10);
        if (mcc && mnc && *mcc != 0) {
            cell.mcc = uint32_t(*mcc);
            cell.mnc = uint32_t(*mnc);
        }
    }
    return cell;
}

// Step 4: the neighbouring cells, where the modem tells them; the answer either way.
void GetCellInfo(BusRadio& radio, int32_t id, const ormelin::WideCell& serving)
{
    try {
        radio.Modem()
            .callMethodAsync("GetCellInfo")
            .onInterface(kModemInterface)
            .withTimeout(kCallTimeout)
            .uponReplyInvoke([&radio, id, serving](
                                 const sdbus::Error* error, const std::vector<ormelin::Properties>& cells) {
                ormelin::CellReport report { serving, {} };
                if (!error) {
                    for (const ormelin::Properties& info : cells)
                        if (auto cell = Neighbour(info))
                            report.neighbours.push_back(*cell);
                }
                radio.Answer(id, report);
            });
    } catch (const std::exception&) {
        radio.Answer(id, ormelin::CellReport { serving, {} });
    }
}

constexpr ormelin::BusLayer kLayer { kService, "org.freedesktop.ModemManager1.Error.Core.Unauthorized",
    FindModem, Start, kPropertiesInterface, "PropertiesChanged" };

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
