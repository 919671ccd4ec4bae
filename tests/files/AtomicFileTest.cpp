// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/AtomicFile.h"

#include "tests/fixtures/StoreTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using storetest::ReadFile;
using storetest::ScratchDir;
using storetest::WriteFile;

namespace {

// The names in the folder.
std::set<std::string> Names(const ScratchDir& dir)
{
    const std::vector<std::string> names = storetest::FolderNames(dir.path());
    return { names.begin(), names.end() };
}

mode_t Mode(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

constexpr AtomicFileOptions kUnsynced { LinkRule::Refuse, 0600, Durability::Unsynced };

FileResult WriteText(int fd, const std::string& text)
{
    const int err = WriteAll(fd, text.data(), text.size());
    return err == 0 ? FileResult::Ok() : FileResult::Failed(err);
}

// Runs `body` in a child process as an ordinary user (root gives up its rights, which ignore
// permission bits, after handing `folder` and what is in it to that user). The child's exit code;
// 77 when it cannot drop root.
template <class F> int AsOrdinaryUser(const ScratchDir& folder, F body)
{
    const bool root = ::geteuid() == 0;
    if (root) {
        (void)!::chown(folder.path().c_str(), 65534, 65534);
        for (const auto& e : fs::directory_iterator(folder.path()))
            (void)!::lchown(e.path().c_str(), 65534, 65534);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// The whole file is replaced; the old content is readable from the writer's descriptor; the
// temporary file is private while written; the old mode comes back; a new file gets the caller's.
TEST(AtomicFile, ReplacesWholeKeepingModeAndReadingTheOldContent)
{
    ScratchDir dir;
    WriteFile(dir / "a.txt", "old content");
    ASSERT_EQ(::chmod((dir / "a.txt").c_str(), 0644), 0);

    AtomicFile file(dir / "a.txt", kUnsynced);
    ASSERT_TRUE(file.Status()) << file.Status().Reason;
    ASSERT_TRUE(file.Exists());
    char old[32] {};
    EXPECT_EQ(::read(file.Fd(), old, sizeof old), 11);
    EXPECT_STREQ(old, "old content");
    mode_t whileWritten = 0;
    const FileResult r = file.Replace([&](int fd) {
        struct stat st { };
        ::fstat(fd, &st);
        whileWritten = st.st_mode & 07777;
        return WriteText(fd, "new");
    });
    EXPECT_TRUE(r) << r.Reason;
    EXPECT_EQ(whileWritten, 0600u) << "private from the first byte";
    EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
    EXPECT_EQ(Mode(dir / "a.txt"), 0644u);
    EXPECT_EQ(Names(dir), std::set<std::string> { "a.txt" });
    EXPECT_EQ(file.Replace([](int) { return FileResult::Ok(); }).Error, EALREADY);

    const mode_t mask = ::umask(022);
    EXPECT_TRUE(ReplaceFileWith(dir / "new.txt", "n", kUnsynced));
    EXPECT_EQ(Mode(dir / "new.txt"), 0600u);
    EXPECT_TRUE(ReplaceFileWith(dir / "wide.txt", "n", { LinkRule::Refuse, 0666, Durability::Synced }));
    EXPECT_EQ(Mode(dir / "wide.txt"), 0644u) << "the umask applies to a new file";
    ::umask(mask);
}

// Between the fill and the rename the name must still be the opened file (or still be free):
// a file or a link swapped in meanwhile is neither replaced nor written through.
TEST(AtomicFile, RefusesWhenTheNameChangedWhileWriting)
{
    struct Row {
        const char* rule;
        bool existed;
        std::function<void(const ScratchDir&)> swap;
        int error;
        std::string left; // what the name holds afterwards
    } rows[] = {
        { "a file renamed over the name", true,
            [](const ScratchDir& d) {
                WriteFile(d / "other", "someone else's");
                fs::rename(d / "other", d / "t.jpg");
            },
            ESTALE, "someone else's" },
        { "a link to another file put in its place", true,
            [](const ScratchDir& d) {
                fs::remove(d / "t.jpg");
                fs::create_symlink(d / "victim", d / "t.jpg");
            },
            ESTALE, "precious" },
        { "the file removed", true, [](const ScratchDir& d) { fs::remove(d / "t.jpg"); }, ESTALE, "" },
        { "a new name taken meanwhile", false, [](const ScratchDir& d) { WriteFile(d / "t.jpg", "first"); },
            EEXIST, "first" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        ScratchDir dir;
        WriteFile(dir / "victim", "precious");
        if (r.existed)
            WriteFile(dir / "t.jpg", "original");
        const std::set<std::string> before = Names(dir);
        AtomicFile file(dir / "t.jpg", kUnsynced);
        ASSERT_TRUE(file.Status());
        const FileResult result = file.Replace([&](int fd) {
            r.swap(dir);
            return WriteText(fd, "tagged");
        });
        EXPECT_EQ(result.Error, r.error) << result.Reason;
        EXPECT_FALSE(result.Reason.empty());
        EXPECT_EQ(ReadFile(dir / "victim"), "precious");
        EXPECT_EQ(ReadFile(dir / "t.jpg"), r.left);
        for (const std::string& name : Names(dir))
            EXPECT_EQ(name.find(kTempSuffix), std::string::npos) << "temporary file left: " << name;
    }
}

// A link is followed once when asked (settings.ini), and stays a link; otherwise refused.
// Anything but a regular file is refused without blocking (a FIFO has no writer here).
TEST(AtomicFile, LinksAndFilesThatAreNotRegular)
{
    ScratchDir dir;
    fs::create_directory(dir / "real");
    WriteFile(dir / "real/settings.ini", "old");
    fs::create_symlink("real/settings.ini", dir / "settings.ini");
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");

    EXPECT_TRUE(
        ReplaceFileWith(dir / "settings.ini", "new", { LinkRule::Follow, 0600, Durability::Unsynced }));
    EXPECT_TRUE(fs::is_symlink(dir / "settings.ini"));
    EXPECT_EQ(ReadFile(dir / "real/settings.ini"), "new");

    struct Row {
        const char* name;
        int error;
    } rows[] = { { "settings.ini", ELOOP }, { "fifo.jpg", EINVAL }, { "folder.jpg", EINVAL } };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const FileResult result = ReplaceFileWith(dir / r.name, "x", kUnsynced);
        EXPECT_EQ(result.Error, r.error);
        EXPECT_NE(result.Reason, "");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "settings.ini"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.jpg"));
    EXPECT_EQ(ReadFile(dir / "real/settings.ini"), "new");
}

// A link is followed where the kernel's rule for shared folders would follow it, and tighter: the
// user's own link anywhere, another user's only in a folder that nobody else can write. A link
// planted by another user in a sticky shared folder (/tmp) or a group-writable store folder must
// not make us replace the file it names.
TEST(AtomicFile, FollowsOnlyLinksNobodyElseCouldHavePlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a link owned by another user";
    ScratchDir dir;
    WriteFile(dir / "victim.txt", "mine");
    const struct {
        const char* folder;
        mode_t mode;
        uid_t linkOwner;
        bool followed;
    } rows[] = {
        { "sticky-shared", 01777, 65534, false },
        { "group-writable", 0770, 65534, false },
        { "others-writable", 0757, 65534, false },
        { "private", 0755, 65534, true },
        { "sticky-shared-own", 01777, 0, true },
        { "group-writable-own", 0770, 0, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.folder);
        const fs::path folder = dir / r.folder;
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), r.mode), 0);
        fs::create_symlink(dir / "victim.txt", folder / "settings.ini");
        ASSERT_EQ(::lchown((folder / "settings.ini").c_str(), r.linkOwner, r.linkOwner), 0);
        const FileResult result = ReplaceFileWith(
            folder / "settings.ini", r.folder, { LinkRule::Follow, 0600, Durability::Unsynced });
        EXPECT_EQ(bool(result), r.followed) << result.Reason;
        EXPECT_EQ(ReadFile(dir / "victim.txt"), r.followed ? r.folder : "mine");
        if (!r.followed) {
            EXPECT_EQ(result.Error, ELOOP);
            EXPECT_NE(result.Reason.find("symbolic link"), std::string::npos);
        }
        EXPECT_TRUE(fs::is_symlink(folder / "settings.ini"));
        WriteFile(dir / "victim.txt", "mine");
    }
}

// Another user's file in a shared folder, rewritten by us, becomes ours: its set-uid, set-gid and
// write-for-all bits must not come along (a set-uid program of ours, writable by anyone).
TEST(AtomicFile, ForeignFileLosesSpecialBitsWhenItBecomesOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    ScratchDir dir;
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
    WriteFile(dir / "shared/photo.jpg", "old");
    ASSERT_EQ(::chmod((dir / "shared/photo.jpg").c_str(), 06777), 0);
    const int rc = AsOrdinaryUser(
        dir, [&] { return ReplaceFileWith(dir / "shared/photo.jpg", "new", kUnsynced) ? 0 : 1; });
    ASSERT_NE(rc, 77) << "cannot drop root";
    EXPECT_EQ(rc, 0);
    struct stat st { };
    ASSERT_EQ(::stat((dir / "shared/photo.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    EXPECT_EQ(ReadFile(dir / "shared/photo.jpg"), "new");

    // A file whose owner is kept (root's own) keeps every bit.
    WriteFile(dir / "own.jpg", "old");
    ASSERT_EQ(::chmod((dir / "own.jpg").c_str(), 04755), 0);
    ASSERT_TRUE(ReplaceFileWith(dir / "own.jpg", "new", kUnsynced));
    ASSERT_EQ(::stat((dir / "own.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
}

// A read-only file is not replaced through the folder's write permission, and a file size
// limit is an error (EFBIG), not a killed process. Both leave the old file and no debris.
TEST(AtomicFile, ReadOnlyFileAndFileSizeLimitFailAsAWriteWould)
{
    enum { Ok = 0, WrongResult = 1, CannotSetUp = 77 };
    ScratchDir dir;
    WriteFile(dir / "ro.jpg", "old");
    WriteFile(dir / "big.ini", "old");
    ASSERT_EQ(::chmod((dir / "ro.jpg").c_str(), 0444), 0);
    const int readOnly = AsOrdinaryUser(dir, [&] {
        const FileResult r = ReplaceFileWith(dir / "ro.jpg", "new", kUnsynced);
        return int(r.Error == EACCES ? Ok : WrongResult);
    });
    const int sizeLimit = AsOrdinaryUser(dir, [&] {
        ::signal(SIGXFSZ, SIG_DFL); // the writer must not rely on its caller for this
        rlimit lim {};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 64;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return int(CannotSetUp);
        const FileResult r = ReplaceFileWith(dir / "big.ini", std::string(1000, 'x'), kUnsynced);
        return int(r.Error == EFBIG ? Ok : WrongResult);
    });
    if (readOnly == CannotSetUp || sizeLimit == CannotSetUp)
        GTEST_SKIP() << "cannot act as an ordinary user here";
    EXPECT_EQ(readOnly, Ok);
    EXPECT_EQ(sizeLimit, Ok) << "128 + 25 is SIGXFSZ";
    EXPECT_EQ(ReadFile(dir / "ro.jpg"), "old");
    EXPECT_EQ(ReadFile(dir / "big.ini"), "old");
    EXPECT_EQ(Names(dir), (std::set<std::string> { "big.ini", "ro.jpg" }));
}

// What an interrupted save left is removed by a later save into the folder once it is stale;
// a fresh one (a save under way) and files not named by the writer stay.
TEST(AtomicFile, LaterSaveRemovesStaleTemporaryFiles)
{
    ScratchDir dir;
    const std::string stale = ".settings.ini.Ab3dEf9H.ormelin-tmp";
    const std::string fresh = ".photo.jpg.q1W2e3R4.ormelin-tmp";
    const std::string foreign = ".notes.txt.swp";
    const std::string shortName = ".x.ab.ormelin-tmp";
    for (const std::string& name : { stale, fresh, foreign, shortName })
        WriteFile(dir / name, "left over");
    const timespec old[2] = { { ::time(nullptr) - kStaleTempSeconds - 60, 0 },
        { ::time(nullptr) - kStaleTempSeconds - 60, 0 } };
    for (const std::string& name : { stale, foreign, shortName })
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), old, 0), 0);

    EXPECT_TRUE(ReplaceFileWith(dir / "settings.ini", "[s]", kUnsynced));
    EXPECT_EQ(Names(dir), (std::set<std::string> { fresh, foreign, shortName, "settings.ini" }));
}
