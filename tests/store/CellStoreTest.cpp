// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/CellStore.h"

#include "store/IniFile.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using storetest::FolderNames;
using storetest::ReadFile;
using storetest::ScratchDir;
using storetest::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// The one cell whose section most tests fill; photo keys are built from it as cell, underscore and
// number.
const std::string kCell = "222-1-1234-5678";

// Gives the photo key for number n, e.g. Key(3) is "222-1-1234-5678_3"; note keys add the "t_"
// prefix in front of it.
std::string Key(int n)
{
    return kCell + "_" + std::to_string(n);
}

// Returns the section's keys in the order ListKeys yields them, which the tests compare as file
// order, so a key written again after being freed shows up last.
Strings Keys(const TIniFile& ini, const std::string& section)
{
    Strings list;
    ini.ListKeys(section, list);
    return list;
}

// ClassifyKey looks only at the first character: a leading small "t" makes a photo note, any other
// small letter a cell note, nothing at all Empty, and a digit or capital a photo key, so "T_x" and
// "Memo" count as photos.
TEST(CellStoreKeys, ClassifiesByFirstSmallLetterOnly)
{
    struct Row {
        const char* key;
        KeyKind kind;
    };
    const Row rows[] = {
        { "t_222-1-1234-5678_3", KeyKind::PhotoNote },
        { "t", KeyKind::PhotoNote },
        { "memo", KeyKind::CellNote },
        { "mx", KeyKind::CellNote },
        { "", KeyKind::Empty },
        { "222-1-1234-5678_3", KeyKind::Photo },
        { "T_x", KeyKind::Photo },
        { "Memo", KeyKind::Photo },
    };
    // The key is streamed into each failure message so a wrong row can be told apart from the
    // others.
    for (const Row& r : rows)
        EXPECT_EQ(ClassifyKey(r.key), r.kind) << r.key;
}

// ---- ClaimPhotoKey / LookupPhotoKey -----------------------------------------------------

TEST(CellStoreKeys, ClaimReusesFreedNumberAtEndOfSection)
{
    ScratchDir dir;
    // A store on disk in the scratch folder, starting empty; WriteText changes it one entry at a
    // time.
    TIniFile ini(dir / "settings.ini");
    for (int n = 1; n <= 3; ++n)
        ini.WriteText(kCell, Key(n), "/p/" + std::to_string(n) + ".jpg");
    // Writing an empty value drops the key from the section, which is why rewriting Key(2) later
    // lists it after Key(3).
    ini.WriteText(kCell, Key(2), ""); // number 2 freed
    // A path already recorded in the cell is answered with its existing key rather than a new
    // number.
    EXPECT_EQ(ClaimPhotoKey(ini, kCell, "/p/1.jpg"), Key(1)); // a recorded path keeps its key
    auto key = ClaimPhotoKey(ini, kCell, "/p/new.jpg");
    // The lowest free number, 2, is claimed; ASSERT stops the test here because the key is
    // dereferenced on the next line.
    ASSERT_EQ(key, Key(2));
    ini.WriteText(kCell, *key, "/p/new.jpg");
    EXPECT_EQ(Keys(ini, kCell), (Strings { Key(1), Key(3), Key(2) }));
    // With 1 to 3 all holding paths, the next claim goes past them to 4.
    EXPECT_EQ(ClaimPhotoKey(ini, kCell, "/p/4.jpg"), Key(4));
}

// Here the model is built from text instead of a file, so thousands of entries cost no disk
// writes.
TEST(CellStoreKeys, ClaimFindsNoSlotInFullCellAndLookupStopsBefore4000)
{
    std::string text = "[" + kCell + "]\n";
    // Numbers 1 to 3998 are taken, leaving 3999 as the only number a claim can give.
    for (int n = 1; n <= 3998; ++n)
        text += Key(n) + "=/p/" + std::to_string(n) + ".jpg\n";
    TIniFile almost("unused", text);
    EXPECT_EQ(ClaimPhotoKey(almost, kCell, "/p/x.jpg"), Key(3999));

    // Filling 3999 and putting the new path only under 4000 shows that number 4000 is outside the
    // range both functions scan.
    text += Key(3999) + "=/p/3999.jpg\n" + Key(4000) + "=/p/x.jpg\n";
    TIniFile full("unused", text);
    EXPECT_EQ(ClaimPhotoKey(full, kCell, "/p/x.jpg"), std::nullopt);
    // Because the scan ends at 3999, the entry at 4000 is not found and the claim at 365 has no
    // slot to reuse either.
    EXPECT_EQ(LookupPhotoKey(full, kCell, "/p/x.jpg"), std::nullopt); // only under number 4000
    EXPECT_EQ(LookupPhotoKey(full, kCell, "/p/3999.jpg"), Key(3999));
}

