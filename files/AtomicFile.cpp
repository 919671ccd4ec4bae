// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/AtomicFile.h"

#include "files/NewFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kRandomLetters = 8;
constexpr int kMaxLinkHops = 40;

// A write past RLIMIT_FSIZE raises SIGXFSZ, whose default kills the process; ignored, the write
// fails with EFBIG and the save reports it. Checked at every save (the disposition is
// process-wide, and a forked child may have been given the default back); a handler the program
// set itself is left alone.
void IgnoreFileSizeSignal()
{
    struct sigaction old { };
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO)
        && old.sa_handler == SIG_DFL) {
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

// Whether a symbolic link in `folder` (lstat `link`) may be followed for a write. As the kernel
// guards links in shared folders (fs.protected_symlinks), and tighter: only a link of the user's
// own, or any link in a folder that nobody else can write (owned by the user or root, no group or
// other write bit, so not a sticky shared folder either). Anyone who may write the folder could
// otherwise point our rewrite at any file of the user.
bool MayFollow(int folder, const struct stat& link)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat dir { };
    return ::fstat(folder, &dir) == 0 && (dir.st_uid == ::geteuid() || dir.st_uid == 0)
        && (dir.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) == 0;
}

// The folder part and the last part of `path` ("." for none).
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return { ".", path };
    return { slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1) };
}

// `path` with the symbolic links of its last part followed, as open() would follow them, or
// nullopt when one of them may not be followed (MayFollow). Each link is read relative to its
// folder's descriptor, and checked again after reading, so that it cannot be swapped meanwhile.
std::optional<std::string> FollowLinks(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        const auto [folderPath, name] = SplitPath(p);
        const UniqueFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st { };
        if (!folder || ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(st.st_mode))
            return p;
        if (!MayFollow(folder.get(), st))
            return std::nullopt;
        std::string link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlinkat(folder.get(), name.c_str(), link.data(), link.size());
        struct stat again { };
        if (n <= 0 || ::fstatat(folder.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0
            || again.st_ino != st.st_ino || again.st_dev != st.st_dev)
            return p; // gone or swapped: the open below refuses what is there now
        link.resize(size_t(n));
        if (link[0] == '/') {
            p = link;
        } else {
            const size_t slash = p.rfind('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
        }
    }
    return p; // the open below fails with ELOOP
}

std::string RandomLetters()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomLetters] {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No entropy yet (early boot): O_EXCL still makes the name unique, this only spreads it.
        static unsigned counter = 0;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = uint64_t(now.tv_nsec) ^ (uint64_t(::getpid()) << 32) ^ (uint64_t(++counter) << 16);
        for (unsigned char& b : bytes) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(x >> 56);
        }
    }
    std::string out;
    for (unsigned char b : bytes)
        out += kAlphabet[b % (sizeof kAlphabet - 1)];
    return out;
}

// ".<name>.<8 letters>.ormelin-tmp", within NAME_MAX however long the name is.
std::string TempName(const std::string& name)
{
    const size_t room = NAME_MAX - 2 - kRandomLetters - std::strlen(kTempSuffix);
    return "." + name.substr(0, room) + "." + RandomLetters() + kTempSuffix;
}

