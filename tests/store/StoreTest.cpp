// SPDX-License-Identifier: GPL-3.0-or-later
// The store's door: where the data folder is, which sections are cells, the order in which notes
// and photos are recorded, and a store that cannot be read or saved told as a result.
#include "store/Store.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

using storetest::ReadFile;
using storetest::ScratchDir;
using storetest::WriteFile;
using Strings = std::vector<std::string>;

namespace {

const std::string kCell = "222-1-1234-5678";

// Sets an environment variable for one scope, putting the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(StoreFolder, OneRuleForTheDataFolder)
{
    ScratchDir dir;
    const std::string exe = dir / "bin/";
    ASSERT_EQ(::mkdir(exe.c_str(), 0755), 0);
    ScopedEnv home("HOME", dir.path().c_str());
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
        EXPECT_EQ(UserDataFolder(), dir / "xdg/ormelin/");
        EXPECT_EQ(DataFolderOf(exe), dir / "xdg/ormelin/"); // no store beside the executable
        WriteFile(exe + "settings.ini", "[settings]\r\n");
        EXPECT_EQ(DataFolderOf(exe), exe); // a portable copy keeps its store
    }
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(UserDataFolder(), dir / ".local/share/ormelin/");

    // Made the user's alone, its parents as usual; made twice is no error.
    const std::string made = dir / "a/b/ormelin/";
    ASSERT_TRUE(MakeUserDataFolder(made));
    EXPECT_TRUE(MakeUserDataFolder(made));
    struct stat st { };
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StoreCells, WhichSectionsAreCells)
{
    const Strings sections { "settings", "1-2-3-4", "", "Settings", "5-6-7-8", "1-2-3-4", "SETTINGS", "a-B",
        "A-b" };
    EXPECT_EQ(CellSections(sections), (Strings { "1-2-3-4", "5-6-7-8", "a-B" }));
    EXPECT_EQ(CellSections(sections, SectionRule::AsWritten),
        (Strings { "1-2-3-4", "", "Settings", "5-6-7-8", "1-2-3-4", "SETTINGS", "a-B", "A-b" }));
}

TEST(StoreCells, ListsNotesAndPhotosAsLookupsReadThem)
{
    ScratchDir dir;
    WriteFile(dir / "settings.ini",
        "[settings]\r\nprefw=1\r\n[" + kCell + "]\r\nmemo=kiosk\r\n" + kCell + "_1=/p/a.jpg\r\nt_" + kCell
            + "_1=first\r\n" + kCell + "_1=/p/never.jpg\r\n" + kCell + "_2=/p/b.jpg\r\n[1-2-3-4]\r\nx=\r\n");
    const Valued<std::vector<CellRecord>> cells = Store(dir.path()).Cells(WithPhotos::Yes);
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells.Value.size(), 2u);
    EXPECT_EQ(cells.Value[0].Note, "kiosk");
    ASSERT_EQ(cells.Value[0].Photos.size(), 2u);
    EXPECT_EQ(cells.Value[0].Photos[0].Path, "/p/a.jpg");
    EXPECT_EQ(cells.Value[0].Photos[0].Note, "first");
    EXPECT_EQ(cells.Value[0].Photos[1].Path, "/p/b.jpg");
    EXPECT_EQ(cells.Value[1].Cell, "1-2-3-4");
    EXPECT_TRUE(Store(dir.path()).Cells().Value[0].Photos.empty()); // photos only when asked
}

// A store that cannot be read (here a folder where the file should be) is told as a result, with
// the store's own words, by every call; nothing is thrown.
TEST(StoreFailures, UnreadableStoreIsAResult)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "settings.ini").c_str(), 0755), 0);
    Store store(dir.path());
    const std::vector<Result> results { store.ViewCell(kCell).Status, store.NextPhoto(kCell, "").Status,
        store.ReadNotes(kCell, "/p/a.jpg").Status, store.Cells().Status, store.CountPhotos(kCell).Status,
        store.WriteCellNote(kCell, "note"), store.RemovePhoto(kCell, "/p/a.jpg").Status,
        store.EraseCell(kCell).Status, store.Settings().Status, store.WriteSettings("/p/", 1, 2).Status,
        store.WriteNotes({ kCell, "/p/a.jpg", "c", "p" }, {}).Status };
    for (const Result& r : results) {
        EXPECT_EQ(r.Error, EIO);
        EXPECT_NE(r.Reason.find(store.Path()), std::string::npos) << r.Reason;
    }
}

