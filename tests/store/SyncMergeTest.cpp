// SPDX-License-Identifier: GPL-3.0-or-later
// Merging the conflict copies of settings.ini that a folder synchroniser leaves when two devices
// changed the store apart, and the wait before a synced folder's missing photos count as dead.
#include "store/SyncMerge.h"
#include "store/CellStore.h"
#include "store/DeadEntryGrace.h"
#include "store/IniFile.h"
#include "tests/fixtures/StoreTestUtil.h"

#include <filesystem>
#include <gtest/gtest.h>

using storetest::ReadFile;
using storetest::ScratchDir;
using storetest::WriteFile;

namespace {

// The cell section every store here is built around; its photo keys are this id plus "_n", and
// each photo's note key is "t_" plus that photo key.
constexpr const char* kCell = "222-1-1234-5678";

// Builds a store's text: a [settings] section with one line, a blank line, then the cell section
// with cellLines; Store("memo=x\r\n") gives
// "[settings]\r\nstoredir=/a/\r\n\r\n[222-1-1234-5678]\r\nmemo=x\r\n".
std::string Store(const std::string& cellLines, const std::string& settings = "storedir=/a/")
{
    // Every line ends in CR LF, so cellLines must end each of its own lines in CR LF too.
    return "[settings]\r\n" + settings + "\r\n\r\n[" + kCell + "]\r\n" + cellLines;
}

// Merges `theirs` into `ours` on `base` in memory; returns the cell's section as "key=value;...".
std::string Merge(const std::string& base, const std::string& ours, const std::string& theirs,
    std::string* settings = nullptr)
{
    // Each file is built from the given text under a path that does not exist.
    TIniFile b("/nonexistent/base.ini", base);
    TIniFile o("/nonexistent/settings.ini", ours);
    TIniFile t("/nonexistent/copy.ini", theirs);
    // The batch lives until Merge returns, so both merges and all the reads happen while it
    // exists.
    IniBatch batch(o);
    // A base of "-" stands for no base: MergeStores then gets nullptr, and every difference counts
    // as changed on both sides.
    MergeStores(base == "-" ? nullptr : &b, o, t);
    std::vector<std::string> keys;
    // The expected strings follow the order in which the keys come out here, e.g. memo before the
    // photo keys.
    o.ListKeys(kCell, keys);
    std::string out;
    // Each key adds "key=value;", so a section left empty yields "", as in the removal cases.
    for (const std::string& k : keys)
        out += k + "=" + o.ReadText(kCell, k, "") + ";";
    if (settings != nullptr)
        *settings = o.ReadText("settings", "storedir", "");
    // Merging the same copy again on the same base changes nothing.
    const std::string once = o.SavedText();
    // The same copy on the same base again: its result is compared with the first merge's, and the
    // first merge's keys are what is returned.
    MergeStores(base == "-" ? nullptr : &b, o, t);
    EXPECT_EQ(o.SavedText(), once) << "a second merge changed the store";
    return out;
}

// A std::string form of the cell id, so it can be joined with "+" in the expected texts.
const std::string C = kCell;

} // namespace