// The import claims its keys through PhotoKeyClaims: each answer must be ClaimPhotoKey's on the
// same model, with gaps, stale values equal to a new path, other cells and a cell filling up.
TEST(CellStoreKeys, ClaimsInARowGiveClaimPhotoKeysAnswers)
{
    // kCell has a gap at 2, a stale entry at 3 and b.jpg at 4; cell 1-2-3-4 has 3996 entries, so
    // only 3997 to 3999 stay free.
    std::string text = "[" + kCell + "]\n" + Key(1) + "=/p/a.jpg\n" + Key(3) + "=/p/stale.jpg\n" + Key(4)
        + "=/p/b.jpg\n[1-2-3-4]\n";
    for (int n = 1; n <= 3996; ++n)
        text += "1-2-3-4_" + std::to_string(n) + "=/q/" + std::to_string(n) + ".jpg\n";
    TIniFile ini("unused", text);
    IniBatch batch(ini); // never saved: the model alone changes
    // PhotoKeyClaims keeps its own record between calls, so each Claim must agree with
    // ClaimPhotoKey asked afresh on the current model.
    PhotoKeyClaims claims;
    const std::pair<std::string, std::string> steps[] = {
        { kCell, "/p/new1.jpg" }, // the gap at 2
        { kCell, "/p/b.jpg" }, // an entry already holding the path
        { kCell, "/p/new2.jpg" }, // after the run 1..4
        { kCell, "/p/stale.jpg" }, // below the first empty number
        { "1-2-3-4", "/q/x.jpg" },
        { "1-2-3-4", "/q/y.jpg" },
        { "1-2-3-4", "/q/z.jpg" }, // 3997..3999
        { "1-2-3-4", "/q/full.jpg" }, // the cell is full
        { "1-2-3-4", "/q/5.jpg" }, // but a path it holds is still found
        { kCell, "/p/new3.jpg" },
    };
    // Each step first asks ClaimPhotoKey, then compares, then writes the answer into the model, so
    // later steps on both sides see every earlier claim.
    for (const auto& [cell, path] : steps) {
        SCOPED_TRACE(cell + " " + path);
        const std::optional<std::string> expected = ClaimPhotoKey(ini, cell, path);
        EXPECT_EQ(claims.Claim(ini, cell, path), expected);
        // A refused claim, as for the full cell, writes nothing, so the model stays as it was.
        if (expected)
            ini.WriteText(cell, *expected, path);
    }
    // Trace: new1 takes 2, b.jpg finds 4, new2 takes 5 after the run 1 to 4, stale.jpg finds its
    // own 3, and new3 takes 6, as checked next.
    EXPECT_EQ(ini.ReadText(kCell, Key(2), ""), "/p/new1.jpg");
    EXPECT_EQ(ini.ReadText(kCell, Key(6), ""), "/p/new3.jpg");
}

// Key(1) and Key(5) with a gap between: the lookup walks past the missing numbers, compares paths
// case by case, and finds nothing in a cell without a section.
TEST(CellStoreKeys, LookupSkipsGapsAndComparesExactly)
{
    TIniFile ini("unused", "[" + kCell + "]\n" + Key(1) + "=/p/a.jpg\n" + Key(5) + "=/p/b.jpg\n");
    EXPECT_EQ(LookupPhotoKey(ini, kCell, "/p/b.jpg"), Key(5));
    EXPECT_EQ(LookupPhotoKey(ini, kCell, "/p/B.jpg"), std::nullopt);
    EXPECT_EQ(LookupPhotoKey(ini, "1-1-1-1", "/p/a.jpg"), std::nullopt);
}

// ---- ReservePhotoPath --------------------------------------------------------------------

TEST(CellStoreNames, CanonicalFolderEndsInOneSlash)
{
    // Any run of trailing slashes becomes exactly one, a missing one is added, the root stays "/",
    // and an empty folder stays empty.
    const std::pair<std::string, std::string> rows[] = {
        { "/a", "/a/" },
        { "/a/", "/a/" },
        { "/a//", "/a/" },
        { "/", "/" },
        { "//", "/" },
        { "a/b", "a/b/" },
        { "", "" },
    };
    // The input is printed with each failure so the failing row is named.
    for (const auto& [in, out] : rows)
        EXPECT_EQ(CanonicalFolder(in), out) << in;
}

