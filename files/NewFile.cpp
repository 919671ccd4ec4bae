// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/NewFile.h"

#include "files/Io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One MiB: the most asked of copy_file_range per call and the size of the fallback buffer.
constexpr size_t kCopyChunk = size_t(1) << 20;
// After this many clashes on the random name, CreateTempBeside gives up with EEXIST.
constexpr int kTempAttempts = 100;

// Copies from the current offset of `from` to its end onto the current offset of `to`: in the
// kernel where both file systems allow it, else through a buffer. 0 or errno.
int CopyToEnd(int from, int to)
{
    for (;;) {
        // With null offsets both descriptors' own offsets are used and advanced, so each call goes
        // on where the last stopped; 0 means the source is exhausted.
        const ssize_t n
            = RetryOnInterrupt([&] { return ::copy_file_range(from, nullptr, to, nullptr, kCopyChunk, 0); });
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        // These errors mean the kernel cannot copy between these two files, as across file
        // systems, so the buffered loop takes over.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        break; // copy_file_range moves nothing when it fails: the offsets are where they were
    }
    std::vector<char> buf(kCopyChunk);
    for (;;) {
        const ssize_t got = RetryOnInterrupt([&] { return ::read(from, buf.data(), buf.size()); });
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (const int error = WriteAll(to, buf.data(), size_t(got)))
            return error;
    }
}

// 16 hexadecimal digits, random where the kernel can give them.
std::string RandomSuffix()
{
    static std::atomic<uint64_t> counter { 0 };
    uint64_t value = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's pool is not ready; the
    // clock, process id and a shared counter are then mixed instead.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value)) {
        value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ (uint64_t(::getpid()) << 32) ^ counter.fetch_add(1);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::string CopyOutcome::Reason() const
{
    if (NotRegular)
        return "not a regular file";
    if (Error != 0)
        return std::strerror(Error);
    return {};
}

CopyOutcome CopyRegularFile(const std::string& source, int target, bool flush)
{
    CopyOutcome outcome;
    const OpenedFile in = OpenRegularFile(source);
    if (!in) {
        outcome.Error = in.Error;
        outcome.NotRegular = in.NotRegular;
        return outcome;
    }
    return CopyOpenFile(in.Fd.get(), target, flush);
}

CopyOutcome CopyOpenFile(int source, int target, bool flush)
{
    CopyOutcome outcome;
    // Rewinding makes the copy start at byte 0 however far a caller has read, since CopyToEnd runs
    // from the current offset.
    if (::lseek(source, 0, SEEK_SET) != 0) {
        outcome.Error = errno;
        return outcome;
    }
    outcome.Error = CopyToEnd(source, target);
    // The target is synced only after a complete copy, and a copy error is kept in preference to
    // any sync error.
    if (outcome.Error == 0 && flush && ::fsync(target) != 0)
        outcome.Error = errno;
    return outcome;
}

Result FlushFileSystem(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::syncfs(fd.get()) != 0)
        return Result::Failed(errno);
    return Result::Ok();
}

Result FlushFile(const std::string& path)
{
    // Never waits on a FIFO; fsync is allowed on a descriptor opened for reading.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd || ::fsync(fd.get()) != 0)
        return Result::Failed(errno);
    return Result::Ok();
}

UniqueFd CreateTempBeside(const std::string& target, std::string& tempPath, int& error)
{
    const size_t slash = target.rfind('/');
    // The folder keeps its slash, and a target without one gives a bare name in the current
    // folder: "/p/a.jpg" yields "/p/.a.jpg." plus 16 hex digits plus ".part".
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    error = 0;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string path = folder + "." + name + "." + RandomSuffix() + ".part";
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            tempPath = std::move(path);
            return fd;
        }
        error = errno;
        // Only a taken name is worth another suffix; any other error would recur, so the loop
        // stops with it.
        if (error != EEXIST)
            break;
    }
    tempPath.clear();
    return {};
}

int RenameNoReplace(const std::string& from, const std::string& to, int folder)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These errnos mean the flag is unsupported here; EEXIST and all other errors are returned as
    // they are.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // No RENAME_NOREPLACE here: a hard link is never made over an existing name either.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
}

bool RemoveIfSameFile(const std::string& path, dev_t device, ino_t inode)
{
    struct stat there { };
    // lstat does not follow a link, so a link placed at path has its own device and inode and
    // fails the match.
    return ::lstat(path.c_str(), &there) == 0 && there.st_dev == device && there.st_ino == inode
        && ::unlink(path.c_str()) == 0;
}

void SweepTemporaryFiles(
    int folder, const std::function<bool(std::string_view name)>& ours, time_t staleAfter)
{
    // closedir closes the descriptor it owns, so a duplicate keeps the caller's open; the
    // duplicate shares the caller's offset, hence the rewind before reading.
    const int fd = ::dup(folder);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    ::rewinddir(dir);
    // With staleAfter 3600, only files last changed over an hour ago qualify; 0 is tested apart,
    // since a file changed this second is not before the cutoff.
    const time_t cutoff = ::time(nullptr) - staleAfter;
    while (const dirent* e = ::readdir(dir)) {
        if (!ours(e->d_name))
            continue;
        struct stat st { };
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid() && (staleAfter == 0 || st.st_mtime < cutoff))
            ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}