TEST(SyncMerge, BothSidesCases)
{
    struct Case {
        const char* what;
        std::string base, ours, theirs, expected;
    };
    // Both photos use the key _1 but point to different paths, which is what makes the clash case
    // renumber theirs to _2 along with its note.
    const std::string p1 = C + "_1=/a/one.jpg\r\n";
    const std::string p2 = C + "_1=/a/two.jpg\r\n";
    const Case cases[] = {
        { "notes changed on different cells' keys combine",
            Store("memo=old\r\n" + p1 + "t_" + C + "_1=old photo\r\n"),
            Store("memo=ours\r\n" + p1 + "t_" + C + "_1=old photo\r\n"),
            Store("memo=old\r\n" + p1 + "t_" + C + "_1=their photo\r\n"),
            "memo=ours;" + C + "_1=/a/one.jpg;t_" + C + "_1=their photo;" },
        { "a note changed on both sides keeps both texts", Store("memo=old\r\n"), Store("memo=ours\r\n"),
            Store("memo=theirs\r\n"), "memo=ours [other device: theirs];" },
        { "a note removed on one side and kept on the other goes", Store("memo=old\r\n"), Store(""),
            Store("memo=old\r\n"), "" },
        { "a note removed on one side and changed on the other stays", Store("memo=old\r\n"), Store(""),
            Store("memo=new\r\n"), "memo=new;" },
        { "a photo removed on our side and kept on theirs stays", Store(p1 + "t_" + C + "_1=note\r\n"),
            Store(""), Store(p1 + "t_" + C + "_1=note\r\n"), C + "_1=/a/one.jpg;t_" + C + "_1=note;" },
        { "a photo removed on their side stays", Store(p1), Store(p1), Store(""), C + "_1=/a/one.jpg;" },
        { "clashing photo keys are renumbered, never overwritten", Store(""),
            Store(p1 + "t_" + C + "_1=mine\r\n"), Store(p2 + "t_" + C + "_1=yours\r\n"),
            C + "_1=/a/one.jpg;t_" + C + "_1=mine;" + C + "_2=/a/two.jpg;t_" + C + "_2=yours;" },
        { "without a base every difference counts as both changed", "-", Store("memo=ours\r\n" + p1),
            Store("memo=theirs\r\n" + p2),
            "memo=ours [other device: theirs];" + C + "_1=/a/one.jpg;" + C + "_2=/a/two.jpg;" },
        { "notes over several lines join whole", Store("memo=a\\nb\r\n"), Store("memo=a\\nc\r\n"),
            Store("memo=a\\nd\r\n"), "memo=a\\nc [other device: a\\nd];" },
    };
    // Each case also gets Merge's check that merging twice changes nothing.
    for (const Case& c : cases)
        EXPECT_EQ(Merge(c.base, c.ours, c.theirs), c.expected) << c.what;

    // A cell only the other device knows arrives whole; each device keeps its own settings.
    std::string settings;
    // Ours knows only kCell; theirs also has the cell 1-2-3-4 and a different storedir.
    TIniFile o("/nonexistent/settings.ini", Store("memo=x\r\n"));
    TIniFile t(
        "/nonexistent/copy.ini", Store("memo=x\r\n", "storedir=/b/") + "\r\n[1-2-3-4]\r\nmemo=far away\r\n");
    MergeStores(nullptr, o, t);
    EXPECT_EQ(o.ReadText("1-2-3-4", "memo", ""), "far away");
    // The settings section keeps our storedir /a/ rather than theirs /b/.
    EXPECT_EQ(o.ReadText("settings", "storedir", ""), "/a/");
    (void)settings;
}

TEST(SyncMerge, ConflictCopyNames)
{
    // The name accepted here has an 8-digit date, a 6-digit time and an id of capitals and digits;
    // the names rejected below have a 7-digit date, an empty, lowercase or slashed id, or a base
    // name other than settings.
    EXPECT_TRUE(IsConflictCopyName("settings.sync-conflict-20261218-101500-ABCDEF7.ini"));
    for (const char* name : { "settings.ini", "settings.sync-conflict-2026121-101500-ABCDEF7.ini",
             "settings.sync-conflict-20261218-101500-.ini", "settings.sync-conflict-20261218-101500-abc.ini",
             "other.sync-conflict-20261218-101500-ABCDEF7.ini",
             "settings.sync-conflict-20261218-101500-ABC/D.ini" })
        EXPECT_FALSE(IsConflictCopyName(name)) << name;
    // An empty result means the text reads as a store; comment lines and LF-only line ends are
    // accepted too.
    EXPECT_EQ(StoreTextProblem(Store("memo=x\r\n")), "");
    EXPECT_EQ(StoreTextProblem("; a comment\n\n[cell]\n"), "");
    // The length 5 keeps the NUL byte inside the string, and that NUL alone makes the text a
    // problem.
    EXPECT_NE(StoreTextProblem(std::string("[a]\0b", 5)), "");
    EXPECT_NE(StoreTextProblem("\x89PNG\r\n\x1a\n[x]"), "");
}

