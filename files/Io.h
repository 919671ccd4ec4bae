// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing descriptors whole: short transfers continued, and a call a signal broke
// off (EINTR) made again. Every loop over read, write and their kin goes through these.
#include <cerrno>
#include <cstddef>
#include <sys/types.h>

// Calls `call` until it does not fail with EINTR; its last result (errno set when it failed).
template <typename Call> auto RetryOnInterrupt(Call&& call) -> decltype(call())
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// Writes all of `size` bytes to `fd` at its offset; 0 or the errno value (EIO when nothing more
// could be written).
int WriteAll(int fd, const void* bytes, std::size_t size);

// Writes all of `size` bytes to `fd` at `offset`; 0 or the errno value.
int WriteAllAt(int fd, const void* bytes, std::size_t size, off_t offset);

// Reads `size` bytes from `fd` at its offset, fewer only at the end of the file: the count read,
// or -1 on a read error (errno set).
ssize_t ReadFull(int fd, void* to, std::size_t size);

// Reads `size` bytes from `fd` at `offset`, fewer only at the end of the file: the count read,
// or -1 on a read error (errno set).
ssize_t ReadFullAt(int fd, void* to, std::size_t size, off_t offset);
