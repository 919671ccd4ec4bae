// SPDX-License-Identifier: GPL-3.0-or-later
// The oFono radio layer (bin/radio-ofono/libormelin-ril.so) against python3-dbusmock's ofono
// template on a private bus. ctest runs each test in a process of its own with its own bus,
// and with LD_LIBRARY_PATH naming bin/radio-ofono/ so that both these tests and QueryCellId
// load this layer.
//
// The template offers one modem, /ril_0, powered and online, registered on 777-11 in LAC 987,
// cell 10203 (as int32 numbers). The tests change it through the template's own SetProperty
// methods and through dbusmock's org.freedesktop.DBus.Mock interface (AddModem, AddMethod,
// Reset).
#include <gtest/gtest.h>
#include <poll.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MockBus.h"
#include "RadioLayer.h"
#include "cell/CellTowerReader.h"

namespace {

// The name the template's service takes on the private bus; StartService is given it, and every
// proxy that Object makes addresses it.
constexpr const char* kOfono = "org.ofono";
// dbusmock's control interface, through which Reset, AddModem and AddMethod change the template
// while it runs.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kModemInterface = "org.ofono.Modem";
// Set and AnswerRegistration both act on this interface of a modem object, and the cell the layer
// answers follows its properties.
constexpr const char* kRegistration = "org.ofono.NetworkRegistration";

using Settings = std::vector<std::pair<std::string, sdbus::Variant>>;

// A private bus with the template's oFono on it; empty on success, else what went wrong.
std::string StartOfono(MockBus& bus)
{
    // The service starts only if the bus came up, so the returned text is the failure of the first
    // step that failed.
    std::string failure = bus.StartBus();
    if (failure.empty())
        failure = bus.StartService({ "/usr/bin/python3", "-m", "dbusmock", "--template", "ofono" }, kOfono);
    return failure;
}

class OfonoRadio : public testing::Test {
protected:
    // A failed ASSERT in SetUp ends the test before its body runs, and the returned text shows in
    // the failure message.
    void SetUp() override { ASSERT_EQ(StartOfono(bus_), ""); }

    static std::unique_ptr<sdbus::IProxy> Object(const std::string& path)
    {
        // Each call opens a system-bus connection of its own and hands it to the new proxy, so
        // every helper call reaches the service over a fresh connection.
        return sdbus::createProxy(sdbus::createSystemBusConnection(), kOfono, path);
    }

    // Back to the template's one modem with its first properties.
    static void Reset() { Object("/")->callMethod("Reset").onInterface(kMock); }

    static void AddModem(const std::string& name)
    {
        // The template answers AddModem with the new object's path; the tests address the modem as
        // "/" plus `name`, so "ril_1" becomes /ril_1.
        std::string path;
        Object("/")
            ->callMethod("AddModem")
            .onInterface(kMock)
            .withArguments(name, std::map<std::string, sdbus::Variant> {})
            .storeResultsTo(path);
    }

    // Through the template's SetProperty of `interface`, as oFono itself takes them.
    static void Set(const std::string& modem, const char* interface, const Settings& settings)
    {
        // One proxy serves the whole list. Each pair is a separate SetProperty call in list order,
        // so a later pair of the same name overrides an earlier one, and an empty list sends
        // nothing.
        auto object = Object(modem);
        for (const auto& [name, value] : settings)
            object->callMethod("SetProperty").onInterface(interface).withArguments(name, value);
    }

    // NetworkRegistration.GetProperties of `modem` runs this Python code instead.
    static void AnswerRegistration(const std::string& modem, const std::string& code)
    {
        // dbusmock's AddMethod takes the interface, the method name, the in and out signatures and
        // the Python code. Here there are no arguments and the out signature is a{sv}; the code's
        // `ret` becomes the reply, and a raised DBusException becomes a D-Bus error.
        Object(modem)
            ->callMethod("AddMethod")
            .onInterface(kMock)
            .withArguments(std::string(kRegistration), std::string("GetProperties"), std::string(""),
                std::string("a{sv}"), code);
    }

    static void HideRegistration(const std::string& modem, const std::vector<std::string>& hidden)
    {
        // For { "Status", "CellId" } this builds "'Status', 'CellId', ", a Python list body whose
        // trailing comma Python accepts. The reply is then GetAll of the registration interface
        // without those keys.
        std::string names;
        for (const std::string& name : hidden)
            names += "'" + name + "', ";
        AnswerRegistration(modem,
            "ret = {k: v for k, v in self.GetAll('org.ofono.NetworkRegistration').items() if k not in ["
                + names + "]}");
    }