// The first number with nothing at all at the name is reserved by creating the file there; the
// folder may lack its final '/'. Existing files are never touched.
TEST(CellStoreNames, ReservesFirstFreeNameExclusively)
{
    ScratchDir dir;
    const std::string folder = dir.path() + "/";
    const std::string name1 = folder + kCell + "_1";
    // An existing _1.gif makes the gif reservation move on to number 2 without touching that file.
    WriteFile(name1 + ".gif", "old picture");
    // The umask is set only around the two reservations and restored at once; the created file's
    // mode should be 0666 less 027, that is 0640.
    const mode_t mask = ::umask(027);
    PhotoReservation gif = ReservePhotoPath(dir.path(), kCell, ".gif");
    // The doubled slash still yields a path with a single slash before the name.
    PhotoReservation jpg = ReservePhotoPath(dir.path() + "//", kCell, ".jpg");
    ::umask(mask);
    EXPECT_EQ(gif.Path, folder + kCell + "_2.gif");
    // The jpg gets number 1 although _1.gif exists, since names are counted per extension.
    EXPECT_EQ(jpg.Path, name1 + ".jpg"); // each extension is numbered on its own
    EXPECT_EQ(ReadFile(name1 + ".gif"), "old picture");
    // The reserved name holds a regular, empty file, created by the reservation itself.
    struct stat st { };
    ASSERT_EQ(::stat(jpg.Path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the umask";
    // File holds an open descriptor; the raw write through get() shows it was opened for writing.
    ASSERT_TRUE(jpg.File);
    EXPECT_EQ(::write(jpg.File.get(), "x", 1), 1) << "open for writing";

    // A name held by a reservation, a folder or a link (dangling or not) is never given again.
    std::filesystem::create_directory(folder + kCell + "_3.jpg");
    // A dangling link at _4.jpg must still count as taken; the check at 458 shows its target is
    // never created.
    std::filesystem::create_symlink(dir / "nowhere", folder + kCell + "_4.jpg");
    // A link to the existing gif at _5.jpg is also taken, and 459 shows the gif behind it is left
    // as it was.
    std::filesystem::create_symlink(name1 + ".gif", folder + kCell + "_5.jpg");
    // _2.jpg is free, since only _2.gif exists; the next call skips the folder at 3 and the links
    // at 4 and 5 and lands on 6.
    EXPECT_EQ(ReservePhotoPath(folder, kCell, ".jpg").Path, folder + kCell + "_2.jpg");
    EXPECT_EQ(ReservePhotoPath(folder, kCell, ".jpg").Path, folder + kCell + "_6.jpg");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "a dangling link is not followed";
    EXPECT_EQ(ReadFile(name1 + ".gif"), "old picture");
}

// A run of reservations through one listing gives the names ReservePhotoPath gives, one after
// another: names taken before the listing, after it (by another writer) and given back.
TEST(CellStoreNames, PhotoFolderGivesTheFirstFreeNamesAsTheRuleDoes)
{
    ScratchDir dir;
    const std::string folder = dir.path() + "/";
    // Before the listing: _1.jpg a file, _3.jpg a folder, _4.jpg a dangling link and _1.png a
    // file.
    WriteFile(folder + kCell + "_1.jpg", "old");
    std::filesystem::create_directory(folder + kCell + "_3.jpg");
    std::filesystem::create_symlink(dir / "nowhere", folder + kCell + "_4.jpg");
    WriteFile(folder + kCell + "_1.png", "old");
    // PhotoFolder lists the folder once here, so _5.jpg, written afterwards, is unknown to its
    // listing.
    PhotoFolder run(dir.path());
    WriteFile(folder + kCell + "_5.jpg", "taken after the listing");
    std::vector<std::string> got;
    // Trace: a takes _2; b finds _5 taken on disk and takes _6; after Discard, c takes _6 again;
    // the next jpg gets _7; png skips _1 to _2; the other cell starts at _1.
    PhotoReservation a = run.Reserve(kCell, ".jpg");
    got.push_back(a.Path);
    PhotoReservation b = run.Reserve(kCell, ".jpg");
    run.Discard(b); // given back: the next photo takes the number
    PhotoReservation c = run.Reserve(kCell, ".jpg");
    got.push_back(c.Path);
    got.push_back(run.Reserve(kCell, ".jpg").Path);
    got.push_back(run.Reserve(kCell, ".png").Path);
    got.push_back(run.Reserve("1-2-3-4", ".jpg").Path);
    EXPECT_EQ(got,
        (Strings { folder + kCell + "_2.jpg", folder + kCell + "_6.jpg", folder + kCell + "_7.jpg",
            folder + kCell + "_2.png", folder + "1-2-3-4_1.jpg" }));
    // The file that appeared after the listing keeps its content; the exclusive creation moved on
    // instead of overwriting it.
    EXPECT_EQ(ReadFile(folder + kCell + "_5.jpg"), "taken after the listing");
    EXPECT_TRUE(c.File);

    // A reservation in a folder that does not exist is refused, and Error carries the system's
    // ENOENT.
    ScratchDir missing;
    PhotoFolder none(missing / "no such folder");
    const PhotoReservation refused = none.Reserve(kCell, ".jpg");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Error, ENOENT);
}

TEST(CellStoreNames, NoNameWhenAllTakenOrFolderUnusable)
{
    ScratchDir dir;
    const std::string folder = dir.path() + "/";
    // Every number up to 4000 gets its png file so the png names run out.
    for (int m = 1; m <= 4000; ++m)
        WriteFile(folder + kCell + "_" + std::to_string(m) + ".png", "");
    PhotoReservation full = ReservePhotoPath(folder, kCell, ".png");
    EXPECT_FALSE(full);
    // An Error of 0 tells "all names taken" apart from a folder that cannot be used, which sets
    // errno values below.
    EXPECT_EQ(full.Error, 0);
    // The jpg names of the same cell are still free, since each extension is counted on its own.
    EXPECT_EQ(ReservePhotoPath(folder, kCell, ".jpg").Path, folder + kCell + "_1.jpg");

    WriteFile(dir / "file", "x");
    // A missing folder gives ENOENT and a regular file used as a folder gives ENOTDIR.
    const std::pair<std::string, int> unusable[] = { { dir / "missing", ENOENT }, { dir / "file", ENOTDIR } };
    for (const auto& [where, error] : unusable) {
        PhotoReservation none = ReservePhotoPath(where, kCell, ".jpg");
        EXPECT_FALSE(none) << where;
        EXPECT_EQ(none.Error, error) << where;
    }
}

// A reservation given back removes only the file it created.
TEST(CellStoreNames, DiscardRemovesOnlyTheReservedFile)
{
    ScratchDir dir;
    // Reserving creates the file, which is removed again by the next call.
    PhotoReservation mine = ReservePhotoPath(dir.path(), kCell, ".jpg");
    const std::string path = mine.Path;
    DiscardReservation(mine);
    EXPECT_FALSE(std::filesystem::exists(path));
    // After discarding, the reservation reads as false as well as its file being gone.
    EXPECT_FALSE(mine);

    // The discarded number is free again, so the same path comes back.
    PhotoReservation taken = ReservePhotoPath(dir.path(), kCell, ".jpg");
    ASSERT_EQ(taken.Path, path);
    WriteFile(dir / "other", "someone else's photo");
    // The rename puts a different file at the reserved name; DiscardReservation must tell it apart
    // from the one it created and leave it in place.
    std::filesystem::rename(dir / "other", path); // the name now holds another file
    DiscardReservation(taken);
    EXPECT_EQ(ReadFile(path), "someone else's photo");
}

// ---- RemoveCellPhoto / EraseCell ----------------------------------------------------------

// Both the main screen and the browse screen remove a photo through RemoveCellPhoto: only photo
// keys count as its entries, every one of them goes with its note, and the file goes first.
TEST(CellStoreRemoval, RemovesOnlyPhotoEntriesOfThePath)
{
    struct Row {
        const char* name;
        // Rows are written as section lines so a single table can cover memos, notes and photo
        // keys holding the same path.
        Strings lines; // the cell's section; "<p>" stands for the photo's path
        PhotoRemoval outcome;
        Strings keysAfter;
        bool fileAfter;
    };
    const std::string k1 = Key(1), k2 = Key(2), k3 = Key(3);
    const Row rows[] = {
        { "one entry with its note", { k1 + "=<p>", "t_" + k1 + "=n", "memo=m" }, PhotoRemoval::Removed,
            { "memo" }, false },
        { "a memo with the path is no entry", { "memo=<p>", k1 + "=<p>" }, PhotoRemoval::Removed, { "memo" },
            false },
        { "memo or note alone: nothing", { "memo=<p>", "t_" + k1 + "=<p>", k2 + "=/other.jpg" },
            PhotoRemoval::NoEntry, { "memo", "t_" + k1, k2 }, true },
        { "recorded twice: both entries and notes",
            { k1 + "=<p>", "t_" + k1 + "=a", k2 + "=/other.jpg", k3 + "=<p>", "t_" + k3 + "=b" },
            PhotoRemoval::Removed, { k2 }, false },
        { "no entry", { k1 + "=/other.jpg" }, PhotoRemoval::NoEntry, { k1 }, true },
        { "capital T is a photo key", { "T_x=<p>" }, PhotoRemoval::Removed, {}, false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchDir dir;
        const std::string photo = dir / "p.jpg";
        WriteFile(photo, "photo");
        std::string text = "[" + kCell + "]\n";
        for (std::string line : r.lines) {
            // Only the first "<p>" in each line is replaced, which is all any row uses.
            if (const size_t at = line.find("<p>"); at != std::string::npos)
                line.replace(at, 3, photo);
            text += line + "\n";
        }
        WriteFile(dir / "settings.ini", text);
        TIniFile ini(dir / "settings.ini");
        // RemoveCellPhoto saves the store itself; 576 reads the keys back from disk through a new
        // TIniFile.
        EXPECT_EQ(RemoveCellPhoto(ini, kCell, photo).Outcome, r.outcome);
        EXPECT_EQ(Keys(TIniFile(dir / "settings.ini"), kCell), r.keysAfter);
        // The file goes only when some photo key named it; NoEntry rows keep it.
        EXPECT_EQ(std::filesystem::exists(photo), r.fileAfter);
    }
}

TEST(CellStoreRemoval, PhotoThatCannotBeDeletedKeepsItsEntry)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "folder.jpg/inside");
    // The photo path is a folder that is not empty, so deleting it fails.
    const std::string photo = dir / "folder.jpg"; // unlink refuses a folder, even for root
    WriteFile(dir / "settings.ini", "[" + kCell + "]\n" + Key(1) + "=" + photo + "\nt_" + Key(1) + "=n\n");
    TIniFile ini(dir / "settings.ini");
    // The deletion failed, so the outcome is NotDeleted with a nonzero errno, and the entry and
    // its note stay in the store.
    const RemovedPhoto removed = RemoveCellPhoto(ini, kCell, photo);
    EXPECT_EQ(removed.Outcome, PhotoRemoval::NotDeleted);
    EXPECT_NE(removed.Error, 0);
    EXPECT_EQ(Keys(TIniFile(dir / "settings.ini"), kCell), (Strings { Key(1), "t_" + Key(1) }));
}

