// SPDX-License-Identifier: GPL-3.0-or-later
// The import of tagged photos without any screen: which files a folder offers, what is copied
// and recorded, what is refused, and a store that cannot be read.
#include "import/PhotoImport.h"

#include "exif/PhotoTag.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/JpegFixture.h"
#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using storetest::FolderNames;
using storetest::ReadFile;
using storetest::ScratchDir;

void MakeJpeg(const std::string& path)
{
    fixture::WriteFile(path, fixture::Assemble({ fixture::Jfif() }, fixture::EncodeImage(32, 24)));
}

// A JPEG whose EXIF ImageDescription holds exactly `description`.
void MakeJpegWithDescription(const std::string& path, const std::string& description)
{
    fixture::WriteFile(path,
        fixture::Assemble({ fixture::ExifSegment(fixture::CameraExif(false, description, false)) },
            fixture::EncodeImage(32, 24)));
}

// A JPEG tagged by the program's own writer.
void MakeTaggedJpeg(const std::string& path, const std::string& cell, const std::string& cellNote,
    const std::string& photoNote)
{
    MakeJpeg(path);
    ASSERT_TRUE(WriteTagBlock(cellNote, photoNote, cell, path, path));
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(ListJpegFiles, RegularJpegFilesDirectlyInTheFolder)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in + "sub");
    std::filesystem::create_directories(in + "folder.jpg");
    for (const char* name : { "one.jpg", "two.JPEG", "b.Jpeg", "c.tar.jpeg", ".jpg", "x.jpe", "y.jpg.txt",
             "jpg", "sub/four.jpg" })
        MakeJpeg(in + name);
    // Only regular files (and links to them): a FIFO would hang whoever opens it.
    ASSERT_EQ(::mkfifo((in + "fifo.jpg").c_str(), 0600), 0);
    std::filesystem::create_symlink(in + "one.jpg", in + "link.jpg");
    std::filesystem::create_symlink(in + "nowhere", in + "dangling.jpg");

    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const std::vector<std::string> names
        = ListJpegFiles(in, [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
    EXPECT_EQ(Sorted(names),
        (std::vector<std::string> { ".jpg", "b.Jpeg", "c.tar.jpeg", "link.jpg", "one.jpg", "two.JPEG" }));
    // Once per entry, counting up, with no total yet.
    ASSERT_EQ(calls.size(), 13u);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(i, std::size_t(0)));

    EXPECT_TRUE(ListJpegFiles(dir / "missing/").empty());
    EXPECT_TRUE(ListJpegFiles(in + "one.jpg").empty());
}

