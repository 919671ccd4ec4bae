// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private system-like D-Bus with a mock service on it, for the radio layer tests.
// Start() runs dbus-daemon and the mock ModemManager (Debian's /usr/bin/python3), and points
// DBUS_SYSTEM_BUS_ADDRESS of this process at the bus; the destructor stops both.
// StartBus() and StartService() do the same in two steps for another mock.
#include <sys/types.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class MockBus {
public:
    MockBus() = default;
    ~MockBus();
    MockBus(const MockBus&) = delete;
    MockBus& operator=(const MockBus&) = delete;

    // Empty on success, else what went wrong.
    std::string Start();
    // The bus alone.
    std::string StartBus();
    // Runs `command` on the bus started before; ready once it owns the bus name `name`.
    std::string StartService(const std::vector<std::string>& command, const std::string& name);

    // Steer the mock: see tests/platform/mock_modemmanager.py.
    void SetScenario(const std::string& name, uint32_t delayMs = 0);
    void SetLocationText(const std::string& text);
    // The cells Modem.GetCellInfo answers with (none: it fails, as on a modem that cannot tell).
    void SetCellInfo(const std::vector<std::map<std::string, sdbus::Variant>>& cells);
    void SetPresent(bool present);
    // Ends the bus daemon, as when the system bus goes away.
    void StopBus();
    // Stops (SIGSTOP) and continues the bus daemon: a bus that takes connections and never answers.
    void PauseBus(bool paused);
    // Ends the mock service, as when the service crashes.
    void StopMock();
    std::vector<std::pair<uint32_t, bool>> SetupCalls();

private:
    std::string folder_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
};