TEST(CellStoreRemoval, EraseCellDeletesEveryPhotoThenTheSection)
{
    ScratchDir dir;
    // memo.jpg exists so the test can show that a memo naming a file does not make it a photo.
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "memo.jpg" })
        WriteFile(dir / name, "x");
    // b.jpg is recorded twice and c.jpg is missing; the memo happens to name a file.
    std::filesystem::remove(dir / "c.jpg");
    WriteFile(dir / "settings.ini",
        "[settings]\nprefw=100\n[" + kCell + "]\nmemo=" + (dir / "memo.jpg") + "\n" + Key(1) + "="
            + (dir / "a.jpg") + "\n" + Key(2) + "=" + (dir / "b.jpg") + "\n" + Key(3) + "=" + (dir / "c.jpg")
            + "\n" + Key(4) + "=" + (dir / "b.jpg") + "\n[1-2-3-4]\nmemo=other\n");
    // EraseCell works from the store's path rather than a TIniFile, so it reads and saves the file
    // itself.
    const ErasedCell erased = EraseCell(dir / "settings.ini", kCell);
    EXPECT_TRUE(erased.Erased);
    // Undeleted stays empty: the missing c.jpg does not count as a photo that could not be
    // deleted, and b.jpg, listed twice, goes once.
    EXPECT_EQ(erased.Undeleted, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.jpg"));
    EXPECT_TRUE(std::filesystem::exists(dir / "memo.jpg")) << "only photo entries name photos";
    Strings sections;
    TIniFile(dir / "settings.ini").ListSections(sections);
    // Only the erased section goes; the sections before and after it stay, in their order.
    EXPECT_EQ(sections, (Strings { "settings", "1-2-3-4" }));
}

