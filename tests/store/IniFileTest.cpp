// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/IniFile.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using storetest::FolderNames;
using storetest::ReadFile;
using storetest::RunInChild;
using storetest::ScratchDir;
using storetest::WriteFile;
using Strings = std::vector<std::string>;

namespace {

Strings Sections(const TIniFile& ini)
{
    Strings list { "stale" };
    ini.ListSections(list);
    return list;
}

Strings Keys(const TIniFile& ini, std::string_view section)
{
    Strings list { "stale" };
    ini.ListKeys(section, list);
    return list;
}

// ---- Parsing and the saved form, compared whole --------------------------------------

struct GoldenCase {
    const char* name;
    std::string input;
    std::string saved;
};

class SavedForm : public testing::TestWithParam<GoldenCase> { };

TEST_P(SavedForm, ParsesAndSavesExactly)
{
    const GoldenCase& c = GetParam();
    EXPECT_EQ(TIniFile("unused", c.input).SavedText(), c.saved);

    // The same bytes reach the disk through a real save.
    ScratchDir dir;
    WriteFile(dir / "settings.ini", c.input);
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("", "", "");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Store, SavedForm,
    testing::Values(GoldenCase { "CrLfEverywhereEmptyLineBetweenSectionsNoneAfterLeadingComment",
                        ";first comment\n[alpha]\nx=1\ny=two words\n[beta]\nz=3",
                        ";first comment\r\n[alpha]\r\nx=1\r\ny=two words\r\n\r\n[beta]\r\nz=3\r\n" },
        GoldenCase { "EmptyModelGivesEmptyFile", "\n \r\n\t\n", "" },
        GoldenCase { "BlanksAroundKeyEqualsAndValueAreDropped", "[s]\n \t key  =  two  words \t\n",
            "[s]\r\nkey=two  words\r\n" },
        GoldenCase { "CrLfLoneCrAndLoneLfAllEndLines", "[a]\rk=1\r\n\n[b]\nj=2\r",
            "[a]\r\nk=1\r\n\r\n[b]\r\nj=2\r\n" },
        GoldenCase { "LinesBeforeFirstHeaderDroppedLeadingCommentsKept", "stray=1\n;c1\n ; c2\n[s]\nk=v\n",
            ";c1\r\n; c2\r\n[s]\r\nk=v\r\n" },
        GoldenCase { "StrayLineBeforeCommentIsDroppedToo", "junk\n;c\n", ";c\r\n" },
        GoldenCase { "LineWithoutEqualsGetsEqualsInFront", "[s]\nloose words\n", "[s]\r\n=loose words\r\n" },
        GoldenCase { "CommentEntriesKeptInPlace", "[s]\n;note=x\nk=v\n  ;tail\n",
            "[s]\r\n;note=x\r\nk=v\r\n;tail\r\n" },
        GoldenCase {
            "HeaderNameTakenUntrimmedEmptyNameAllowed", "[ sp ]\n[]\nk=v\n", "[ sp ]\r\n\r\n[]\r\nk=v\r\n" },
        GoldenCase { "DuplicateSectionsAndKeysAllKept", "[a]\nk=1\nK=2\n[A]\nk=3\n",
            "[a]\r\nk=1\r\nK=2\r\n\r\n[A]\r\nk=3\r\n" },
        GoldenCase { "OnePairOfMatchingQuotesStripped",
            "[q]\na=\"x\"\nb='y'\nc=\"z'\nd=\"\ne=\" pad \"\nf=\"\"x\"\"\ng=''\n",
            "[q]\r\na=x\r\nb=y\r\nc=\"z'\r\nd=\"\r\ne= pad \r\nf=\"x\"\r\ng=\r\n" },
        GoldenCase { "ByteOrderMarkIsSkippedAndNotWritten", "\xEF\xBB\xBF[s]\nk=v\n[t]\nj=1\n",
            "[s]\r\nk=v\r\n\r\n[t]\r\nj=1\r\n" },
        GoldenCase { "ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF;c\n[s]\nk=v\n", ";c\r\n[s]\r\nk=v\r\n" },
        GoldenCase {
            "SplitAtFirstEquals", "[s]\na = b = c\n=only value\n", "[s]\r\na=b = c\r\n=only value\r\n" }),
    [](const testing::TestParamInfo<GoldenCase>& instance) { return std::string(instance.param.name); });

// ---- Lookups ------------------------------------------------------------------------

const char* const kLookupFixture = ";lead\n"
                                   "[Alpha]\nKey=1\nkey=2\n;c=3\nloose\n"
                                   "[alpha]\nkey=3\nother=4\n"
                                   "[ sp ]\nx=5\n"
                                   "[\xC3\x84]\n\xC3\xBC=6\n";

TEST(IniLookup, FoldsAsciiOnlyAndFirstMatchWins)
{
    TIniFile ini("unused", kLookupFixture);
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        { "alpha", "KEY", "1" }, // both sides folded; first duplicate key wins
        { "ALPHA", "other", "-" }, // first section of the name wins, even without the key
        { " sp ", "X", "5" }, // blanks inside the brackets belong to the name
        { "sp", "x", "-" }, //
        { "\xC3\x84", "\xC3\xBC", "6" }, // non-ASCII matches byte for byte
        { "\xC3\xA4", "\xC3\xBC", "-" }, // ... and is not folded
        { "alpha", ";c", "-" }, // comment entries are never found
        { ";lead", "", "-" }, // nor comment sections
        { "alpha", "", "-" }, // empty names match nothing
        { "", "key", "-" }, //
        { "alpha", "loose", "-" }, // a line without '=' has an empty key
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.section) + " / " + r.key);
        EXPECT_EQ(ini.ReadText(r.section, r.key, "-"), r.expected);
    }
    EXPECT_EQ(Sections(ini), (Strings { "Alpha", "alpha", " sp ", "\xC3\x84" }));
    EXPECT_EQ(Keys(ini, "ALPHA"), (Strings { "Key", "key", "" }));
    EXPECT_EQ(Keys(ini, "nope"), Strings {});
}

