// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/Io.h"

#include <unistd.h>

namespace {

// Moves all of `size` bytes with `transfer(p, left, offset)` (offset -1: the descriptor's own);
// the count moved, or -1 on an error (errno set).
template <typename Byte, typename Transfer>
ssize_t Whole(Byte* p, std::size_t size, off_t offset, Transfer transfer)
{
    // Counts the bytes moved so far; an explicit offset advances by it, so each retry after a
    // partial transfer resumes right after the last byte moved.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt(
            [&] { return transfer(p + done, size - done, offset < 0 ? offset : offset + off_t(done)); });
        if (n < 0)
            return -1;
        // A zero transfer ends the loop early: end of file for reads, and for writes a short total
        // that WriteWhole turns into EIO.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

int WriteWhole(int fd, const void* bytes, std::size_t size, off_t offset)
{
    const ssize_t put
        = Whole(static_cast<const char*>(bytes), size, offset, [fd](const char* p, std::size_t n, off_t at) {
              // A negative offset selects write, which uses and advances the descriptor's own
              // offset; any other offset selects pwrite, which leaves that offset unchanged.
              return at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, at);
          });
    // The -1 from Whole carries errno, read here before any other call can change it.
    if (put < 0)
        return errno;
    return std::size_t(put) == size ? 0 : EIO;
}

} // namespace

int WriteAll(int fd, const void* bytes, std::size_t size)
{
    return WriteWhole(fd, bytes, size, -1);
}

int WriteAllAt(int fd, const void* bytes, std::size_t size, off_t offset)
{
    return WriteWhole(fd, bytes, size, offset);
}

ssize_t ReadFull(int fd, void* to, std::size_t size)
{
    return Whole(
        static_cast<char*>(to), size, -1, [fd](char* p, std::size_t n, off_t) { return ::read(fd, p, n); });
}

ssize_t ReadFullAt(int fd, void* to, std::size_t size, off_t offset)
{
    return Whole(static_cast<char*>(to), size, offset,
        [fd](char* p, std::size_t n, off_t at) { return ::pread(fd, p, n, at); });
}