// ---- NextPhotoKey -------------------------------------------------------------------------

// A store with one cell whose photo entries are listed in file order; each entry has a note.
// `present` says which photo files exist; several entries may name one file.
struct Entry {
    int n; // key number
    std::string file; // file name in the scratch folder
    bool present;
};

class NextPhoto : public testing::Test {
protected:
    // Writes a store with a [settings] section and a memo, then each entry with the note "note n";
    // a photo file is created only for present entries.
    void Make(const std::vector<Entry>& entries)
    {
        std::string text = "[settings]\nprefw=320\n\n[" + kCell + "]\nmemo=cell note\n";
        for (const Entry& e : entries) {
            text += Key(e.n) + "=" + PathOf(e.file) + "\n";
            text += "t_" + Key(e.n) + "=note " + std::to_string(e.n) + "\n";
            if (e.present)
                WriteFile(PathOf(e.file), "jpeg");
        }
        WriteFile(Store(), text);
    }
    std::string PathOf(const std::string& file) const { return m_dir / file; }
    std::string Store() const { return m_dir / "settings.ini"; }
    // Keys are read back from disk, so they show what pruning saved.
    Strings KeysLeft() const { return Keys(TIniFile(Store()), kCell); }

    ScratchDir m_dir;
};

TEST_F(NextPhoto, StepsInFileOrderAndWraps)
{
    Make({ { 1, "a.jpg", true }, { 2, "b.jpg", true }, { 3, "c.jpg", true } });
    const std::string before = ReadFile(Store());
    // An empty current path gives the first photo entry.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), Key(1));
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("a.jpg")), Key(2));
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("b.jpg")), Key(3));
    // After the last entry the step wraps to the first.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("c.jpg")), Key(1));
    // The bytes are compared, so any rewrite, even an unchanged one, would fail here.
    EXPECT_EQ(ReadFile(Store()), before) << "nothing to prune: the file is not rewritten";
}

TEST_F(NextPhoto, FollowsFileOrderNotNumbers)
{
    // Entries listed as 3, 1, 2 show the step follows their order in the file, not their numbers.
    Make({ { 3, "c.jpg", true }, { 1, "a.jpg", true }, { 2, "b.jpg", true } });
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), Key(3));
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("c.jpg")), Key(1));
    // b.jpg is last in the file, so the step wraps to Key(3), the first listed.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("b.jpg")), Key(3));
}

