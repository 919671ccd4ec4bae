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
// The answer is the 140-byte cell tower record with code 0, or a failure code with no data:
// kBusFailure or kNotAuthorised of platform/radio-bus/BusRadio.h, or one of those below.
// BusRadio.h also holds the layer's thread, the connection and RIL_Initialize's results.
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
            .uponReplyInvoke([&radio, id](const sdbus::Error* error, ormelin::Properties properties) {
                if (error)
                    return radio.Fail(id, *error);
                auto enabled = Property<uint32_t>(properties, "Enabled");
                auto capabilities = Property<uint32_t>(properties, "Capabilities");
                if (!enabled || (capabilities && !(*capabilities & kSource3gppLacCi)))
                    return radio.Fail(id, kNoCellLocation);
                if (*enabled & kSource3gppLacCi)
                    return GetLocation(radio, id);
                bool signals = Property<bool>(properties, "SignalsLocation").value_or(false);
                Setup(radio, id, *enabled | kSource3gppLacCi, signals);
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
                    radio.Answer(id, ormelin::CellReport { *cell, {} });
                });
    } catch (const std::exception&) {
        radio.Fail(id, kBusFailure);
    }
}

constexpr ormelin::BusLayer kLayer { kService, "org.freedesktop.ModemManager1.Error.Core.Unauthorized",
    FindModem, Start };

} // namespace

extern "C" {

int32_t RIL_Initialize(uint32_t /*index*/, RILRESULTCALLBACK onResult, void* /*onNotify*/,
    uint32_t /*notificationClasses*/, void* param, void** handle)
{
    return ormelin::InitializeBusRadio(kLayer, onResult, param, handle);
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
