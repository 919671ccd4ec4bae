// SPDX-License-Identifier: GPL-3.0-or-later
// The ModemManager radio layer (bin/libormelin-ril.so) against the mock ModemManager on a
// private bus. ctest runs each test in a process of its own with its own bus, and with
// LD_LIBRARY_PATH naming bin/ so that both these tests and QueryCellId load the real layer.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "MockBus.h"
#include "RadioLayer.h"
#include "cell/CellTowerReader.h"
#include "ormelin/ril.h"
#include "platform/radio-modemmanager/LocationText.h"

// Bytes asked of operator new by this thread while counting is on.
namespace {
thread_local bool g_countAllocations = false;
thread_local size_t g_allocated = 0;
}

// malloc and free under new and delete, as the standard library's own pair does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    if (g_countAllocations)
        g_allocated += size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

class ModemManagerRadio : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = m_bus.Start();
        ASSERT_EQ(failure, "");
    }
    MockBus m_bus;
};

TEST_F(ModemManagerRadio, AnswersWithTheCellOrAFailureCode)
{
    struct Case {
        const char* scenario;
        uint32_t code; // 0: success
        const char* cell;
    };
    const Case cases[] = {
        { "gsm", 0, "222-1-1234-5678" },
        { "lte", 0, "262-2-48879-27440068" }, // LAC 0: the TAC names the area
        { "disabled", 0, "310-260-65535-268435454" }, // 3GPP source enabled first
        { "nolocation", 3, "" },
        { "malformed", 4, "" },
        { "denied", 2, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        m_bus.SetScenario(c.scenario);
        EXPECT_EQ(Query(), std::make_pair(c.code, std::string(c.cell)));
    }
}

TEST_F(ModemManagerRadio, ReadsTheLocationTextStrictly)
{
    struct Case {
        const char* text;
        uint32_t code; // 0: answered; 3: no cell; 4: malformed
        const char* cell;
    };
    const Case cases[] = {
        { "222,01,4D2,162E", 0, "222-1-1234-5678" }, // no TAC
        { "222,01,4d2,162e,", 0, "222-1-1234-5678" }, // lower case, empty TAC
        { "999,999,FFFF,FFFFFFFE,FFFFFF", 0, "999-999-65535-4294967294" },
        { "222,01,0,FFFFFFFF0,FFFFFF", 0, "222-1-16777215-68719476720" }, // 5G: 36-bit id, 24-bit TAC
        // Ids that modems give when they know nothing: no cell.
        { "001,001,0,0,0", 3, "" },
        { "222,01,4D2,FFFF", 3, "" },
        { "222,01,4D2,FFFFFFF", 3, "" },
        { "222,01,4D2,FFFFFFFF", 3, "" },
        { "222,01,4D2,FFFFFFFFF", 3, "" },
        { "222,01,4D2,1000000000", 4, "" }, // CI beyond 36 bits
        { "222,01,4D2,162E,100000000", 4, "" }, // TAC beyond 32 bits
        { "4294967296,01,4D2,162E", 4, "" }, // MCC beyond 32 bits
        { "222,01,0x4D2,162E", 4, "" },
        { "-222,01,4D2,162E", 4, "" },
        { "222,01,4D2", 4, "" },
        { "222,01,4D2,162E,1,2", 4, "" },
        { "222,,4D2,162E", 4, "" },
        { "", 4, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_bus.SetLocationText(c.text);
        EXPECT_EQ(Query(), std::make_pair(c.code, std::string(c.cell)));
    }
}

TEST_F(ModemManagerRadio, ReportsTheNeighboursGetCellInfoGives)
{
    using Info = std::map<std::string, sdbus::Variant>;
    auto text = [](const char* t) { return sdbus::Variant(std::string(t)); };
    m_bus.SetScenario("gsm");
    EXPECT_EQ(Query(), std::make_pair(0u, std::string("222-1-1234-5678")))
        << "GetCellInfo fails: no neighbours";
    m_bus.SetCellInfo({
        Info { { "cell-type", sdbus::Variant(uint32_t(2)) }, { "serving", sdbus::Variant(true) },
            { "operator-id", text("22201") }, { "lac", text("4D2") }, { "ci", text("162E") } },
        Info { { "cell-type", sdbus::Variant(uint32_t(2)) }, { "serving", sdbus::Variant(false) },
            { "lac", text("4D2") }, { "ci", text("162F") } }, // in the serving cell's network
        Info { { "cell-type", sdbus::Variant(uint32_t(6)) }, { "operator-id", text("262002") },
            { "tac", text("FFFFFF") }, { "ci", text("FFFFFFFF0") } }, // 5G: 36-bit id, 24-bit TAC
        Info { { "cell-type", sdbus::Variant(uint32_t(5)) }, { "tac", text("BEEF") },
            { "ci", text("FFFFFFF") } }, // an id that names no cell
        Info { { "cell-type", sdbus::Variant(uint32_t(5)) }, { "physical-ci", text("12") } }, // no id at all
        Info { { "cell-type", sdbus::Variant(uint32_t(5)) }, { "ci", text("xyz") } },
    });
    EXPECT_EQ(Query(),
        std::make_pair(0u, std::string("222-1-1234-5678 +222-1-1234-5679 +262-2-16777215-68719476720")));
}

// Waits up to 10 s for notified cells.
std::vector<std::string> NextNotified(CellNotifications& notifications)
{
    pollfd ready { notifications.Fd(), POLLIN, 0 };
    if (::poll(&ready, 1, 10000) <= 0)
        return {};
    return notifications.Take();
}

TEST_F(ModemManagerRadio, NotifiesChangesOfTheServingCellFromTheLocationSignal)
{
    m_bus.SetLocationText("222,01,4D2,162E");
    CellNotifications notifications;
    ASSERT_TRUE(notifications.Offered());
    EXPECT_EQ(NextNotified(notifications), (std::vector<std::string> { "222-1-1234-5678" }));
    m_bus.SetLocationText("222,01,4D2,162E"); // the same cell again: nothing
    m_bus.SetLocationText("222,01,0,FFFFFFFF0,FFFFFF");
    EXPECT_EQ(NextNotified(notifications), (std::vector<std::string> { "222-1-16777215-68719476720" }));
    m_bus.SetLocationText("222,01,4D2,FFFFFFFF");
    EXPECT_EQ(NextNotified(notifications), (std::vector<std::string> { "0-0-0-0" }));
}

// A watcher asleep on the notifications hears when they end with the system bus, so that it can
// go on asking instead.
TEST_F(ModemManagerRadio, LossOfTheBusEndsTheNotifications)
{
    m_bus.SetLocationText("222,01,4D2,162E");
    CellNotifications notifications;
    ASSERT_TRUE(notifications.Offered());
    EXPECT_EQ(NextNotified(notifications), (std::vector<std::string> { "222-1-1234-5678" }));
    EXPECT_FALSE(notifications.Ended());
    m_bus.StopBus();
    EXPECT_EQ(NextNotified(notifications), std::vector<std::string> {}); // woken, with no cell
    EXPECT_TRUE(notifications.Ended());
}

// The text comes from another process: one of millions of fields is refused at the sixth,
// without a list of its fields.
TEST(LocationText, StopsAfterTheFieldsItUses)
{
    const std::string text = "222,01,4D2,162E,1" + std::string(8'000'000, ',');
    g_allocated = 0;
    g_countAllocations = true;
    const auto cell = location_text::ParseLacCi(text);
    g_countAllocations = false;
    EXPECT_FALSE(cell);
    EXPECT_EQ(g_allocated, 0u);
}

TEST_F(ModemManagerRadio, LossOfTheBusAnswersTheRequestWithAFailure)
{
    m_bus.SetScenario("gsm", 3000);
    ExpectLossAnswersWithAFailure([&] { m_bus.StopBus(); }, std::chrono::seconds(2));
}

TEST_F(ModemManagerRadio, EnablesTheCellSourceKeepingTheOthersOnlyWhenNeeded)
{
    m_bus.SetScenario("disabled"); // the GPS source (4) is on, the 3GPP one (1) off
    for (int query = 0; query < 2; ++query)
        EXPECT_EQ(Query().first, 0u);
    EXPECT_EQ(m_bus.SetupCalls(), (std::vector<std::pair<uint32_t, bool>> { { 5, false } }));
}

TEST_F(ModemManagerRadio, InitialisationFailsWithoutModemModemManagerOrBus)
{
    {
        SCOPED_TRACE("no modem");
        m_bus.SetScenario("nomodem");
        Layer layer;
        EXPECT_EQ(layer.Initialize(), 3);
    }
    {
        SCOPED_TRACE("no ModemManager");
        m_bus.SetPresent(false);
        Layer layer;
        EXPECT_EQ(layer.Initialize(), 2);
    }
    {
        SCOPED_TRACE("a bus that never answers");
        ExpectInitialisationEndsOnAMuteBus([&](bool paused) { m_bus.PauseBus(paused); });
    }
    {
        SCOPED_TRACE("no bus");
        ExpectInitialisationFailsWithoutBus();
    }
}

TEST_F(ModemManagerRadio, DeinitialiseDuringASlowAnswerReturnsAtOnceAndNeverCallsBack)
{
    m_bus.SetScenario("gsm", 3000);
    ExpectDeinitialiseDuringASlowAnswerReturnsAtOnce();
}

TEST_F(ModemManagerRadio, QueryCellIdGetsTheCellUnlessTheAnswerIsTooSlow)
{
    m_bus.SetScenario("gsm", 8000);
    auto start = Clock::now();
    EXPECT_EQ(QueryCellId(), "0-0-0-0");
    EXPECT_LT(MsSince(start), 6500) << "shutting down must not wait for the slow answer";
    m_bus.SetScenario("lte", 1500);
    EXPECT_EQ(QueryCellId(), "262-2-48879-27440068");
}

TEST_F(ModemManagerRadio, ThousandCyclesLeakNoThreadsDescriptorsOrMemory)
{
    m_bus.SetScenario("gsm");
    ExpectThousandCyclesLeakNothing("222-1-1234-5678");
}

} // namespace