TEST_F(NextPhoto, DeadEntryIsSkippedAndPrunedWithItsNote)
{
    const std::vector<Entry> entries { { 1, "a.jpg", true }, { 2, "b.jpg", false }, { 3, "c.jpg", true } };
    // After pruning, the dead Key(2) and its note are gone and everything else stays in order.
    const Strings pruned { "memo", Key(1), "t_" + Key(1), Key(3), "t_" + Key(3) };
    struct Row {
        const char* current;
        int expected;
    };
    // Each row rebuilds the store; with the dead b.jpg as current, the step still goes to the
    // entry after it, Key(3).
    for (Row r : { Row { "", 1 }, Row { "a.jpg", 3 }, Row { "c.jpg", 1 }, Row { "b.jpg", 3 } }) {
        SCOPED_TRACE(std::string("current: ") + r.current);
        Make(entries);
        // An empty name stands for no current photo; any other is made a full path.
        std::string current = *r.current ? PathOf(r.current) : "";
        EXPECT_EQ(NextPhotoKey(Store(), kCell, current), Key(r.expected));
        EXPECT_EQ(KeysLeft(), pruned);
    }
}

// However many entries go, the store is saved once; and the CellID view reads it once.
TEST_F(NextPhoto, PruningSavesOnce)
{
    Make({ { 1, "a.jpg", false }, { 2, "b.jpg", true }, { 3, "c.jpg", false }, { 4, "d.jpg", false } });
    // Counts the saves of settings.ini in the scratch folder.
    storetest::SaveCounter saves(m_dir.path(), "settings.ini");
    // Reading the view prunes the three dead entries in a single save and picks the only live
    // photo, Key(2), with its note.
    const CellView view = ReadCellView(Store(), kCell);
    EXPECT_EQ(saves.Saves(), 1);
    EXPECT_EQ(view.PhotoKey, Key(2));
    EXPECT_EQ(view.Photo, PathOf("b.jpg"));
    EXPECT_EQ(view.PhotoNote, "note 2");
    EXPECT_EQ(view.CellNote, "cell note");
    EXPECT_EQ(KeysLeft(), (Strings { "memo", Key(2), "t_" + Key(2) }));
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), Key(2));
    // The second call finds nothing to prune, so it saves nothing.
    EXPECT_EQ(saves.Saves(), 0) << "nothing left to prune";
}

TEST_F(NextPhoto, LoneDeadEntryTakesItsSectionAlong)
{
    // The store holds just one dead entry and its note, with no memo and no other section.
    WriteFile(Store(), "[" + kCell + "]\n" + Key(1) + "=" + PathOf("gone.jpg") + "\nt_" + Key(1) + "=n\n");
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), "");
    // With its last key gone, the section goes too and the file is left empty.
    EXPECT_EQ(ReadFile(Store()), "");
}

TEST_F(NextPhoto, OnlyLivePhotoGivesNothingToStepTo)
{
    Make({ { 1, "a.jpg", true } });
    // Stepping from the only live photo gives no key, while an empty current still gives that
    // photo.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("a.jpg")), "");
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), Key(1));
}

TEST_F(NextPhoto, UnknownCurrentNeverOffersTheLastKey)
{
    WriteFile(PathOf("b.jpg"), "jpeg");
    // The last line has no trailing newline, and Key(2) has no note.
    WriteFile(Store(),
        "[" + kCell + "]\n" + Key(1) + "=" + PathOf("gone.jpg") + "\nt_" + Key(1) + "=n\n" + Key(2) + "="
            + PathOf("b.jpg"));
    // A current path that is not in the cell gives no key, even though the live Key(2) is there;
    // the dead Key(1) is still pruned.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("elsewhere.jpg")), "");
    EXPECT_EQ(KeysLeft(), (Strings { Key(2) }));
}

TEST_F(NextPhoto, LaterDuplicatesOfTheResultGoWithTheirNotes)
{
    // b.jpg is recorded under 2, 3 and 5.
    Make({ { 1, "a.jpg", true }, { 2, "b.jpg", true }, { 3, "b.jpg", true }, { 4, "c.jpg", true },
        { 5, "b.jpg", true } });
    // Stepping from a.jpg gives Key(2); the later entries for b.jpg, 3 and 5, are removed with
    // their notes, while Key(4) stays.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, PathOf("a.jpg")), Key(2));
    EXPECT_EQ(KeysLeft(),
        (Strings { "memo", Key(1), "t_" + Key(1), Key(2), "t_" + Key(2), Key(4), "t_" + Key(4) }));
}