TEST(ImportFolder, RecordsTaggedPhotosAndRefusesTheRest)
{
    ScratchDir dir;
    const std::string ini = dir / "settings.ini";
    storetest::WriteFile(ini, "[1-1-1-1]\r\nmemo=seed\r\n[222-1-100-7]\r\nmemo=park\r\n");
    const std::string in = dir / "in/";
    storetest::MakeImportFolder(in, MakeTaggedJpeg, MakeJpegWithDescription, MakeJpeg);
    // A foreign photo that is set-uid and world-writable: its copy gets the store's own mode.
    ASSERT_EQ(::chmod((in + "one.jpg").c_str(), 04777), 0);

    std::vector<std::pair<std::size_t, std::size_t>> calls;
    const mode_t mask = ::umask(022);
    const std::string shoots = dir / "shoots/";
    const ImportSummary summary = ImportFolder(
        in, ini, shoots, [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
    ::umask(mask);
    EXPECT_EQ(summary.imported, 4);
    EXPECT_EQ(summary.refused, 2);
    EXPECT_EQ(summary.badCell, 2); // evil.jpg and forged.jpg
    EXPECT_EQ(summary.untagged, 2); // other.jpg and plain.jpg
    EXPECT_EQ(summary.alreadyStored, 0);
    EXPECT_EQ(summary.error, "");
    // Then once before each of the eight listed files.
    ASSERT_GE(calls.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(calls[calls.size() - 8 + i], std::make_pair(i, std::size_t(8)));

    TIniFile store(ini);
    std::vector<std::string> sections;
    store.ListSections(sections);
    EXPECT_EQ(Sorted(sections),
        (std::vector<std::string> {
            "1-1-1-1", "222-1-100-10", "222-1-100-7", "222-1-100-8", "222-1-100-9" }));
    EXPECT_EQ(store.ReadText("222-1-100-7", "222-1-100-7_1", ""), shoots + "222-1-100-7_1.jpg");
    EXPECT_EQ(ReadCellNote(store, "222-1-100-7"), "park");
    EXPECT_EQ(ReadPhotoNote(store, "222-1-100-7", "222-1-100-7_1"), "bench");
    std::vector<std::string> keys;
    store.ListKeys("222-1-100-8", keys);
    EXPECT_EQ(keys, std::vector<std::string> { "222-1-100-8_1" }); // empty notes are not written
    EXPECT_EQ(store.ReadText("222-1-100-8", "222-1-100-8_1", ""), shoots + "222-1-100-8_1.jpeg");
    store.ListKeys("222-1-100-9", keys);
    EXPECT_EQ(keys, std::vector<std::string> { "222-1-100-9_1" }); // fewer fields: notes empty
    EXPECT_EQ(ReadCellNote(store, "222-1-100-10"), "north\r\ngate");
    EXPECT_EQ(
        ReadPhotoNote(store, "222-1-100-10", "222-1-100-10_1"), "first line\r\nsecond [line]\r\nmemo=x");

    // Copies are byte for byte with the store's mode; nothing was written outside the store folder.
    EXPECT_EQ(ReadFile(shoots + "222-1-100-7_1.jpg"), ReadFile(in + "one.jpg"));
    struct stat st { };
    ASSERT_EQ(::stat((shoots + "222-1-100-7_1.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
    EXPECT_EQ(Sorted(FolderNames(shoots)),
        (std::vector<std::string> {
            "222-1-100-10_1.jpg", "222-1-100-7_1.jpg", "222-1-100-8_1.jpeg", "222-1-100-9_1.jpg" }));
    EXPECT_EQ(Sorted(FolderNames(dir.path())), (std::vector<std::string> { "in", "settings.ini", "shoots" }));
}

// The block holds "?" for what Windows-1252 lacks: the notes come from the XMP packet beside it,
// when that packet names the block's cell; otherwise from the block, as before.
TEST(ImportFolder, TakesTheNotesInEveryScriptFromTheXmpPacket)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    const std::string greek = "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 \xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5";
    const std::string arabic
        = "\xD9\x85\xD9\x82\xD9\x87\xD9\x89 \xE5\x92\x96\xE5\x95\xA1 \xF0\x9F\x98\x80 a|b";
    MakeTaggedJpeg(in + "scripts.jpg", "222-1-100-7", greek, arabic);
    // Retagged for another cell by a writer that kept the old packet: the block decides.
    MakeTaggedJpeg(in + "moved.jpg", "222-1-100-8", greek, arabic);
    const auto moved = InsertTagBlock(
        fixture::ReadFile(in + "moved.jpg"), MakeTagBlock("block note", "block photo", "222-1-100-9"));
    ASSERT_TRUE(moved);
    fixture::WriteFile(in + "moved.jpg", *moved);

    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", dir / "shoots/");
    EXPECT_EQ(summary.imported, 2);
    TIniFile store(dir / "settings.ini");
    EXPECT_EQ(ReadCellNote(store, "222-1-100-7"), greek);
    EXPECT_EQ(ReadPhotoNote(store, "222-1-100-7", "222-1-100-7_1"), arabic);
    EXPECT_EQ(ReadCellNote(store, "222-1-100-9"), "block note");
    EXPECT_EQ(ReadPhotoNote(store, "222-1-100-9", "222-1-100-9_1"), "block photo");
}

// A photo that carries its notes only in the block (no XMP packet of ours) brings the block's
// form of a note: "?" for what Windows-1252 lacks. A cell note stored in full is not replaced by
// that form of it; a note that says something else is.
TEST(ImportFolder, TheBlocksFormNeverReplacesAStoredNote)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    const std::string greek = "Caf\xC3\xA8 \xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 a|b";
    MakeJpegWithDescription(in + "kept.jpg", MakeTagBlock(greek, "photo", "222-1-100-7"));
    MakeJpegWithDescription(in + "other.jpg", MakeTagBlock("other ?????", "photo", "222-1-100-8"));
    {
        TIniFile store(dir / "settings.ini");
        WriteCellNote(store, "222-1-100-7", greek);
        WriteCellNote(store, "222-1-100-8", greek);
    }
    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", dir / "shoots/");
    EXPECT_EQ(summary.imported, 2);
    TIniFile store(dir / "settings.ini");
    EXPECT_EQ(ReadCellNote(store, "222-1-100-7"), greek);
    EXPECT_EQ(ReadCellNote(store, "222-1-100-8"), "other ?????");
}

// A hostile block with a zero byte in a note neither stops the import nor reaches the store.
TEST(ImportFolder, ZeroByteInABlockEndsItsText)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    MakeJpegWithDescription(
        in + "a.jpg", std::string("<ormelin>|222-1-100-7|park\0[x]|bench|</ormelin>", 47));
    MakeTaggedJpeg(in + "b.jpg", "222-1-100-8", "square", "fountain");

    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", dir / "shoots/");
    EXPECT_EQ(summary.imported, 2);
    EXPECT_EQ(summary.error, "");
    TIniFile store(dir / "settings.ini");
    EXPECT_EQ(ReadCellNote(store, "222-1-100-7"), "park");
    EXPECT_EQ(ReadPhotoNote(store, "222-1-100-8", "222-1-100-8_1"), "fountain");
}

// A photo whose bytes are recorded under its cell already is skipped: importing a folder again,
// or a folder holding the same photo twice, copies and records each photo once.
TEST(ImportFolder, PhotosAlreadyInTheStoreAreSkipped)
{
    ScratchDir dir;
    const std::string ini = dir / "settings.ini";
    const std::string in = dir / "in/";
    const std::string shoots = dir / "shoots/";
    std::filesystem::create_directories(in);
    MakeTaggedJpeg(in + "a.jpg", "222-1-100-7", "park", "bench");
    MakeTaggedJpeg(in + "b.jpg", "222-1-100-7", "park", "gate");
    std::filesystem::copy_file(in + "a.jpg", in + "a-again.jpg");
    // The cell holds a dead entry and a photo of another size: neither is the same photo.
    storetest::WriteFile(dir / "other.jpg", "not a photo");
    storetest::WriteFile(
        ini, "[222-1-100-7]\r\n222-1-100-7_1=/gone.jpg\r\n222-1-100-7_2=" + (dir / "other.jpg") + "\r\n");

    ImportSummary first = ImportFolder(in, ini, shoots);
    EXPECT_EQ(first.imported, 2);
    EXPECT_EQ(first.alreadyStored, 1); // a-again.jpg, the same bytes as a.jpg imported just before
    EXPECT_EQ(first.refused, 0);
    const std::string store = ReadFile(ini);

    ImportSummary second = ImportFolder(in, ini, shoots);
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.alreadyStored, 3);
    EXPECT_EQ(second.refused, 0);
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(ReadFile(ini), store) << "nothing is written for photos already stored";
    EXPECT_EQ(FolderNames(shoots).size(), 2u);

    // The same photo changed by a byte (a new note) is another photo.
    ASSERT_TRUE(WriteTagBlock("park", "bench, later", "222-1-100-7", in + "a.jpg", in + "a.jpg"));
    ImportSummary third = ImportFolder(in, ini, shoots);
    EXPECT_EQ(third.imported, 1);
    EXPECT_EQ(third.alreadyStored, 2);
}

TEST(ImportFolder, FolderWithoutTaggedPhotosLeavesTheStoreAlone)
{
    ScratchDir dir;
    const std::string in = dir / "in";
    std::filesystem::create_directories(in);
    MakeJpeg(in + "/plain.jpg");
    // settings.ini is a folder: reading it would fail, but nothing asks to.
    std::filesystem::create_directories(dir / "settings.ini");
    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", dir / "shoots/");
    EXPECT_EQ(summary.imported, 0);
    EXPECT_EQ(summary.refused, 0);
    EXPECT_EQ(summary.error, "");
}

TEST(ImportFolder, UnreadableStoreStopsTheImport)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    MakeTaggedJpeg(in + "two.jpg", "222-1-100-8", "", "");
    std::filesystem::create_directories(dir / "settings.ini"); // a folder where settings.ini should be
    const std::string shoots = dir / "shoots/";
    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", shoots);
    EXPECT_EQ(summary.imported, 0);
    EXPECT_NE(summary.error.find("settings.ini"), std::string::npos) << summary.error;
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(shoots) || std::filesystem::is_empty(shoots)); // no copy left behind
}

