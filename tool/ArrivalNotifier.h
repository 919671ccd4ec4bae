// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reminders of `watch` as desktop notifications (org.freedesktop.Notifications on the
// session bus), each with the action "Show photos": when the user invokes it, the program is
// started with the slide show of that place (`ormelin --place NAME`, or `--cell CELL` for a cell
// outside any place); a running program is brought forward by its single-instance rule and opens
// the slide show itself. The activation token the notification server gives with the action goes
// with it, so that the desktop lets the window come forward.
//
// Single-threaded: the connection's messages are handled by Dispatch, which the watch calls when
// the descriptor of Wait() is readable (or its time is up); no thread and no wakeup of its own.
#include "places/PlaceBook.h"

#include <cstdint>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace sdbus {
class IConnection;
class IProxy;
} // namespace sdbus

class ArrivalNotifier {
public:
    ArrivalNotifier();
    ~ArrivalNotifier();
    ArrivalNotifier(const ArrivalNotifier&) = delete;
    ArrivalNotifier& operator=(const ArrivalNotifier&) = delete;

    // Shows the notification of `arrival`. False (with the reason on stderr) when the session
    // bus or the notification server cannot be reached; the next one tries again.
    bool Send(const Arrival& arrival);

    // What to wait for: the connection's descriptor and events (fd -1 while there is no
    // connection), and the milliseconds until the connection needs Dispatch anyway (-1: never).
    pollfd Wait(int& timeoutMs);
    // Handles what the notification server sent: an invoked "Show photos" starts the program.
    void Dispatch();

    // The arguments that start the program on `arrival`'s slide show (without the program).
    static std::vector<std::string> ShowArguments(const Arrival& arrival);

private:
    void Invoked(uint32_t id, const std::string& action);
    void Drop();

    std::unique_ptr<sdbus::IConnection> m_connection;
    std::unique_ptr<sdbus::IProxy> m_proxy;
    std::map<uint32_t, Arrival> m_shown; // the notifications on show, by id
    std::map<uint32_t, std::string> m_tokens; // the activation tokens given with actions
};

// Starts `program` with `arguments` and the activation token `token` (XDG_ACTIVATION_TOKEN and
// DESKTOP_STARTUP_ID; none when empty), detached: not waited for, never left a zombie, with
// the default signal mask and actions. False (with the reason on stderr) when it cannot start.
bool StartDetached(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& token);
