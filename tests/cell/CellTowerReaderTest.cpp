// SPDX-License-Identifier: GPL-3.0-or-later
// QueryCellId against the test radio layer (TestRadio.cpp). ctest runs every test in a
// process of its own, with LD_LIBRARY_PATH naming the folder of the library under test:
// the last answer of a run is process state that a query can never clear, and the waits
// of five seconds then run side by side.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cell/CellTowerReader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
    std::string text;
    long long ms;
};

Timed TimedQuery()
{
    auto start = Clock::now();
    std::string text = QueryCellId();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return { text, ms };
}

// Sets up the test radio layer's behaviour for the next query.
void Steer(const char* mode, const char* cell = "222 1 1234 5678", int delayMs = 0)
{
    setenv("ORMELIN_TEST_RIL", mode, 1);
    setenv("ORMELIN_TEST_RIL_CELL", cell, 1);
    setenv("ORMELIN_TEST_RIL_DELAY", std::to_string(delayMs).c_str(), 1);
}

// A log of the entry points called, as lines.
class CallLog {
public:
    CallLog()
        : path_(std::filesystem::temp_directory_path() / ("ormelin-ril-log-" + std::to_string(getpid())))
    {
        std::filesystem::remove(path_);
        setenv("ORMELIN_TEST_RIL_LOG", path_.c_str(), 1);
    }
    ~CallLog()
    {
        unsetenv("ORMELIN_TEST_RIL_LOG");
        std::filesystem::remove(path_);
    }
    std::string Text() const
    {
        std::ifstream file(path_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
};

// Behaviour of a single query, no answer earlier in the run.
struct QueryCase {
    const char* name;
    const char* mode;
    const char* cell;
    int delayMs;
    const char* expected;
    bool waitsFullTime; // the whole 5000 ms wait, or an early return
};

void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class SingleQuery : public testing::TestWithParam<QueryCase> { };

TEST_P(SingleQuery, GivesTextAndWaitsAsRequired)
{
    const QueryCase& c = GetParam();
    Steer(c.mode, c.cell, c.delayMs);
    Timed q = TimedQuery();
    EXPECT_EQ(q.text, c.expected);
    if (c.waitsFullTime) {
        EXPECT_GE(q.ms, 5000);
    } else if (c.delayMs == 0) {
        EXPECT_LT(q.ms, 2500) << "the wait must end soon after the answer";
    }
}

const QueryCase kSingleQueries[] = {
    { "AnswerAtOnce", "answer", "222 1 1234 5678", 0, "222-1-1234-5678", false },
    { "AllFieldsZeroLooksLikeNoAnswer", "answer", "0 0 0 0", 0, "0-0-0-0", false },
    { "LargestValuesAreUnsigned", "answer", "4294967295 4294967295 4294967295 4294967294", 0,
        "4294967295-4294967295-4294967295-4294967294", false },
    { "CellIdThatNamesNoCellIsNoCell", "answer", "222 1 5 4294967295", 0, "0-0-0-0", false },
    { "AnswerAfter4900MsIsStillUsed", "answer", "262 2 801 30211", 4950, "262-2-801-30211", false },
    { "NoAnswerTimesOut", "silent", "1 2 3 4", 0, "0-0-0-0", true },
    { "FailureCodeIsIgnoredAndKeepsWaiting", "error", "1 2 3 4", 0, "0-0-0-0", true },
    { "ShortDataIsIgnoredAndKeepsWaiting", "short", "1 2 3 4", 0, "0-0-0-0", true },
    { "AnswerAfterTheWaitIsNotReturned", "late", "1 2 3 4", 0, "0-0-0-0", true },
    { "InitialisationFailureGivesEmptyText", "initfail", "1 2 3 4", 0, "", false },
};

INSTANTIATE_TEST_SUITE_P(Cases, SingleQuery, testing::ValuesIn(kSingleQueries),
    [](const auto& instance) { return std::string(instance.param.name); });

// Why no cell came, from the layer's codes (ril.h), for the program to tell the user.
struct FailureCase {
    const char* name;
    const char* mode;
    const char* code;
    CellFailure expected;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class QueryFailure : public testing::TestWithParam<FailureCase> { };

TEST_P(QueryFailure, TellsWhy)
{
    const FailureCase& c = GetParam();
    Steer(c.mode);
    setenv("ORMELIN_TEST_RIL_CODE", c.code, 1);
    CellFailure why = CellFailure::None;
    QueryCellIdWithReason(why);
    unsetenv("ORMELIN_TEST_RIL_CODE");
    EXPECT_EQ(why, c.expected);
}

const FailureCase kFailures[] = {
    { "Answer", "answer", "0", CellFailure::None },
    { "NoSystemBus", "initfail", "1", CellFailure::NoSystemBus },
    { "ServiceNotRunning", "initfail", "2", CellFailure::NoModemService },
    { "NoModem", "initfail", "3", CellFailure::NoModem },
    { "LayerOfItsOwn", "initfail", "9", CellFailure::LayerFailed },
    { "ServiceFailed", "error", "1", CellFailure::ServiceFailed },
    { "LocationNotAllowed", "error", "2", CellFailure::NotAllowed },
    { "NoNetwork", "error", "3", CellFailure::NoNetwork },
    { "FailureOfTheLayersOwn", "error", "7", CellFailure::ServiceFailed },
    { "Silent", "silent", "0", CellFailure::NoAnswer },
};

INSTANTIATE_TEST_SUITE_P(Cases, QueryFailure, testing::ValuesIn(kFailures),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(QueryCellId, CallsTheEntryPointsInOrderAndUnloadsTheLibrary)
{
    CallLog log;
    Steer("answer");
    EXPECT_EQ(QueryCellId(), "222-1-1234-5678");
    EXPECT_EQ(log.Text(), "init index=1 notify=null classes=0 param=null handle=zero\nget\ndeinit\n");
    EXPECT_EQ(dlopen("libormelin-ril.so", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the radio layer must not stay loaded between queries";
}

TEST(QueryCellId, InitialisationFailureIsNotDeinitialised)
{
    CallLog log;
    Steer("initfail");
    EXPECT_EQ(QueryCellId(), "");
    EXPECT_EQ(log.Text(), "init index=1 notify=null classes=0 param=null handle=zero\n");
    EXPECT_EQ(dlopen("libormelin-ril.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(QueryCellId, TimeOutReturnsTheEarlierAnswer)
{
    Steer("answer", "222 1 1234 5678");
    ASSERT_EQ(QueryCellId(), "222-1-1234-5678");
    Steer("error", "9 9 9 9"); // a failure changes nothing
    Timed q = TimedQuery();
    EXPECT_EQ(q.text, "222-1-1234-5678");
    EXPECT_GE(q.ms, 5000);
}

TEST(QueryCellId, AnswerAfterTheWaitServesLaterTimeOuts)
{
    Steer("late", "310 260 65535 268435454");
    ASSERT_EQ(QueryCellId(), "0-0-0-0");
    Steer("silent");
    EXPECT_EQ(QueryCellId(), "310-260-65535-268435454");
}

// Run with LD_LIBRARY_PATH naming a folder whose library lacks RIL_GetCellTowerInfo.
TEST(QueryCellIdIncompleteLibrary, CountsAsNotLoadableAndCallsNothing)
{
    CallLog log;
    Steer("answer");
    Timed q = TimedQuery();
    EXPECT_EQ(q.text, "");
    EXPECT_LT(q.ms, 2500);
    EXPECT_EQ(log.Text(), "");
}

// Run with LD_LIBRARY_PATH naming an empty folder.
TEST(QueryCellIdNoLibrary, ReturnsEmptyTextAtOnce)
{
    Timed q = TimedQuery();
    EXPECT_EQ(q.text, "");
    EXPECT_LT(q.ms, 2500);
    CellFailure why = CellFailure::None;
    EXPECT_EQ(QueryCellIdWithReason(why), "");
    EXPECT_EQ(why, CellFailure::NoRadioLayer);
}

} // namespace
