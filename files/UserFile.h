// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening paths that come from outside the program (a photo the user picked, a file in an
// import folder, a path read from settings.ini) without ever blocking on them or reading
// something that is not a plain file.
#include <string>

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The outcome of opening a user-supplied path.
struct OpenedFile {
    UniqueFd Fd; // open read-only, blocking reads, close-on-exec; empty on failure
    int Error = 0; // errno of the failed open or fstat; 0 otherwise
    bool NotRegular = false; // the path names a FIFO, a device, a socket or a folder

    explicit operator bool() const { return bool(Fd); }
    // "No such file or directory", "not a regular file", ...: why the open failed; empty on success.
    std::string Reason() const;
};

// Opens `path` read-only. Symbolic links are followed; the open never waits (O_NONBLOCK, so a
// FIFO with no writer cannot hang the caller) and anything but a regular file is refused and
// closed again. On success the descriptor is switched back to blocking reads.
OpenedFile OpenRegularFile(const std::string& path);

// True when `path` names a regular file (links followed). Never opens the path.
bool IsRegularFile(const std::string& path);

// True when `a` and `b` are regular files (OpenRegularFile) of the same size holding the same
// bytes. False when either cannot be opened or read.
bool SameFileBytes(const std::string& a, const std::string& b);