// Notes go in as the screens record them: the photo note under the photo's entry, the question
// with the stored cell note, the tag, then the cell note chosen when it differs.
TEST(StoreNotes, WriteNotesInTheirOrder)
{
    ScratchDir dir;
    const std::string photo = dir / "a.jpg";
    WriteFile(photo, "no JPEG"); // not taggable: the notes still go in
    WriteFile(dir / "settings.ini", "[" + kCell + "]\r\nmemo=old\r\n" + kCell + "_1=" + photo + "\r\n");
    Store store(dir.path());

    std::vector<std::string> asked;
    const auto choose = [&](const std::string& stored) {
        asked.push_back(stored);
        return std::string("new");
    };
    NotesRecord written = store.WriteNotes({ kCell, dir / "other.jpg", "typed", "p" }, choose);
    EXPECT_TRUE(written.Status);
    EXPECT_FALSE(written.Recorded); // no entry: nothing written, nothing asked
    EXPECT_TRUE(asked.empty());

    written = store.WriteNotes({ kCell, photo, "ignored", "photo note" }, choose);
    ASSERT_TRUE(written.Status);
    EXPECT_TRUE(written.Recorded);
    EXPECT_EQ(asked, Strings { "old" });
    EXPECT_EQ(written.Tag.Outcome, TagOutcome::NotTaggable);
    EXPECT_TRUE(written.CellNoteWritten);
    StoredNotes stored = store.ReadNotes(kCell, photo).Value;
    EXPECT_EQ(stored.CellNote, "new");
    EXPECT_EQ(stored.PhotoNote, "photo note");
    EXPECT_TRUE(stored.PhotoRecorded);

    // Without a chooser the stored cell note stays; one chosen alike is not written again.
    written = store.WriteNotes({ kCell, photo, "typed", "second" }, {});
    EXPECT_FALSE(written.CellNoteWritten);
    written = store.WriteNotes({ kCell, photo, "", "third" }, [](const std::string& s) { return s; });
    EXPECT_FALSE(written.CellNoteWritten);
    stored = store.ReadNotes(kCell, photo).Value;
    EXPECT_EQ(stored.CellNote, "new");
    EXPECT_EQ(stored.PhotoNote, "third");
}

TEST(StoreNotes, RecordPhotoTagsThenRecords)
{
    ScratchDir dir;
    const std::string photo = dir / "a.jpg";
    WriteFile(photo, "no JPEG");
    Store store(dir.path());
    NotesRecord recorded = store.RecordPhoto({ kCell, photo, "typed", {} }, {});
    ASSERT_TRUE(recorded.Status);
    EXPECT_TRUE(recorded.Recorded);
    EXPECT_FALSE(recorded.CellNoteWritten);
    EXPECT_EQ(recorded.Tag.Outcome, TagOutcome::NotTaggable);
    EXPECT_EQ(store.ViewCell(kCell).Value.Photo, photo);

    // A copy already written with its tag is not tagged again: its outcome is told as given.
    const std::string second = dir / "b.jpg";
    WriteFile(second, "no JPEG");
    TagWriteResult tagged;
    tagged.Outcome = TagOutcome::Written;
    recorded = store.RecordPhoto(
        { kCell, second, "typed", {} }, [](const std::string&) { return std::string("kept"); }, &tagged);
    ASSERT_TRUE(recorded.Status);
    EXPECT_EQ(recorded.Tag.Outcome, TagOutcome::Written);
    EXPECT_TRUE(recorded.CellNoteWritten);
    EXPECT_EQ(ReadFile(second), "no JPEG");
    EXPECT_EQ(store.ReadNotes(kCell, second).Value.CellNote, "kept");
    EXPECT_EQ(store.NextPhoto(kCell, photo).Value.Photo, second);
}

} // namespace