    // The fixture's bus runs for the whole test; the initialisation test stops its oFono and
    // pauses it through this member.
    MockBus bus_;
};

// Every case starts again from the template and sets a registered GSM cell. It then applies its
// own changes on top, may replace GetProperties, and checks one Query of a freshly loaded layer.
TEST_F(OfonoRadio, AnswersTheCellWhenRegisteredAndAFailureCodeOtherwise)
{
    // What oFono sends when registered on a GSM cell: the codes as text, the numbers as
    // uint16 and uint32.
    const Settings registered = {
        { "Status", sdbus::Variant(std::string("registered")) },
        { "MobileCountryCode", sdbus::Variant(std::string("777")) },
        { "MobileNetworkCode", sdbus::Variant(std::string("11")) },
        { "LocationAreaCode", sdbus::Variant(uint16_t(987)) },
        { "CellId", sdbus::Variant(uint32_t(10203)) },
        { "Technology", sdbus::Variant(std::string("gsm")) },
    };
    // Wraps text as a D-Bus string variant, the type oFono uses for Status and for the country and
    // network codes.
    auto text = [](const char* s) { return sdbus::Variant(std::string(s)); };
    struct Case {
        const char* name;
        Settings changes; // on top of `registered`
        std::vector<std::string> hidden; // properties left out of the answer
        const char* error; // GetProperties fails with this D-Bus error instead
        uint32_t code; // 0: success
        // The expected cell text. It is empty in every failing case, since Query answers "" for
        // any nonzero code.
        const char* cell;
    };
    // Code 3 comes for a status other than registered or roaming, a missing or non-text status, a
    // missing cell id or network code, or one of the listed cell ids. Code 4 comes for a negative
    // or over-36-bit id, an area code as text, or a code that is not a number. Codes 2 and 1 come
    // for the two D-Bus errors, and a missing area code gives area 0. Numbers print in decimal
    // without leading zeros: "01" gives 1, 0xBEEF gives 48879 and 0x1A2B3C4 gives 27440068.
    const Case cases[] = {
        { "registered", {}, {}, nullptr, 0, "777-11-987-10203" },
        { "roaming", { { "Status", text("roaming") } }, {}, nullptr, 0, "777-11-987-10203" },
        { "a network code with a leading zero is the number",
            { { "MobileCountryCode", text("222") }, { "MobileNetworkCode", text("01") },
                { "LocationAreaCode", sdbus::Variant(uint16_t(1234)) },
                { "CellId", sdbus::Variant(uint32_t(5678)) } },
            {}, nullptr, 0, "222-1-1234-5678" },
        { "on LTE the area is the tracking area code, as in the ModemManager layer's key",
            { { "Technology", text("lte") }, { "MobileCountryCode", text("262") },
                { "MobileNetworkCode", text("02") }, { "LocationAreaCode", sdbus::Variant(uint16_t(0xBEEF)) },
                { "CellId", sdbus::Variant(uint32_t(0x1A2B3C4)) } },
            {}, nullptr, 0, "262-2-48879-27440068" },
        { "the largest numbers",
            { { "LocationAreaCode", sdbus::Variant(uint16_t(65535)) },
                { "CellId", sdbus::Variant(uint32_t(4294967294u)) } },
            {}, nullptr, 0, "777-11-65535-4294967294" },
        { "numbers of another integer type", { { "CellId", sdbus::Variant(int64_t(268435454)) } }, {},
            nullptr, 0, "777-11-987-268435454" },
        { "a 5G cell: a 36-bit id and a 24-bit tracking area code",
            { { "Technology", text("nr") }, { "LocationAreaCode", sdbus::Variant(uint32_t(0xFFFFFF)) },
                { "CellId", sdbus::Variant(uint64_t(0xFFFFFFFF0ull)) } },
            {}, nullptr, 0, "777-11-16777215-68719476720" },
        { "a cell id that names no cell: 0", { { "CellId", sdbus::Variant(uint32_t(0)) } }, {}, nullptr, 3,
            "" },
        { "a cell id that names no cell: 65535", { { "CellId", sdbus::Variant(uint32_t(65535)) } }, {},
            nullptr, 3, "" },
        { "a cell id that names no cell: 268435455", { { "CellId", sdbus::Variant(uint32_t(268435455)) } },
            {}, nullptr, 3, "" },
        { "a cell id that names no cell: 4294967295", { { "CellId", sdbus::Variant(uint32_t(4294967295u)) } },
            {}, nullptr, 3, "" },
        { "no area code: 0", {}, { "LocationAreaCode" }, nullptr, 0, "777-11-0-10203" },
        { "unregistered", { { "Status", text("unregistered") } }, {}, nullptr, 3, "" },
        { "searching", { { "Status", text("searching") } }, {}, nullptr, 3, "" },
        { "registration denied", { { "Status", text("denied") } }, {}, nullptr, 3, "" },
        { "unknown", { { "Status", text("unknown") } }, {}, nullptr, 3, "" },
        { "no status", {}, { "Status" }, nullptr, 3, "" },
        { "registered, no cell id yet", {}, { "CellId" }, nullptr, 3, "" },
        { "registered, no network code yet", {}, { "MobileNetworkCode" }, nullptr, 3, "" },
        { "a negative cell id", { { "CellId", sdbus::Variant(int32_t(-1)) } }, {}, nullptr, 4, "" },
        { "a cell id beyond 36 bits", { { "CellId", sdbus::Variant(uint64_t(0x1000000000ull)) } }, {},
            nullptr, 4, "" },
        { "an area code as text", { { "LocationAreaCode", text("987") } }, {}, nullptr, 4, "" },
        { "a country code that is not a number", { { "MobileCountryCode", text("7a7") } }, {}, nullptr, 4,
            "" },
        { "an empty network code", { { "MobileNetworkCode", text("") } }, {}, nullptr, 4, "" },
        { "a status of the wrong type", { { "Status", sdbus::Variant(uint32_t(1)) } }, {}, nullptr, 3, "" },
        { "access denied", {}, {}, "org.ofono.Error.AccessDenied", 2, "" },
        { "oFono fails", {}, {}, "org.ofono.Error.Failed", 1, "" },
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to every failure within this iteration.
        SCOPED_TRACE(c.name);
        // Each case begins from the template's first state, so the changes of the case before it
        // are gone.
        Reset();
        Set("/ril_0", kRegistration, registered);
        // The case's changes go after the registered set so that they override it; applied the
        // other way round, `registered` would undo them.
        Set("/ril_0", kRegistration, c.changes);
        // An error case replaces GetProperties with a raise. No case has both an error and hidden
        // properties; if one did, the error would win.
        if (c.error)
            AnswerRegistration("/ril_0",
                std::string("raise dbus.exceptions.DBusException('refused', name='") + c.error + "')");
        else if (!c.hidden.empty())
            HideRegistration("/ril_0", c.hidden);
        // Query answers ~0u with a reason at whichever step before the answer fails, so a mismatch
        // shows where it stopped.
        EXPECT_EQ(Query(), std::make_pair(c.code, std::string(c.cell)));
    }
}

TEST_F(OfonoRadio, ReportsTheNeighboursOfTheNetworkMonitor)
{
    // The same registered cell as in the first test, set on the fixture's fresh template, so no
    // Reset is needed.
    Set("/ril_0", kRegistration,
        { { "Status", sdbus::Variant(std::string("registered")) },
            { "MobileCountryCode", sdbus::Variant(std::string("777")) },
            { "MobileNetworkCode", sdbus::Variant(std::string("11")) },
            { "LocationAreaCode", sdbus::Variant(uint16_t(987)) },
            { "CellId", sdbus::Variant(uint32_t(10203)) } });
    EXPECT_EQ(Query(), std::make_pair(0u, std::string("777-11-987-10203")))
        << "no NetworkMonitor: no neighbours";
    // In the serving cell's network; a 5G cell of another network; ids that name no cell; no id.
    Object("/ril_0")
        ->callMethod("AddMethod")
        .onInterface(kMock)
        .withArguments(std::string("org.ofono.NetworkMonitor"),
            std::string("GetNeighbouringCellsInformation"), std::string(""), std::string("a(a{sv})"),
            std::string("ret = [({'LocationAreaCode': dbus.UInt16(987), 'CellId': dbus.UInt32(10204)},),"
                        " ({'MobileCountryCode': '262', 'MobileNetworkCode': '02',"
                        "   'TrackingAreaCode': dbus.UInt32(0xFFFFFF), 'CellId': dbus.UInt64(0xFFFFFFFF0)},),"
                        " ({'CellId': dbus.UInt32(0xFFFFFFF)},), ({'CellId': dbus.UInt32(65535)},),"
                        " ({'LocationAreaCode': dbus.UInt16(1)},)]"));
    // The first neighbour takes its country and network from the serving cell and gives
    // 777-11-987-10204. The second keeps its own 262-02, printed 262-2, with area 16777215 from
    // its TrackingAreaCode and id 68719476720. The entries with ids 0xFFFFFFF and 65535 and the
    // one without an id are left out, and the others keep their order.
    EXPECT_EQ(Query(),
        std::make_pair(0u, std::string("777-11-987-10203 +777-11-987-10204 +262-2-16777215-68719476720")));
}

TEST_F(OfonoRadio, NotifiesChangesOfTheServingCellFromPropertyChanged)
{
    Set("/ril_0", kRegistration,
        { { "Status", sdbus::Variant(std::string("registered")) },
            { "MobileCountryCode", sdbus::Variant(std::string("777")) },
            { "MobileNetworkCode", sdbus::Variant(std::string("11")) },
            { "LocationAreaCode", sdbus::Variant(uint16_t(987)) },
            { "CellId", sdbus::Variant(uint32_t(10203)) } });
    // Offered tells whether notifications can be had; Fd is polled for reading before Take
    // collects the cell texts that arrived.
    CellNotifications notifications;
    ASSERT_TRUE(notifications.Offered());
    auto next = [&] {
        pollfd ready { notifications.Fd(), POLLIN, 0 };
        // Waits up to 10 s. On a timeout an empty vector comes back, so a missing notification
        // fails the next comparison instead of blocking the test.
        return ::poll(&ready, 1, 10000) > 0 ? notifications.Take() : std::vector<std::string> {};
    };
    // The first notification carries the current cell, before any property has changed.
    EXPECT_EQ(next(), (std::vector<std::string> { "777-11-987-10203" }));
    // A change to a property other than the cell's sends nothing; the next comparison, which sees
    // only the CellId change, shows this.
    Set("/ril_0", kRegistration, { { "Strength", sdbus::Variant(uint8_t(40)) } }); // not the cell: nothing
    Set("/ril_0", kRegistration, { { "CellId", sdbus::Variant(uint64_t(0xFFFFFFFF0ull)) } });
    // A 36-bit id, 0xFFFFFFFF0, comes through whole as 68719476720.
    EXPECT_EQ(next(), (std::vector<std::string> { "777-11-987-68719476720" }));
    Set("/ril_0", kRegistration, { { "Status", sdbus::Variant(std::string("searching")) } });
    // Leaving registration is notified as a cell of all zeros.
    EXPECT_EQ(next(), (std::vector<std::string> { "0-0-0-0" }));
}

TEST_F(OfonoRadio, AsksTheFirstModemThatIsPoweredOnlineAndRegistersOnNetworks)
{
    // Interfaces without org.ofono.NetworkRegistration; a modem with only these is passed over.
    const std::vector<std::string> withoutRegistration
        = { "org.ofono.VoiceCallManager", "org.ofono.SimManager" };
    struct Case {
        const char* name;
        Settings first; // changes to /ril_0
        bool second; // a second modem /ril_1, in cell 20304
        const char* cell; // empty: initialisation fails with 3, no modem
    };
    // The first usable modem in order wins. /ril_0 is used when it is powered, online and has the
    // registration interface, otherwise /ril_1 with cell 20304. When /ril_0 is the only modem and
    // is unusable, initialisation gives 3.
    const Case cases[] = {
        { "the first of two", {}, true, "777-11-987-10203" },
        { "the first is offline", { { "Online", sdbus::Variant(false) } }, true, "777-11-987-20304" },
        { "the first is off", { { "Powered", sdbus::Variant(false) } }, true, "777-11-987-20304" },
        { "the first has no network registration", { { "Interfaces", sdbus::Variant(withoutRegistration) } },
            true, "777-11-987-20304" },
        { "the only one is offline", { { "Online", sdbus::Variant(false) } }, false, "" },
        { "the only one is off", { { "Powered", sdbus::Variant(false) } }, false, "" },
        { "the only one has no network registration",
            { { "Interfaces", sdbus::Variant(withoutRegistration) } }, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.second) {
            // The added modem shares the template's registration values except its CellId, as the
            // expected 777-11-987-20304 shows.
            AddModem("ril_1");
            Set("/ril_1", kRegistration, { { "CellId", sdbus::Variant(uint32_t(20304)) } });
        }
        // Powered, Online and Interfaces are modem properties, so they are set through
        // org.ofono.Modem; an empty list changes nothing.
        Set("/ril_0", kModemInterface, c.first);
        // An empty expected cell selects the check of initialisation itself.
        if (*c.cell) {
            EXPECT_EQ(Query(), std::make_pair(0u, std::string(c.cell)));
        } else {
            // Layer is used directly here, because Query would turn the initialisation result into
            // ~0u.
            Layer layer;
            EXPECT_EQ(layer.Initialize(), 3);
        }
    }
}

TEST_F(OfonoRadio, InitialisationFailsWithoutModemOfonoOrBus)
{
    {
        SCOPED_TRACE("no modem");
        // When GetModems answers an empty list, there is no modem to ask, and initialisation gives
        // 3.
        Object("/")
            ->callMethod("AddMethod")
            .onInterface(kMock)
            .withArguments(std::string("org.ofono.Manager"), std::string("GetModems"), std::string(""),
                std::string("a(oa{sv})"), std::string("ret = []"));
        Layer layer;
        EXPECT_EQ(layer.Initialize(), 3);
    }
    {
        SCOPED_TRACE("no oFono");
        // The bus stays but oFono leaves it, which gives 2. The blocks share the fixture's bus, so
        // their order matters.
        bus_.StopMock();
        Layer layer;
        EXPECT_EQ(layer.Initialize(), 2);
    }
    {
        SCOPED_TRACE("a bus that never answers");
        // The helper calls this with true to stop the fixture's bus and with false to let it
        // continue.
        ExpectInitialisationEndsOnAMuteBus([&](bool paused) { bus_.PauseBus(paused); });
    }
    {
        SCOPED_TRACE("no bus");
        // This runs last, because it points DBUS_SYSTEM_BUS_ADDRESS at a missing socket and leaves
        // it that way for the rest of the process.
        ExpectInitialisationFailsWithoutBus();
    }
}

TEST_F(OfonoRadio, LossOfTheBusOrOfOfonoAnswersAPendingRequestWithAFailure)
{
    struct Case {
        const char* name;
        // How each case takes its service away; it is called on that case's own MockBus.
        void (MockBus::*stop)();
    };
    const Case cases[] = {
        { "the bus daemon ends", &MockBus::StopBus },
        { "oFono ends", &MockBus::StopMock },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockBus bus; // one of its own for each case, the fixture's left idle
        ASSERT_EQ(StartOfono(bus), "");
        // oFono takes 30 s, longer than the layer's own call timeout of 20 s.
        AnswerRegistration("/ril_0", "import time\ntime.sleep(30)\nret = {}");
        // The 10 s limit is shorter than the layer's call timeout, so an answer within it can only
        // come from the layer noticing the loss.
        ASSERT_NO_FATAL_FAILURE(
            ExpectLossAnswersWithAFailure([&] { (bus.*c.stop)(); }, std::chrono::seconds(10)));
    }
}

TEST_F(OfonoRadio, DeinitialiseDuringASlowAnswerReturnsAtOnceAndNeverCallsBack)
{
    // GetProperties answers after 3 s with the full registration properties, so the answer would
    // be a valid cell if it came through.
    AnswerRegistration(
        "/ril_0", "import time\ntime.sleep(3)\nret = self.GetAll('org.ofono.NetworkRegistration')");
    ExpectDeinitialiseDuringASlowAnswerReturnsAtOnce();
}

TEST_F(OfonoRadio, QueryCellIdGetsTheCellOfTheTemplateOrNoneWithoutAModem)
{
    // QueryCellId goes through the layer that LD_LIBRARY_PATH selects and gives the template's
    // cell.
    EXPECT_EQ(QueryCellId(), "777-11-987-10203");
    Set("/ril_0", kModemInterface, { { "Online", sdbus::Variant(false) } });
    // With its only modem offline, no modem is usable and the text is empty.
    EXPECT_EQ(QueryCellId(), "");
}

TEST_F(OfonoRadio, ThousandCyclesLeakNoThreadsDescriptorsOrMemory)
{
    ExpectThousandCyclesLeakNothing("777-11-987-10203");
}

} // namespace