// The import saves settings.ini at most once a second and once at the end, and the file is the
// one a save per change gives: the reference below records the same photos, in listing order,
// under the same names, with one save per change.
TEST(ImportFolder, SavesInBatchesWhatASavePerChangeSaves)
{
    ScratchDir dir;
    const std::string ini = dir / "settings.ini";
    const std::string start = "; kept\n[settings]\nprefw=320\n[222-1-100-7]\nmemo=\" park \"\n"
                              "222-1-100-7_1=/gone.jpg\nt_222-1-100-7_1='x'\n[9-9-9-9]\nb = ''q''\n";
    const std::string in = dir / "in/";
    const std::string shoots = dir / "shoots/";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(shoots);
    storetest::WriteFile(shoots + "222-1-100-7_1.jpg", "taken");
    std::filesystem::create_symlink(dir / "nowhere", shoots + "222-1-100-7_2.jpg");
    struct Tag {
        const char* file;
        const char* cell;
        const char* cellNote;
        const char* photoNote;
    };
    const std::vector<Tag> tags { { "a.jpg", "222-1-100-7", "park", "bench" },
        { "b.jpg", "222-1-100-7", " park ", "'quoted'" }, { "c.jpg", "222-1-100-8", "", "" },
        { "d.jpg", "222-1-100-7", "\" park \"", " two\r\nlines " }, { "e.jpg", "1-2-3-4", "[x]", "y]" },
        { "f.jpg", "222-1-100-8", "late", "" } };
    for (const Tag& t : tags)
        MakeTaggedJpeg(in + t.file, t.cell, t.cellNote, t.photoNote);

    // The reference: one save per change, then its copies go again.
    storetest::WriteFile(ini, start);
    std::string expected;
    {
        TIniFile ref(ini);
        std::vector<std::string> made;
        for (const std::string& name : ListJpegFiles(in)) {
            const Tag& t
                = *std::find_if(tags.begin(), tags.end(), [&](const Tag& x) { return name == x.file; });
            PhotoReservation reserved = ReservePhotoPath(shoots, t.cell, ".jpg");
            ASSERT_TRUE(reserved);
            made.push_back(reserved.Path);
            const std::string key = *ClaimPhotoKey(ref, t.cell, reserved.Path);
            ref.WriteText(t.cell, key, reserved.Path);
            if (ReadCellNote(ref, t.cell) != t.cellNote)
                WriteCellNote(ref, t.cell, t.cellNote);
            if (ReadPhotoNote(ref, t.cell, key) != t.photoNote)
                WritePhotoNote(ref, t.cell, key, t.photoNote);
        }
        expected = ReadFile(ini);
        for (const std::string& path : made)
            std::filesystem::remove(path);
    }

    storetest::WriteFile(ini, start);
    storetest::SaveCounter saves(dir.path(), "settings.ini");
    const auto began = std::chrono::steady_clock::now();
    const ImportSummary summary = ImportFolder(in, ini, shoots);
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(summary.imported, 6);
    EXPECT_EQ(summary.error, "");
    EXPECT_EQ(ReadFile(ini), expected);
    const int count = saves.Saves();
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 1 + seconds);
    EXPECT_EQ(ReadFile(shoots + "222-1-100-7_3.jpg"), ReadFile(in + ListJpegFiles(in).front()));
}

