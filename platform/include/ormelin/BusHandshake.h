// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a D-Bus message bus answers at all, within a time limit.
//
// A D-Bus library waits for the connection handshake (authentication, then the bus's answer to
// Hello) without any limit of the caller's: sd-bus gives it 90 s. A bus that accepts connections
// and never answers (a stopped dbus-daemon, a socket nobody serves) would hold the caller that
// long. So the handshake is done here first, on a socket of our own with a deadline, and only a
// bus that completes it in time is handed to the library:
//   1. connect to the first unix: address of the list (path= or abstract=), non-blocking;
//   2. "\0AUTH EXTERNAL <uid in hex>\r\n", answered by "OK <guid>\r\n";
//   3. "BEGIN\r\n" and the Hello call, answered by a method return.
// The connection is closed again; the bus then gives the library's own connection its name.
// Header only: the program and the radio layers (each a library of its own) share it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ormelin {

// The system bus as sd-bus finds it: $DBUS_SYSTEM_BUS_ADDRESS, else the standard socket.
inline std::string SystemBusAddress()
{
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
}

// The session bus as sd-bus finds it: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
inline std::string SessionBusAddress()
{
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env)
        return env;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string("unix:path=") + runtime + "/bus" : std::string();
}

namespace handshake {

    using Clock = std::chrono::steady_clock;

    // The unescaped value of `key` in one address ("unix:path=/run/bus,guid=..."), or empty.
    inline std::string AddressValue(std::string_view address, std::string_view key)
    {
        const size_t colon = address.find(':');
        if (colon == std::string_view::npos)
            return {};
        std::string_view rest = address.substr(colon + 1);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string_view pair = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (pair.size() <= key.size() || pair.substr(0, key.size()) != key || pair[key.size()] != '=')
                continue;
            std::string out;
            const std::string_view v = pair.substr(key.size() + 1);
            for (size_t i = 0; i < v.size(); ++i) {
                if (v[i] == '%' && i + 2 < v.size()) {
                    out += char(std::strtol(std::string(v.substr(i + 1, 2)).c_str(), nullptr, 16));
                    i += 2;
                } else {
                    out += v[i];
                }
            }
            return out;
        }
        return {};
    }

    // Milliseconds left until `deadline`, at least 0.
    inline int Left(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? int(left.count()) : 0;
    }

    // Waits for `events` on `fd` until `deadline`; false when the time is up or poll fails.
    inline bool Wait(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, Left(deadline));
            if (n > 0)
                return (p.revents & events) != 0;
            if (n == 0 || errno != EINTR)
                return false;
        }
    }

    inline bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!Wait(fd, POLLOUT, deadline))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads into `got` until `enough` says it holds enough, or until the deadline.
    template <class Enough>
    bool ReceiveUntil(int fd, std::string& got, Clock::time_point deadline, Enough enough)
    {
        char buf[512];
        while (!enough(got)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!Wait(fd, POLLIN, deadline))
                    return false;
            } else {
                return false; // closed, or an error
            }
        }
        return true;
    }

    // The Hello method call to org.freedesktop.DBus: a little-endian message without a body, its
    // header fields PATH, INTERFACE, MEMBER and DESTINATION.
    inline std::string HelloMessage()
    {
        std::string m = { 'l', 1 /* method call */, 0, 1 /* protocol version */ };
        const auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                m += char((v >> (8 * i)) & 0xFF);
        };
        const auto pad = [&](size_t to) {
            while (m.size() % to)
                m += '\0';
        };
        u32(0); // body length
        u32(1); // serial
        u32(0); // header field array length, set below
        const auto field = [&](char code, char type, std::string_view value) {
            pad(8);
            m += code;
            m += '\1';
            m += type;
            m += '\0';
            pad(4);
            u32(uint32_t(value.size()));
            m += value;
            m += '\0';
        };
        field(1, 'o', "/org/freedesktop/DBus");
        field(2, 's', "org.freedesktop.DBus");
        field(3, 's', "Hello");
        field(6, 's', "org.freedesktop.DBus");
        const uint32_t fields = uint32_t(m.size() - 16);
        for (int i = 0; i < 4; ++i)
            m[12 + size_t(i)] = char((fields >> (8 * i)) & 0xFF);
        pad(8);
        return m;
    }

} // namespace handshake

// Whether the bus at `address` completes the handshake (steps 1 to 3 above) within `limit`.
// An address list without a unix: address (tcp:, or an empty one) cannot be checked here and
// counts as answering: the library then tries it as before.
inline bool BusAnswers(const std::string& address, std::chrono::milliseconds limit)
{
    using namespace handshake;
    const Clock::time_point deadline = Clock::now() + limit;
    std::string path, abstract;
    for (size_t from = 0; from <= address.size();) {
        const size_t semi = std::min(address.find(';', from), address.size());
        const std::string_view one = std::string_view(address).substr(from, semi - from);
        from = semi + 1;
        if (one.substr(0, 5) != "unix:")
            continue;
        path = AddressValue(one, "path");
        abstract = AddressValue(one, "abstract");
        if (!path.empty() || !abstract.empty())
            break;
    }
    sockaddr_un where {};
    where.sun_family = AF_UNIX;
    const std::string& name = path.empty() ? abstract : path;
    if (name.empty())
        return true;
    if (name.size() + 1 > sizeof where.sun_path)
        return false;
    const size_t offset = path.empty() ? 1 : 0; // an abstract name starts with a zero byte
    std::memcpy(where.sun_path + offset, name.data(), name.size());
    const socklen_t length
        = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (path.empty() ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (!Wait(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0
            || error)
            return false;
    }
    std::string uid;
    for (const char c : std::to_string(::geteuid())) {
        static constexpr char kHex[] = "0123456789abcdef";
        uid += kHex[uint8_t(c) >> 4];
        uid += kHex[uint8_t(c) & 15];
    }
    std::string got;
    if (!SendAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", deadline)
        || !ReceiveUntil(
            fd, got, deadline, [](const std::string& g) { return g.find("\r\n") != std::string::npos; })
        || got.rfind("OK ", 0) != 0)
        return false;
    got.clear();
    // The answer to Hello: a message whose fixed 16-byte head says "method return" (2).
    return SendAll(fd, "BEGIN\r\n" + HelloMessage(), deadline)
        && ReceiveUntil(fd, got, deadline, [](const std::string& g) { return g.size() >= 16; })
        && got[1] == 2;
}

} // namespace ormelin