// Big sections and many sections are looked up through an index; it must keep the
// first-match-in-file-order rule, also across a save.
TEST(IniLookup, LargeFilesKeepFirstMatchInFileOrder)
{
    std::string text;
    for (int s = 0; s < 40; ++s) {
        text += "[s" + std::to_string(s) + "]\n";
        for (int k = 0; k < 30; ++k)
            text += "k" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\n";
        text += "K7=dup\n;k8=comment\n";
    }
    text += "[S5]\nk1=late\n";
    ScratchDir dir;
    WriteFile(dir / "settings.ini", text);
    TIniFile ini(dir / "settings.ini");
    EXPECT_EQ(ini.ReadText("S5", "k7", ""), "507");
    EXPECT_EQ(ini.ReadText("s39", "K29", ""), "3929");
    EXPECT_EQ(ini.ReadText("s5", ";k8", "-"), "-");
    ini.RemoveKey("s5", "k7"); // now the duplicate further down is the first match
    EXPECT_EQ(ini.ReadText("s5", "K7", ""), "dup");
    ini.RemoveSection("s5");
    EXPECT_EQ(ini.ReadText("s5", "k1", ""), "late");
    ini.WriteText("s12", "new", "x");
    EXPECT_EQ(Keys(ini, "s12").back(), "new");
    EXPECT_EQ(TIniFile(dir / "settings.ini").ReadText("S12", "NEW", ""), "x");
}

// ---- ReadNumber / WriteNumber -------------------------------------------------------

