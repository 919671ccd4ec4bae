// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/NewFile.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using storetest::ReadFile;
using storetest::ScratchDir;

namespace {

UniqueFd NewFile(const fs::path& path)
{
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

} // namespace

// Only bytes are copied: the target keeps the mode it was created with, whatever the source's.
TEST(CopyRegularFile, CopiesBytesNotPermissions)
{
    ScratchDir dir;
    const fs::path source = dir / "foreign.jpg";
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    std::ofstream(source, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(source.c_str(), 04777), 0); // set-uid and world-writable
    UniqueFd target = NewFile(dir / "copy.jpg");
    ASSERT_TRUE(target);
    const CopyOutcome copied = CopyRegularFile(source.string(), target.get());
    EXPECT_TRUE(copied) << copied.Reason();
    EXPECT_EQ(ReadFile(dir / "copy.jpg"), bytes);
    struct stat st { };
    ASSERT_EQ(::stat((dir / "copy.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A source that is no regular file is refused at once (a FIFO without a writer never hangs it).
TEST(CopyRegularFile, RefusesWhatIsNoRegularFile)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");
    struct Case {
        const char* name;
        bool notRegular;
        int error;
    } cases[] = { { "fifo.jpg", true, 0 }, { "folder.jpg", true, 0 }, { "missing.jpg", false, ENOENT } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd target = NewFile(dir / (std::string(c.name) + ".copy"));
        const CopyOutcome copied = CopyRegularFile(dir / c.name, target.get());
        EXPECT_FALSE(copied);
        EXPECT_EQ(copied.NotRegular, c.notRegular);
        EXPECT_EQ(copied.Error, c.error);
        EXPECT_FALSE(copied.Reason().empty());
    }
}

// A temporary file lands beside its target; it takes the target's name only while that is free.
TEST(RenameNoReplace, NeverReplacesAnything)
{
    ScratchDir dir;
    const std::string target = dir / "222-1-1234-5678_1.jpg";
    std::string temp;
    int error = -1;
    UniqueFd fd = CreateTempBeside(target, temp, error);
    ASSERT_TRUE(fd);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(temp).filename().string().rfind(".222-1-1234-5678_1.jpg.", 0), 0u) << temp;
    ASSERT_EQ(::write(fd.get(), "new", 3), 3);
    fd.reset();

    // Taken names: a file, a dangling link, a folder. Each stays, and so does the temporary file.
    std::ofstream(target) << "old";
    fs::create_symlink(dir / "nowhere", dir / "link.jpg");
    fs::create_directory(dir / "folder.jpg");
    for (const char* taken : { "222-1-1234-5678_1.jpg", "link.jpg", "folder.jpg" }) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(RenameNoReplace(temp, dir / taken), EEXIST);
        EXPECT_EQ(ReadFile(temp), "new");
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    const std::string free = dir / "222-1-1234-5678_2.jpg";
    EXPECT_EQ(RenameNoReplace(temp, free), 0);
    EXPECT_EQ(ReadFile(free), "new");
    EXPECT_FALSE(fs::exists(temp));

    EXPECT_FALSE(CreateTempBeside(dir / "missing/x.jpg", temp, error));
    EXPECT_EQ(error, ENOENT);
}
