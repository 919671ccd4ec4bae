// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated radio layer (bin/radio-simulated/libormelin-ril.so) seen through
// QueryCellId. ctest runs each test in a process of its own with LD_LIBRARY_PATH naming the
// layer's folder; the scenario position lives as long as the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cell/CellTowerReader.h"

namespace {

// A scenario file in the temporary folder, named by ORMELIN_RADIO_SCENARIO while it lives.
class Scenario {
public:
    // The process id keeps test processes that run side by side apart, and the tag gives a second
    // Scenario that lives at the same time a file of its own.
    explicit Scenario(const std::string& text, const std::string& tag = "")
        : path_(std::filesystem::temp_directory_path()
            / ("ormelin-cells-" + std::to_string(getpid()) + tag + ".txt"))
    {
        Write(text);
        setenv("ORMELIN_RADIO_SCENARIO", path_.c_str(), 1);
    }
    // Once the variable is gone, a query falls back to the demo scenario beside the library.
    ~Scenario()
    {
        unsetenv("ORMELIN_RADIO_SCENARIO");
        std::filesystem::remove(path_);
    }
    // Write truncates the file, and binary mode keeps "\r\n" as written, so the layer sees real
    // CRLF lines.
    void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Each query moves the scenario position on by one entry, so the result lists the entries in the
// order they were taken.
std::vector<std::string> Queries(int count)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        texts.push_back(QueryCellId());
    return texts;
}

TEST(SimulatedRadio, EachQueryTakesTheNextEntryAndCycles)
{
    // The comment line and the blank line count as no entry. Leading spaces, a 150 ms delay and a
    // trailing comment are allowed, and "initfail 9" makes that query give empty text.
    Scenario scenario("# cells of a walk\r\n"
                      "\n"
                      "222-1-1234-5678\r\n"
                      "  222-01-1234-5679   150   # leading zero, delay, comment\n"
                      "initfail 9\n"
                      "4294967295-0-65534-268435454\n");
    // There are four entries, so five queries take entries 1, 2, 3, 4 and then 1 again. The
    // leading-zero "222-01-…" comes back in canonical form.
    EXPECT_EQ(Queries(5),
        (std::vector<std::string> {
            "222-1-1234-5678", "222-1-1234-5679", "", "4294967295-0-65534-268435454", "222-1-1234-5678" }));
}

TEST(SimulatedRadio, ReportsNeighboursAndWhole5gIds)
{
    // A 5G cell (36-bit id, 24-bit TAC) with neighbours, one of them in the same network given
    // whole, one with an id that names no cell; then ids that modems give when they know nothing.
    Scenario scenario("222-1-16777215-68719476000 20 222-1-77-5 262-2-8-4294967296 222-1-77-65535\n"
                      "222-1-1-0\n222-1-1-65535\n222-1-1-268435455\n222-1-1-4294967295\n"
                      "222-1-1-68719476735\n");
    std::vector<std::string> neighbours;
    // The failure starts as NoAnswer, so the check below shows that the query set it to None.
    CellFailure why = CellFailure::NoAnswer;
    // The entry waits 20 ms and lists three neighbours. 222-1-77-65535 is dropped because its id
    // names no cell, which leaves two.
    EXPECT_EQ(QueryCellWithNeighbours(neighbours, why), "222-1-16777215-68719476000");
    EXPECT_EQ(why, CellFailure::None);
    EXPECT_EQ(neighbours, (std::vector<std::string> { "222-1-77-5", "262-2-8-4294967296" }));
    // Each of the five "know nothing" ids gives 0-0-0-0 and an empty neighbour list, which
    // replaces the list from the query before.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(QueryCellWithNeighbours(neighbours, why), "0-0-0-0") << i;
        EXPECT_TRUE(neighbours.empty());
    }
}

TEST(SimulatedRadio, RereadsTheFileAndStartsAgainForAnotherFile)
{
    Scenario first("1-1-1-1\n2-2-2-2\n3-3-3-3\n");
    EXPECT_EQ(QueryCellId(), "1-1-1-1");
    // After one query the position is 1, and the edited file is read again, so its second entry
    // comes next.
    first.Write("1-1-1-1\n20-20-20-20\n"); // edited while running: the position stays
    EXPECT_EQ(QueryCellId(), "20-20-20-20");
    // A different path starts again at the first entry of the new file.
    Scenario second("7-7-7-7\n8-8-8-8\n", "-second");
    EXPECT_EQ(QueryCellId(), "7-7-7-7");
}

TEST(SimulatedRadio, LateAnswerComesAfterTheWaitAndSilentNever)
{
    Scenario scenario("late 9-8-7-6\nsilent\n");
    // The late answer arrives only after the wait, so this query times out.
    EXPECT_EQ(QueryCellId(), "0-0-0-0");
    // The silent entry times out as well and returns the answer stored from before.
    EXPECT_EQ(QueryCellId(), "9-8-7-6") << "a time-out returns the late answer of before";
}

TEST(SimulatedRadio, FailureCodeGivesNoCell)
{
    Scenario scenario("error 4\n");
    EXPECT_EQ(QueryCellId(), "0-0-0-0");
}

TEST(SimulatedRadio, WithoutVariableReadsTheDemoScenarioBesideTheLibrary)
{
    unsetenv("ORMELIN_RADIO_SCENARIO");
    EXPECT_EQ(QueryCellId(), "222-1-1234-5678");
}

TEST(SimulatedRadio, UnusableScenarioFailsInitialisationAndSaysWhere)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message must carry the scenario path and the line number, such as ":2:" for the
    // five-field second line.
    const Case cases[] = {
        { "1-2-3\n", ":1: expected 'MCC-MNC-LAC-CID" },
        { "1-2-3-4\n1-2-3-4-5\n", ":2: expected 'MCC-MNC-LAC-CID" },
        { "4294967296-1-1-1\n", ":1: expected" },
        { "-1-2-3-4\n", ":1: expected" },
        { "1-2-3-4 soon\n", ":1: expected" },
        { "1-2-3-68719476736\n", ":1: expected" },
        { "1-2-3-4 5 1-1-1-1 1-1-1-2 1-1-1-3 1-1-1-4 1-1-1-5 1-1-1-6\n",
            ":1: expected at most 5 neighbours" },
        { "1-2-3-4 1-1-1\n", ":1: expected at most 5 neighbours" },
        { "silent 5\n", ":1: 'silent' takes nothing more" },
        { "error 0\n", ":1: expected 'error CODE [DELAY]'" },
        { "initfail x\n", ":1: expected 'initfail [CODE]'" },
        { "late\n", ":1: expected 'late MCC-MNC-LAC-CID'" },
        { "# only a comment\n\n", "has no entries" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scenario scenario(c.text);
        // The layer reports the fault on stderr, while the query itself only returns empty text.
        testing::internal::CaptureStderr();
        EXPECT_EQ(QueryCellId(), "");
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(scenario.Path()), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST(SimulatedRadio, MissingScenarioFailsInitialisation)
{
    // The file cannot be read, so initialisation fails and the query gives empty text.
    setenv("ORMELIN_RADIO_SCENARIO", "/nonexistent/cells.txt", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QueryCellId(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read scenario /nonexistent/cells.txt"),
        std::string::npos);
}

} // namespace