TEST(IniNumber, ReadNumberConversionTable)
{
    struct Row {
        std::string stored; // as the value stands in the file (quotes keep blanks)
        int32_t expected;
    };
    const int32_t d = -99; // the default
    const Row rows[] = {
        { "42", 42 }, { "-7", -7 }, { "+5", 5 }, { "007", 7 }, { "$1F", 31 }, { "0x10", 16 }, { "0X1f", 31 },
        { "x10", 16 }, { "X10", 16 }, { "$fFfF", 65535 }, { "%101", 5 }, { "&17", 15 }, { "-$1", -1 },
        { "$FFFFFFFF", -1 }, { "$80000000", INT32_MIN }, { "$100000000", d }, { "2147483647", INT32_MAX },
        { "-2147483648", INT32_MIN }, { "2147483648", d }, { "-2147483649", d },
        { "\" \t12\"", 12 }, // blanks and tabs before the number
        { "\"12 \"", d }, // but none after it
        { "\"- 1\"", d }, // nor between sign and digits
        { "12a", d }, { "1 2", d }, { "", d }, { "+", d }, { "-", d }, { "$", d }, { "0x", d }, { "%", d },
        { "&8", d }, { "%102", d }, { "$G", d }, { "1.5", d }, { "0b1", d },
        { std::string(255, '0') + "", 0 }, // 255 bytes still convert
        { std::string(255, '0') + "1", d }, // 256 bytes do not
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("value: " + r.stored);
        TIniFile ini("unused", "[n]\nv=" + r.stored + "\n");
        EXPECT_EQ(ini.ReadNumber("n", "v", d), r.expected);
    }
    TIniFile none("unused", "");
    EXPECT_EQ(none.ReadNumber("n", "v", 320), 320);
}

TEST(IniNumber, WriteNumberStoresPlainDecimal)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    ini.WriteNumber("n", "a", -5);
    ini.WriteNumber("n", "b", 0);
    ini.WriteNumber("n", "c", INT32_MIN);
    ini.WriteNumber("n", "d", 320);
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[n]\r\na=-5\r\nb=0\r\nc=-2147483648\r\nd=320\r\n");
}

// ---- Changes --------------------------------------------------------------------------

TEST(IniWrite, AppendsReplacesInPlaceAndKeepsCase)
{
    ScratchDir dir;
    WriteFile(dir / "settings.ini", "[settings]\nprefw=320\nprefh=240\n");
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("SETTINGS", "PREFW", "640"); // replaced where it stands
    ini.WriteText("settings", "StoreDir", "/media/p/"); // new key at the end of its section
    ini.WriteText("222-1-1234-5678", "Memo", "x"); // new section at the end, case as given
    EXPECT_EQ(ReadFile(dir / "settings.ini"),
        "[settings]\r\nprefw=640\r\nprefh=240\r\nStoreDir=/media/p/\r\n\r\n[222-1-1234-5678]\r\nMemo=x\r\n");
}

TEST(IniWrite, ValueIsTrimmedAndUnquotedByTheSave)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("s", "  padded key ", "  two words \t");
    ini.WriteText("s", "q", "\" in quotes \"");
    EXPECT_EQ(ini.ReadText("s", "padded key", "-"), "two words");
    EXPECT_EQ(ini.ReadText("s", "q", "-"), " in quotes ");
    EXPECT_EQ(TIniFile(dir / "settings.ini").ReadText("s", "q", "-"), " in quotes ");
    ini.WriteText("s", "other", "1"); // the next save writes the blanks bare; its re-parse trims them
    EXPECT_EQ(ini.ReadText("s", "q", "-"), "in quotes");
    EXPECT_EQ(TIniFile(dir / "settings.ini").ReadText("s", "q", "-"), "in quotes");
}

TEST(IniWrite, EmptyValueRemovesKeyButKeepsSection)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("s", "k", "v");
    ini.WriteText("s", "k", "");
    ini.WriteText("s", "never", ""); // nothing to remove: still saved
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[s]\r\n");
    EXPECT_EQ(Sections(ini), Strings { "s" });
}

TEST(IniWrite, EmptyNamesOrValueChangeNothingButStillSave)
{
    ScratchDir dir;
    for (const char* name : { "a.ini", "b.ini" }) {
        TIniFile ini(dir / name); // a missing file is created, empty
        if (name[0] == 'a')
            ini.WriteText("s", "", "v");
        else
            ini.WriteText("s", "k", "");
        EXPECT_TRUE(std::filesystem::exists(dir / name));
        EXPECT_EQ(ReadFile(dir / name), "");
    }

    WriteFile(dir / "settings.ini", "junk\n[s]\n k = v \n");
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("", "k", "x");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[s]\r\nk=v\r\n");
}