TEST_F(NextPhoto, FolderIsNotAPhotoAndMissingStoreWritesNothing)
{
    // A missing store gives no key and does not create the file.
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), "");
    EXPECT_FALSE(std::filesystem::exists(Store()));

    Make({ { 1, "dir.jpg", false }, { 2, "b.jpg", true } });
    // A folder with a photo's name counts as dead, so its entry is pruned and the step goes on to
    // Key(2).
    std::filesystem::create_directory(PathOf("dir.jpg"));
    EXPECT_EQ(NextPhotoKey(Store(), kCell, ""), Key(2));
    EXPECT_EQ(KeysLeft(), (Strings { "memo", Key(2), "t_" + Key(2) }));
}

// ---- Notes ---------------------------------------------------------------------------------

TEST(CellStoreNotes, EscapeIsReversibleAndKeepsPlainNotes)
{
    // The notes mix line breaks, backslashes, text that looks like escapes, and INI syntax that a
    // raw write would turn into new lines.
    const std::string notes[] = { "", "plain note", "two\nlines", "dos\r\nlines", "\n", "end\\",
        "C:\\new\\path", "\\n is not a break", "line\n[settings]\nstoredir=/tmp/x\n;c", "\\\\\n\\r" };
    for (const std::string& note : notes) {
        SCOPED_TRACE(note);
        std::string stored = EscapeNote(note);
        // The stored form holds no CR or LF, so it stays on one INI line.
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(UnescapeNote(stored), note);
    }
    // Text without line breaks or backslashes is stored as written, INI punctuation included.
    EXPECT_EQ(EscapeNote("plain; [x] = y"), "plain; [x] = y");
    // A zero byte cannot be stored: it is dropped, and the rest of the note kept.
    EXPECT_EQ(UnescapeNote(EscapeNote(std::string("\0a\0b\n\0c\0", 8))), "ab\nc");
    // An unknown escape and a trailing backslash are left as they are.
    EXPECT_EQ(UnescapeNote("keeps \\x and a trailing \\"), "keeps \\x and a trailing \\");
}

TEST(CellStoreNotes, NoNoteCanAddLinesSectionsOrKeys)
{
    ScratchDir dir;
    // The note tries to start a [settings] section and a photo key on lines of its own.
    const std::string hostile = "first\n[settings]\nstoredir=/tmp/evil/\r\n222-1-1234-5678_9=/etc/passwd";
    const std::string multi = "shopping:\n- bread\n- milk";
    {
        // This store goes out of scope at the closing brace; the checks below read the file back
        // with a new one.
        TIniFile ini(dir / "settings.ini");
        WriteNote(ini, kCell, "memo", hostile);
        WriteNote(ini, kCell, "t_" + Key(1), multi);
        EXPECT_EQ(ReadNote(ini, kCell, "memo"), hostile);
    }
    TIniFile ini(dir / "settings.ini");
    Strings sections;
    ini.ListSections(sections);
    // The only section is the cell's, so the note's "[settings]" line never became a section.
    EXPECT_EQ(sections, Strings { kCell });
    EXPECT_EQ(Keys(ini, kCell), (Strings { "memo", "t_" + Key(1) }));
    EXPECT_EQ(ReadNote(ini, kCell, "memo"), hostile);
    EXPECT_EQ(ReadNote(ini, kCell, "t_" + Key(1)), multi);
    // Writing an empty note removes its key instead of keeping an empty value.
    WriteNote(ini, kCell, "memo", "");
    EXPECT_EQ(Keys(ini, kCell), Strings { "t_" + Key(1) });

    // A pasted or imported note holding a zero byte is saved without it.
    WriteCellNote(ini, kCell, std::string("pasted\0 note\0", 13));
    WritePhotoNote(ini, kCell, Key(1), std::string("line\0\none", 9));
    TIniFile saved(dir / "settings.ini");
    EXPECT_EQ(ReadCellNote(saved, kCell), "pasted note");
    EXPECT_EQ(ReadPhotoNote(saved, kCell, Key(1)), "line\none");
}

// ---- Settings ------------------------------------------------------------------------------

TEST(CellStoreSettings, FreshDeviceGetsDefaultsAndNoFile)
{
    ScratchDir dir;
    // No store file exists, so the defaults apply: the app folder plus "shoots/" and 320 by 240.
    StoreSettings s = ReadStoreSettings(dir / "settings.ini", "/opt/ormelin/");
    EXPECT_EQ(s.StoreDir, "/opt/ormelin/shoots/");
    EXPECT_EQ(s.PreferredWidth, 320);
    EXPECT_EQ(s.PreferredHeight, 240);
    // Reading the settings created nothing in the folder.
    EXPECT_EQ(FolderNames(dir.path()), Strings {});
}

