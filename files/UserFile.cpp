// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/UserFile.h"

#include "files/Io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

UniqueFd::~UniqueFd()
{
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

// Closes only a held descriptor (negative means none) and then keeps fd; the destructor and move
// assignment both go through here.
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::string OpenedFile::Reason() const
{
    if (NotRegular)
        return "not a regular file";
    if (Error != 0)
        return std::strerror(Error);
    return {};
}

OpenedFile OpenRegularFile(const std::string& path)
{
    OpenedFile result;
    // O_NOCTTY keeps a terminal device, opened before it is refused, from becoming the process's
    // controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        result.Error = errno;
        return result;
    }
    struct stat st { };
    // The type is checked on the open descriptor, not the path, so it is the very file that will
    // be read.
    if (::fstat(fd.get(), &st) != 0) {
        result.Error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.NotRegular = true;
        return result;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // When F_GETFL fails, the flag stays set and the file is still returned.
    if (flags >= 0)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    result.Fd = std::move(fd);
    return result;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFileBytes(const std::string& a, const std::string& b)
{
    const OpenedFile first = OpenRegularFile(a);
    const OpenedFile second = OpenRegularFile(b);
    struct stat sa { };
    struct stat sb { };
    // Unequal sizes settle it without reading a byte.
    if (!first || !second || ::fstat(first.Fd.get(), &sa) != 0 || ::fstat(second.Fd.get(), &sb) != 0
        || sa.st_size != sb.st_size)
        return false;
    std::vector<char> one(65536);
    std::vector<char> two(65536);
    while (true) {
        const ssize_t n = ReadFull(first.Fd.get(), one.data(), one.size());
        const ssize_t m = ReadFull(second.Fd.get(), two.data(), two.size());
        // ReadFull gives a short count only at end of file, so equal files give equal counts at
        // each step: two 100000-byte files give 65536, then 34464, then 0.
        if (n < 0 || n != m || std::memcmp(one.data(), two.data(), size_t(n)) != 0)
            return false;
        if (n == 0)
            return true;
    }
}