// True for a name TempName() could have made.
bool IsTempName(std::string_view name)
{
    const size_t suffix = std::strlen(kTempSuffix);
    if (name.size() < 3 + kRandomLetters + suffix || name[0] != '.'
        || name.substr(name.size() - suffix) != kTempSuffix)
        return false;
    const std::string_view letters = name.substr(name.size() - suffix - kRandomLetters, kRandomLetters);
    for (char c : letters)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return name[name.size() - suffix - kRandomLetters - 1] == '.';
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = mode_t(value & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

// Not 0 when the user may not write the file in place (a read-only photo or settings.ini): the
// folder's write permission must not be a way around the file's own.
int CheckWritable(int folder, const std::string& name)
{
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    const int err = errno;
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY ? err : 0;
}

// Gives the temporary file the old file's owner where allowed; the group alone when only that is
// (a member of the file's group); neither otherwise, as a copy made by the user would be.
void KeepOwner(int fd, const struct stat& old)
{
    if (old.st_uid == ::geteuid() && old.st_gid == ::getegid())
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!::fchown(fd, uid_t(-1), old.st_gid);
}

// The old file's permission bits for its replacement, whose owner KeepOwner has set. When the
// owner could not be kept (another user's file in a shared folder, now the writer's), set-uid,
// set-gid, sticky and write-for-all are dropped: they were the other user's choice for their own
// file, not a grant to run or change a file of ours. A group that could not be kept drops set-gid.
mode_t KeptMode(int fd, const struct stat& old)
{
    mode_t mode = old.st_mode & 07777;
    struct stat now { };
    if (::fstat(fd, &now) != 0 || now.st_uid != old.st_uid)
        return mode & ~mode_t(S_ISUID | S_ISGID | S_ISVTX | S_IWOTH);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    return mode;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path, const AtomicFileOptions& options)
    : m_options(options)
{
    const std::optional<std::string> resolved
        = options.Links == LinkRule::Follow ? FollowLinks(path) : std::optional<std::string>(path);
    if (!resolved) {
        m_status = FileResult::Failed(
            ELOOP, "is a symbolic link of another user in a folder others can write; it is not followed");
        return;
    }
    const auto [folder, name] = SplitPath(*resolved);
    m_name = name;
    if (m_name.empty() || m_name == "." || m_name == "..") {
        m_status = FileResult::Failed(EISDIR);
        return;
    }
    // The folder is looked up by path this once (its own links followed); every later step is
    // relative to this descriptor.
    m_folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder && errno == EACCES) // a folder that may be written but not listed
        m_folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder) {
        m_status = FileResult::Failed(errno);
        return;
    }
    m_file.reset(
        ::openat(m_folder.get(), m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_file) {
        if (errno == ENOENT)
            return; // a new file
        m_status
            = errno == ELOOP ? FileResult::Failed(ELOOP, "is a symbolic link") : FileResult::Failed(errno);
        return;
    }
    if (::fstat(m_file.get(), &m_stat) != 0) {
        m_status = FileResult::Failed(errno);
    } else if (!S_ISREG(m_stat.st_mode)) {
        m_status = FileResult::Failed(EINVAL, "not a regular file");
    } else {
        const int flags = ::fcntl(m_file.get(), F_GETFL);
        if (flags >= 0)
            (void)::fcntl(m_file.get(), F_SETFL, flags & ~O_NONBLOCK);
        return;
    }
    m_file.reset();
    m_stat = {};
}

FileResult AtomicFile::Replace(const Fill& fill)
{
    if (!m_status)
        return m_status;
    if (m_used)
        return FileResult::Failed(EALREADY);
    m_used = true;
    IgnoreFileSizeSignal();
    const int folder = m_folder.get();
    const bool synced = m_options.Sync == Durability::Synced;
    if (Exists())
        if (const int err = CheckWritable(folder, m_name))
            return FileResult::Failed(err);

    std::string temp;
    UniqueFd out;
    for (int attempt = 0; !out; ++attempt) {
        temp = TempName(m_name);
        // Private from the first byte: the old file's mode is given only once the text is in.
        out.reset(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && (errno != EEXIST || attempt >= 100))
            return FileResult::Failed(errno);
    }
    const auto abandon = [&](FileResult why) {
        out.reset();
        ::unlinkat(folder, temp.c_str(), 0);
        return why;
    };

    if (FileResult filled = fill(out.get()); !filled)
        return abandon(std::move(filled));
    mode_t mode = Exists() ? m_stat.st_mode & 07777 : m_options.NewMode & ~CurrentUmask() & 07777;
    if (Exists()) {
        KeepOwner(out.get(), m_stat);
        mode = KeptMode(out.get(), m_stat);
    }
    if (::fchmod(out.get(), mode) != 0)
        return abandon(FileResult::Failed(errno));
    if (synced && ::fsync(out.get()) != 0)
        return abandon(FileResult::Failed(errno));
    if (::close(out.release()) != 0)
        return abandon(FileResult::Failed(errno));

    // The name must still be what was opened: a file swapped in meanwhile (or a link to one) is
    // neither replaced nor written through.
    struct stat now { };
    const bool present = ::fstatat(folder, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (Exists() && (!present || now.st_dev != m_stat.st_dev || now.st_ino != m_stat.st_ino))
        return abandon(
            FileResult::Failed(ESTALE, "the file was moved or replaced while it was being rewritten"));
    if (!Exists() && (present || errno != ENOENT))
        return abandon(
            FileResult::Failed(EEXIST, "another file of that name appeared while it was being written"));

    const int renamed = Exists() ? (::renameat(folder, temp.c_str(), folder, m_name.c_str()) == 0 ? 0 : errno)
                                 : RenameNoReplace(temp, m_name, folder);
    if (renamed != 0)
        return abandon(FileResult::Failed(renamed));
    if (synced)
        (void)::fsync(folder); // makes the rename durable; the data itself is already on the disk
    SweepTemporaryFiles(folder, IsTempName, kStaleTempSeconds); // what a killed or interrupted save left
    return FileResult::Ok();
}

FileResult ReplaceFileWith(const std::string& path, std::string_view bytes, const AtomicFileOptions& options)
{
    AtomicFile file(path, options);
    return file.Replace([&](int fd) {
        const int err = WriteAll(fd, bytes.data(), bytes.size());
        return err == 0 ? FileResult::Ok() : FileResult::Failed(err);
    });
}