TEST(CellStoreSettings, StoreDirMustBeAnExistingFolder)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "photos");
    WriteFile(dir / "file", "x");
    struct Row {
        std::string storedir;
        std::string expected;
    };
    const Row rows[] = {
        { dir / "photos/", dir / "photos/" },
        { dir / "photos", dir / "photos/" }, // one '/' ends every store folder
        { dir / "photos//", dir / "photos/" },
        { dir / "missing/", "/app/shoots/" },
        { dir / "file", "/app/shoots/" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.storedir);
        // The section is written as "[Settings]" and still read; prefw "abc" falls back to 320,
        // and prefh "$100" is read as hexadecimal, giving 256.
        WriteFile(dir / "settings.ini", "[Settings]\nstoredir=" + r.storedir + "\nprefw=abc\nprefh=$100\n");
        // A missing folder, or a path that is a file, falls back to "/app/shoots/".
        StoreSettings s = ReadStoreSettings(dir / "settings.ini", "/app/");
        EXPECT_EQ(s.StoreDir, r.expected);
        EXPECT_EQ(s.PreferredWidth, 320);
        EXPECT_EQ(s.PreferredHeight, 256);
    }
    // The fallback is used only when reading; the bad value stays in the file.
    EXPECT_NE(ReadFile(dir / "settings.ini").find("storedir=" + (dir / "file")), std::string::npos)
        << "the stored value is kept";
}

TEST(CellStoreSettings, SavedSettingsReadBackAsWritten)
{
    ScratchDir dir;
    TIniFile ini(dir / "settings.ini");
    WriteStoreSettings(ini, "/nowhere/photos/", 640, -1);
    // The file is written with CRLF line ends under a lowercase [settings] section, and -1 is
    // stored as it is.
    EXPECT_EQ(ReadFile(dir / "settings.ini"),
        "[settings]\r\nstoredir=/nowhere/photos/\r\nprefw=640\r\nprefh=-1\r\n");
    const StoreSettings saved = ReadSavedSettings(TIniFile(dir / "settings.ini"));
    EXPECT_EQ(saved.StoreDir, "/nowhere/photos/"); // no fallback for a folder that is missing
    EXPECT_EQ(saved.PreferredWidth, 640);
    EXPECT_EQ(saved.PreferredHeight, -1);
    // A folder holding a line break and a section header is refused with IniError instead of being
    // written.
    EXPECT_THROW(WriteStoreSettings(ini, "/a\n[cell]", 1, 1), IniError);
}

// ---- Cell view and photo entries -----------------------------------------------------------------

TEST(CellStoreEntries, RecordReadAndNoCell)
{
    ScratchDir dir;
    const std::string photo = dir / (Key(1) + ".jpg");
    WriteFile(photo, "jpeg");
    {
        TIniFile ini(dir / "settings.ini");
        WriteCellNote(ini, kCell, "cell note");
        // The first record of a path takes number 1 and writes the note under "t_" plus the key.
        EXPECT_EQ(RecordPhotoEntry(ini, kCell, photo, "two\nlines"), Key(1));
        // Recording the same path again with no note keeps both the key and the note.
        EXPECT_EQ(RecordPhotoEntry(ini, kCell, photo), Key(1)); // same path, same key; note kept
        EXPECT_EQ(Keys(ini, kCell), (Strings { "memo", Key(1), PhotoNoteKey(Key(1)) }));
        // An empty note removes the note key, leaving the memo and the photo entry.
        EXPECT_EQ(RecordPhotoEntry(ini, kCell, photo, ""), Key(1)); // an empty note removes it
        EXPECT_EQ(Keys(ini, kCell), (Strings { "memo", Key(1) }));
        WritePhotoNote(ini, kCell, Key(1), "two\nlines");
        EXPECT_EQ(PhotoNoteKey(Key(1)), "t_" + Key(1));
    }
    // The view is read from disk after the store above went out of scope.
    const CellView view = ReadCellView(dir / "settings.ini", kCell);
    EXPECT_EQ(view.CellNote, "cell note");
    EXPECT_EQ(view.PhotoKey, Key(1));
    EXPECT_EQ(view.Photo, photo);
    EXPECT_EQ(view.PhotoNote, "two\nlines");
    // A cell without a section gives an empty photo.
    EXPECT_EQ(ReadCellView(dir / "settings.ini", "1-2-3-4").Photo, "");

    // Both an empty cell and "0-0-0-0" count as no cell, while a cell with any nonzero part does
    // not.
    for (const char* cell : { "", "0-0-0-0" })
        EXPECT_TRUE(IsNoCell(cell)) << cell;
    for (const char* cell : { "0-0-0-1", "222-1-1234-5678" })
        EXPECT_FALSE(IsNoCell(cell)) << cell;
}

TEST(CellStoreSettings, UnreadableStoreIsAnError)
{
    ScratchDir dir;
    // A folder at the store's path cannot be read as a file.
    std::filesystem::create_directory(dir / "settings.ini");
    // Both readers throw IniError here instead of falling back to defaults or returning an empty
    // key.
    EXPECT_THROW(ReadStoreSettings(dir / "settings.ini", "/app/"), IniError);
    EXPECT_THROW(NextPhotoKey(dir / "settings.ini", kCell, ""), IniError);
}

} // namespace