// No caller can add a line: a CR, an LF or a zero byte in a section, key or value is refused
// before anything changes, in the object or on disk.
TEST(IniWrite, LineBreaksAndZeroBytesAreRefused)
{
    using namespace std::string_literals;
    ScratchDir dir;
    WriteFile(dir / "settings.ini", "[s]\r\nk=old\r\n");
    struct Row {
        const char* rule;
        std::string section, key, value;
    } rows[] = {
        { "LF in a value adds a section", "s", "k", "one\n[two]\nthree=3" },
        { "CR in a value", "s", "k", "one\rtwo" },
        { "zero byte in a value", "s", "k", "a\0b"s },
        { "LF in a key", "s", "k\nx=1", "v" },
        { "CR in a section", "s\r", "k", "v" },
        { "zero byte in a section", "s\0"s, "k", "v" },
        { "removing with a line break in the key", "s", "\nk", "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        TIniFile ini(dir / "settings.ini");
        EXPECT_THROW(ini.WriteText(r.section, r.key, r.value), IniError);
        EXPECT_EQ(ini.SavedText(), "[s]\r\nk=old\r\n");
        EXPECT_EQ(ReadFile(dir / "settings.ini"), "[s]\r\nk=old\r\n");
    }
}

TEST(IniRemove, LastKeyTakesSectionAndItsCommentsAlong)
{
    ScratchDir dir;
    WriteFile(dir / "settings.ini", "[a]\n;about a\nk=1\n;more\n[b]\nj=2\nj2=3\n");
    TIniFile ini(dir / "settings.ini");
    ini.RemoveKey("A", "K");
    ini.RemoveKey("b", "j");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[b]\r\nj2=3\r\n");
}

TEST(IniRemove, RemoveSectionTakesFirstOfDuplicates)
{
    ScratchDir dir;
    WriteFile(dir / "settings.ini", ";c\n[a]\nk=1\n[A]\nk=2\n");
    TIniFile ini(dir / "settings.ini");
    ini.RemoveSection("a");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), ";c\r\n[A]\r\nk=2\r\n");
    EXPECT_EQ(ini.ReadText("a", "k", ""), "2");
}

TEST(IniRemove, NothingFoundLeavesFileUntouched)
{
    ScratchDir dir;
    const std::string original = "junk\n[a] \n k = 1 \n;c\n";
    WriteFile(dir / "settings.ini", original);
    TIniFile ini(dir / "settings.ini");
    ini.RemoveSection("b");
    ini.RemoveSection(";c");
    ini.RemoveKey("a", "x");
    ini.RemoveKey("b", "k");
    ini.RemoveKey("a", ";c");
    ini.RemoveKey("a", "");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), original);

    TIniFile missing(dir / "absent.ini");
    missing.RemoveSection("a");
    missing.RemoveKey("a", "k");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
}

TEST(IniFile, MissingFileReadsDefaultsAndCreatesNothing)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    EXPECT_EQ(Sections(ini), Strings {});
    EXPECT_EQ(Keys(ini, "settings"), Strings {});
    EXPECT_EQ(ini.ReadText("settings", "storedir", "d"), "d");
    EXPECT_EQ(ini.ReadNumber("settings", "prefw", 320), 320);
    EXPECT_EQ(FolderNames(dir.path()), Strings {});
}

// ---- Failures: reading, and saves that must leave the old file whole -------------------

TEST(IniFailure, UnreadableFileRaisesErrorNamingIt)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder.ini");
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0644), 0);
    for (const char* name : { "folder.ini", "fifo.ini" }) {
        SCOPED_TRACE(name);
        try {
            TIniFile ini(dir / name);
            ADD_FAILURE() << "no error";
        } catch (const IniError& e) {
            EXPECT_EQ(e.path(), dir / name);
            EXPECT_NE(std::string(e.what()).find(dir / name), std::string::npos) << e.what();
        }
    }
}