// The folder ends in a slash so that file names can be appended directly.
TEST(SyncMerge, FolderMergeMovesCopiesAsideAndRejectsBrokenOnes)
{
    ScratchDir dir;
    const std::string folder = dir.path() + "/";
    WriteFile(folder + "settings.ini", Store("memo=ours\r\n" + C + "_1=/a/one.jpg\r\n"));
    const std::string copy = "settings.sync-conflict-20261218-101500-ABCDEF7.ini";
    const std::string broken = "settings.sync-conflict-20261218-101501-ABCDEF7.ini";
    WriteFile(folder + copy, Store("memo=theirs\r\n" + C + "_1=/a/two.jpg\r\n"));
    // Ten bytes that begin with three NULs: not store text, so this copy must be rejected.
    WriteFile(folder + broken, std::string("\0\0\0garbage", 10));

    // Only the good copy is listed as merged; the broken one is reported in Rejected by its name.
    SyncMergeReport report = MergeConflictCopies(folder);
    EXPECT_EQ(report.Error, "");
    ASSERT_EQ(report.Merged, std::vector<std::string> { copy });
    ASSERT_EQ(report.Rejected.size(), 1u);
    EXPECT_NE(report.Rejected[0].find(broken), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder + broken)) << "a broken copy stays where it is";
    EXPECT_TRUE(std::filesystem::exists(folder + "merged/" + copy)) << "a merged copy is kept aside";
    EXPECT_FALSE(std::filesystem::exists(folder + copy));

    TIniFile merged(folder + "settings.ini");
    // The memo changed on both sides keeps both texts; theirs two.jpg could not take _1, so it
    // moves to _2.
    EXPECT_EQ(merged.ReadText(kCell, "memo", ""), "ours [other device: theirs]");
    EXPECT_EQ(merged.ReadText(kCell, C + "_1", ""), "/a/one.jpg");
    EXPECT_EQ(merged.ReadText(kCell, C + "_2", ""), "/a/two.jpg");
    // The merge writes a .stignore naming ".ormelin-sync" and "cell-positions.sqlite".
    EXPECT_NE(ReadFile(folder + ".stignore").find(".ormelin-sync"), std::string::npos);
    EXPECT_NE(ReadFile(folder + ".stignore").find("cell-positions.sqlite"), std::string::npos);

    // Merging again changes nothing; the same copy arriving again is only moved aside; a
    // .stignore of the user's is left alone.
    WriteFile(folder + ".stignore", "mine\n");
    // No conflict copy is left in the folder, so the next merge lists nothing as merged.
    const std::string before = ReadFile(folder + "settings.ini");
    report = MergeConflictCopies(folder);
    EXPECT_TRUE(report.Merged.empty());
    // The same copy arrives again, byte for byte as the one already kept aside.
    WriteFile(folder + copy, ReadFile(folder + "merged/" + copy));
    report = MergeConflictCopies(folder);
    // It counts as merged, yet the store stays as it was, and because merged/ already holds that
    // name it is kept as ".2".
    EXPECT_EQ(report.Merged.size(), 1u);
    EXPECT_EQ(ReadFile(folder + "settings.ini"), before);
    EXPECT_TRUE(std::filesystem::exists(folder + "merged/" + copy + ".2"));
    EXPECT_EQ(ReadFile(folder + ".stignore"), "mine\n");
}

// here.jpg exists and coming.jpg does not; both entries hold full paths inside the folder.
TEST(SyncMerge, SyncedFolderKeepsEntriesOfPhotosNotYetArrived)
{
    ScratchDir dir;
    const std::string folder = dir.path() + "/";
    const std::string ini = folder + "settings.ini";
    WriteFile(folder + "here.jpg", "x");
    const std::string cell
        = "[" + C + "]\r\n" + C + "_1=" + folder + "here.jpg\r\n" + C + "_2=" + folder + "coming.jpg\r\n";

    // Outside a synced folder a missing photo's entry goes at once.
    WriteFile(ini, cell);
    // With an empty current path the first existing photo, _1, is named; as a side effect, the
    // missing photo's _2 entry is pruned at once.
    EXPECT_EQ(NextPhotoKey(ini, C, ""), C + "_1");
    EXPECT_EQ(TIniFile(ini).ReadText(C, C + "_2", ""), "");

    // In a synced folder it waits a day, then goes.
    std::filesystem::create_directory(folder + ".stfolder");
    // The store is written afresh, since the call above removed _2.
    WriteFile(ini, cell);
    EXPECT_EQ(NextPhotoKey(ini, C, ""), C + "_1");
    EXPECT_EQ(TIniFile(ini).ReadText(C, C + "_2", ""), folder + "coming.jpg");
    {
        // At a clock one second past the grace period from now, pruning coming.jpg's entry is
        // allowed.
        DeadEntryGrace grace(ini, time(nullptr) + kDeadEntryGraceSeconds + 1);
        EXPECT_TRUE(grace.Active());
        EXPECT_TRUE(grace.MayPrune(folder + "coming.jpg"));
    }
    // Once arrived, it is shown; asked to, every dead entry goes now.
    WriteFile(folder + "coming.jpg", "y");
    // Given here.jpg as the current photo, the next one, _2, is named now that its file exists.
    EXPECT_EQ(NextPhotoKey(ini, C, folder + "here.jpg"), C + "_2");
    std::filesystem::remove(folder + "coming.jpg");
    TIniFile store(ini);
    // Asked directly, the prune removes the dead _2 entry at once without waiting for the grace
    // period, counts 1, and keeps _1, whose file exists.
    EXPECT_EQ(PruneDeadEntries(store), 1);
    EXPECT_EQ(TIniFile(ini).ReadText(C, C + "_2", ""), "");
    EXPECT_EQ(TIniFile(ini).ReadText(C, C + "_1", ""), folder + "here.jpg");
}
