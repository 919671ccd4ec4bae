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
    explicit Scenario(const std::string& text, const std::string& tag = "")
        : path_(std::filesystem::temp_directory_path()
            / ("ormelin-cells-" + std::to_string(getpid()) + tag + ".txt"))
    {
        Write(text);
        setenv("ORMELIN_RADIO_SCENARIO", path_.c_str(), 1);
    }
    ~Scenario()
    {
        unsetenv("ORMELIN_RADIO_SCENARIO");
        std::filesystem::remove(path_);
    }
    void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::string> Queries(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(QueryCellId());
    return texts;
}

TEST(SimulatedRadio, EachQueryTakesTheNextEntryAndCycles)
{
    Scenario scenario("# cells of a walk\r\n"
                      "\n"
                      "222-1-1234-5678\r\n"
                      "  222-01-1234-5679   150   # leading zero, delay, comment\n"
                      "initfail 9\n"
                      "4294967295-0-65534-268435455\n");
    EXPECT_EQ(Queries(5),
        (std::vector<std::string> {
            "222-1-1234-5678", "222-1-1234-5679", "", "4294967295-0-65534-268435455", "222-1-1234-5678" }));
}

TEST(SimulatedRadio, RereadsTheFileAndStartsAgainForAnotherFile)
{
    Scenario first("1-1-1-1\n2-2-2-2\n3-3-3-3\n");
    EXPECT_EQ(QueryCellId(), "1-1-1-1");
    first.Write("1-1-1-1\n20-20-20-20\n"); // edited while running: the position stays
    EXPECT_EQ(QueryCellId(), "20-20-20-20");
    Scenario second("7-7-7-7\n8-8-8-8\n", "-second");
    EXPECT_EQ(QueryCellId(), "7-7-7-7");
}

TEST(SimulatedRadio, LateAnswerComesAfterTheWaitAndSilentNever)
{
    Scenario scenario("late 9-8-7-6\nsilent\n");
    EXPECT_EQ(QueryCellId(), "0-0-0-0");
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
    const Case cases[] = {
        { "1-2-3\n", ":1: expected 'MCC-MNC-LAC-CID" },
        { "1-2-3-4\n1-2-3-4-5\n", ":2: expected 'MCC-MNC-LAC-CID" },
        { "4294967296-1-1-1\n", ":1: expected" },
        { "-1-2-3-4\n", ":1: expected" },
        { "1-2-3-4 soon\n", ":1: expected" },
        { "silent 5\n", ":1: 'silent' takes nothing more" },
        { "error 0\n", ":1: expected 'error CODE [DELAY]'" },
        { "initfail x\n", ":1: expected 'initfail [CODE]'" },
        { "late\n", ":1: expected 'late MCC-MNC-LAC-CID'" },
        { "# only a comment\n\n", "has no entries" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scenario scenario(c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QueryCellId(), "");
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(scenario.Path()), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST(SimulatedRadio, MissingScenarioFailsInitialisation)
{
    setenv("ORMELIN_RADIO_SCENARIO", "/nonexistent/cells.txt", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QueryCellId(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read scenario /nonexistent/cells.txt"),
        std::string::npos);
}

} // namespace