// What a child process reports about a save that had to fail.
enum FailedSave { Ok = 0, Saved = 1, WrongError = 2, ChangeLost = 3, CannotSetUp = 4 };

int SaveExpectingFailure(const std::string& path)
{
    try {
        TIniFile ini(path);
        try {
            ini.WriteText("s", "k", std::string(1000, 'n'));
            return Saved;
        } catch (const IniError& e) {
            if (e.path() != path || std::string(e.what()).find(path) == std::string::npos)
                return WrongError;
        }
        return ini.ReadText("s", "k", "") == std::string(1000, 'n') ? Ok : ChangeLost;
    } catch (...) {
        return WrongError;
    }
}

class IniSaveFailure : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_dir / "store");
        chmod((m_dir / "store").c_str(), 0755);
        WriteFile(Path(), m_old);
        chmod(Path().c_str(), 0644);
    }
    std::string Path() const { return m_dir / "store/settings.ini"; }
    void ExpectOldFileIntact()
    {
        EXPECT_EQ(ReadFile(Path()), m_old);
        EXPECT_EQ(FolderNames(m_dir / "store"), Strings { "settings.ini" }) << "temporary file left";
    }

    ScratchDir m_dir;
    const std::string m_old = ";kept\n[s]\nk=old\nother=1\n";
};

TEST_F(IniSaveFailure, FullDiskLeavesOldFile)
{
    // A file size limit makes writes fail part way, as a full disk does, also for root.
    int rc = RunInChild([&] {
        signal(SIGXFSZ, SIG_DFL); // the save turns the signal into an error itself
        rlimit lim {};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 64;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return int(CannotSetUp);
        return SaveExpectingFailure(Path());
    });
    if (rc == CannotSetUp)
        GTEST_SKIP() << "cannot limit the file size here";
    EXPECT_EQ(rc, Ok);
    ExpectOldFileIntact();
}

TEST_F(IniSaveFailure, ReadOnlyFolderLeavesOldFile)
{
    chmod((m_dir / "store").c_str(), 0555);
    // Root ignores permission bits, so the child gives up root before it saves.
    int rc = RunInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return int(CannotSetUp);
        return SaveExpectingFailure(Path());
    });
    if (rc == CannotSetUp)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(rc, Ok);
    ExpectOldFileIntact();
}