// A save that fails stops the import: the copies whose records it held are removed and not
// counted, and the store keeps what it held.
TEST(ImportFolder, FailedSaveRemovesTheCopiesItWouldHaveRecorded)
{
    ScratchDir dir;
    const std::string ini = dir / "settings.ini";
    std::string start = "[settings]\r\n";
    for (int i = 0; i < 1000; ++i)
        start += "k" + std::to_string(i) + "=a value that makes the store larger than a photo\r\n";
    storetest::WriteFile(ini, start);
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    MakeTaggedJpeg(in + "two.jpg", "222-1-100-8", "", "");
    const std::string shoots = dir / "shoots/";
    // A file size limit that the photos fit in and the store does not: its save fails, as on a
    // full disk (also for root).
    const int rc = storetest::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim {};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 16384;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 2;
        const ImportSummary summary = ImportFolder(in, ini, shoots);
        return summary.imported == 0 && summary.error.find("settings.ini") != std::string::npos ? 0 : 1;
    });
    if (rc == 2)
        GTEST_SKIP() << "cannot limit the file size here";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(std::filesystem::is_empty(shoots));
    EXPECT_EQ(ReadFile(ini), start);
}

// A store error while a photo is recorded (a photo folder whose name cannot go into settings.ini)
// stops the import with what was recorded before: never a count below zero, no copy left behind.
TEST(ImportFolder, StoreErrorWhileRecordingCountsOnlyWhatWasSaved)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    MakeTaggedJpeg(in + "one.jpg", "222-1-100-7", "park", "bench");
    const std::string shoots = dir / "sho\nots/";
    const ImportSummary summary = ImportFolder(in, dir / "settings.ini", shoots);
    EXPECT_EQ(summary.imported, 0);
    EXPECT_NE(summary.error, "");
    EXPECT_TRUE(!std::filesystem::exists(shoots) || std::filesystem::is_empty(shoots));
}

