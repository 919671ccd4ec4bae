// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/UserFile.h"
#include "files/FileName.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using storetest::ScratchDir;

// A user-supplied path opens only when it is a regular file (links followed); nothing blocks.
TEST(OpenRegularFile, OpensOnlyRegularFilesWithoutBlocking)
{
    ScratchDir dir;
    const fs::path photo = dir / "a.jpg";
    std::ofstream(photo) << "data";
    fs::create_symlink(photo, dir / "link.jpg");
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");

    struct Case {
        const char* name;
        bool opens;
        bool notRegular;
        int error;
    } cases[] = {
        { "a.jpg", true, false, 0 },
        { "link.jpg", true, false, 0 },
        { "fifo.jpg", false, true, 0 }, // no writer: a blocking open would never return
        { "folder.jpg", false, true, 0 },
        { "missing.jpg", false, false, ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedFile f = OpenRegularFile(dir / c.name);
        EXPECT_EQ(bool(f), c.opens);
        EXPECT_EQ(f.NotRegular, c.notRegular);
        EXPECT_EQ(f.Error, c.error);
        EXPECT_EQ(f.Reason().empty(), c.opens);
        EXPECT_EQ(IsRegularFile(dir / c.name), c.opens);
    }

    OpenedFile f = OpenRegularFile(photo.string());
    char buf[8] {};
    EXPECT_EQ(::read(f.Fd.get(), buf, sizeof buf), 4);
}

// The one extension rule for photo names: the last dot of the last component, A-Z made small;
// a name the store cannot record and read back as it was is not storable.
TEST(FileName, LowerExtensionAndJpegNames)
{
    struct Case {
        std::string path;
        const char* extension;
        bool jpeg;
        bool storable;
    } cases[] = {
        { "/a/b/Photo.JPG", ".jpg", true, true }, { "x.JpEg", ".jpeg", true, true },
        { "x.tar.GZ", ".gz", false, true }, { "/a.b/photo", "", false, true }, { "noext", "", false, true },
        { "/a/.JPG", ".jpg", true, true }, { "x.\xC3\x89", ".\xC3\x89", false, true }, // only A-Z change
        { "x.jpg.png", ".png", false, true }, { "x.j pg", ".j pg", false, true },
        { "photo.jp\ng", ".jp\ng", false, false }, { "photo.JPG\r", ".jpg\r", false, false },
        { "photo.jp\tg", ".jp\tg", false, false }, { "photo.jpg\x7F", ".jpg\x7F", false, false },
        { std::string("photo.jp\0g\0", 11), nullptr, false, false },
        { "photo.jpg ", ".jpg ", false, false }, // would read back as ".jpg"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        const std::string ext = LowerExtension(c.path);
        if (c.extension) {
            EXPECT_EQ(ext, c.extension);
        }
        EXPECT_EQ(HasJpegExtension(c.path), c.jpeg);
        EXPECT_EQ(IsStorableExtension(ext), c.storable);
    }
}