TEST_F(IniSaveFailure, ReadOnlyFileIsNotReplaced)
{
    // The folder is the user's and writable; only the file's own permission keeps it.
    chmod(Path().c_str(), 0444);
    int rc = RunInChild([&] {
        if (geteuid() == 0
            && (chown((m_dir / "store").c_str(), 65534, 65534) != 0
                || chown(Path().c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return int(CannotSetUp);
        return SaveExpectingFailure(Path());
    });
    if (rc == CannotSetUp)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(rc, Ok);
    ExpectOldFileIntact();
}

// Cells with notes are a diary: a new settings.ini is the user's alone; an existing file keeps
// its mode (see FollowsSymbolicLinkAndKeepsPermissions).
TEST(IniSave, NewFileIsPrivate)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("settings", "storedir", "/photos/");
    struct stat st { };
    ASSERT_EQ(stat((dir / "settings.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(IniSave, FollowsSymbolicLinkAndKeepsPermissions)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "real");
    WriteFile(dir / "real/settings.ini", "[s]\nk=1\n");
    chmod((dir / "real/settings.ini").c_str(), 0640);
    std::filesystem::create_symlink("real/settings.ini", dir / "settings.ini");
    TIniFile ini(dir / "settings.ini");
    ini.WriteText("s", "k", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.ini"));
    EXPECT_EQ(ReadFile(dir / "real/settings.ini"), "[s]\r\nk=2\r\n");
    struct stat st { };
    stat((dir / "real/settings.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(dir / "real"), Strings { "settings.ini" });
}

} // namespace

// ---- Batches: several changes, one save ------------------------------------------------

TEST(IniBatch, SavesOnCommitOnlyAndLookupsSeeChangesAtOnce)
{
    ScratchDir dir;
    const std::string before = "[s]\r\nk=1\r\n";
    WriteFile(dir / "settings.ini", before);
    TIniFile ini(dir / "settings.ini");
    {
        IniBatch batch(ini);
        ini.WriteText("s", "k", "2");
        ini.WriteText("t", "n", "3");
        ini.RemoveKey("s", "k");
        EXPECT_EQ(ini.ReadText("t", "n", "-"), "3");
        EXPECT_EQ(ini.ReadText("s", "k", "-"), "-");
        EXPECT_EQ(Sections(ini), (Strings { "t" }));
        EXPECT_TRUE(batch.Pending());
        EXPECT_EQ(ReadFile(dir / "settings.ini"), before);
        batch.Commit();
    }
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[t]\r\nn=3\r\n");
    {
        IniBatch batch(ini);
        ini.WriteText("t", "n", "4");
        {
            IniBatch inner(ini); // saves with the outer batch
            ini.WriteText("t", "m", "5");
            inner.Commit();
        }
        EXPECT_EQ(ReadFile(dir / "settings.ini"), "[t]\r\nn=3\r\n");
        // Ends without a commit: nothing new is saved.
    }
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[t]\r\nn=3\r\n");
    ini.WriteText("t", "n", "6"); // no batch open: saved at once, with what the model holds
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[t]\r\nn=6\r\nm=5\r\n");
}

// Any run of changes gives, in one batch, the file and the lookups that one save per change
// gives, including values that each save changes (blanks, quotes) and lines that read back as
// something else.
TEST(IniBatch, OneSaveGivesWhatASavePerChangeGives)
{
    const std::string start
        = "; head\n[s]\nq=''x''\nb = \" y \"\n[a=b]\n=loose\n[big]\n[keep]\nv=\"'' deep ''\"\n";
    struct Change {
        std::string section, key, value;
        bool removeKey = false, removeSection = false;
    };
    std::vector<Change> changes { { "s", "k", "v" }, { "s", "q", "\"' z '\"" }, { "big", "n1", "1" },
        { "new", "  padded ", " \"two words\" " }, { "s", "k", "" }, { "s", "[a", "b]" }, { "x", "k", "1" },
        { "x", "k", "", true }, { "s", "b", "3" }, { ";odd", "k", "v" }, { "", "", "" },
        { "big", "", "", false, true }, { "new", "padded", "'again'" }, { "s", "k2", "[v]" } };
    for (int i = 0; i < 40; ++i)
        changes.push_back({ "big", "n" + std::to_string(i % 13), std::to_string(i) });
    auto apply = [](TIniFile& ini, const Change& c) {
        if (c.removeSection)
            ini.RemoveSection(c.section);
        else if (c.removeKey)
            ini.RemoveKey(c.section, c.key);
        else
            ini.WriteText(c.section, c.key, c.value);
    };
    auto look = [](const TIniFile& ini) {
        std::string all;
        for (const std::string& s : Sections(ini))
            for (const std::string& k : Keys(ini, s))
                all += s + "|" + k + "|" + ini.ReadText(s, k, "-") + "\n";
        return all + ini.SavedText();
    };
    // Changes whose lines read back as something else are saved at once; without them the
    // whole run is one save.
    std::vector<Change> plain;
    for (const Change& c : changes)
        if (c.section != ";odd" && c.key != "[a")
            plain.push_back(c);
    for (const std::vector<Change>* run : { &changes, &plain }) {
        SCOPED_TRACE(run == &plain ? "plain" : "all");
        ScratchDir dir;
        WriteFile(dir / "one.ini", start);
        WriteFile(dir / "batch.ini", start);
        TIniFile each(dir / "one.ini");
        TIniFile batched(dir / "batch.ini");
        IniBatch batch(batched);
        for (const Change& c : *run) {
            apply(each, c);
            apply(batched, c);
            ASSERT_EQ(look(batched), look(each)) << c.section << " " << c.key << " " << c.value;
        }
        batch.Commit();
        EXPECT_EQ(ReadFile(dir / "batch.ini"), ReadFile(dir / "one.ini"));
        EXPECT_EQ(look(TIniFile(dir / "batch.ini")), look(each));
    }
}