// kill -9 during an import leaves copies that no record names: the journal lists them, and the
// next import (or the program's start) removes exactly those, checked by inode and size; a
// file that took such a name afterwards, and a copy whose record was saved, stay.
TEST(ImportFolder, KilledImportLeavesNothingTheNextOneDoesNotRemove)
{
    ScratchDir dir;
    const std::string in = dir / "in/";
    std::filesystem::create_directories(in);
    for (int i = 0; i < 160; ++i)
        MakeTaggedJpeg(
            in + "p" + std::to_string(i) + ".jpg", "222-1-100-7", "park", "bench " + std::to_string(i));
    const std::string ini = dir / "settings.ini";
    const std::string shoots = dir / "shoots/";
    // Killed once it has made some copies (the progress callback is called before each photo).
    const pid_t pid = ::fork();
    if (pid == 0) {
        ImportFolder(in, ini, shoots, [](std::size_t done, std::size_t total) {
            if (total > 0 && done == 150)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto copies = [&] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(shoots))
            n += e.path().extension() == ".jpg";
        return n;
    };
    ASSERT_EQ(copies(), 150u);
    const auto recorded = [&] {
        std::size_t n = 0;
        if (!std::filesystem::exists(ini))
            return n;
        const TIniFile store(ini);
        std::vector<std::string> keys;
        store.ListKeys("222-1-100-7", keys);
        for (const std::string& k : keys)
            n += ClassifyKey(k) == KeyKind::Photo;
        return n;
    };
    const std::size_t before = recorded();
    ASSERT_LT(before, 150u) << "a save a second: the last copies are not recorded";
    // A file put under one of the journal's names since is not the copy made: it stays.
    const std::string replaced = shoots + "222-1-100-7_150.jpg";
    std::filesystem::remove(replaced);
    storetest::WriteFile(replaced, "someone else's");

    EXPECT_EQ(RecoverInterruptedImport(ini), int(150 - before - 1));
    EXPECT_EQ(copies(), before + 1);
    EXPECT_TRUE(std::filesystem::exists(replaced));
    EXPECT_EQ(recorded(), before);
    for (const std::string& name : FolderNames(dir.path()))
        EXPECT_NE(name.front(), '.') << "no journal left: " << name;
    EXPECT_EQ(RecoverInterruptedImport(ini), 0);
}
