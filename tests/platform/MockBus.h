#pragma once
// A private system-like D-Bus with the mock ModemManager on it, for the radio layer tests.
// Start() runs dbus-daemon and the mock (Debian's /usr/bin/python3), and points
// DBUS_SYSTEM_BUS_ADDRESS of this process at the bus; the destructor stops both.
#include <sys/types.h>

#include <cstdint>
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

    // Steer the mock: see tests/platform/mock_modemmanager.py.
    void SetScenario(const std::string& name, uint32_t delayMs = 0);
    void SetLocationText(const std::string& text);
    void SetPresent(bool present);
    // Ends the bus daemon, as when the system bus goes away.
    void StopBus();
    std::vector<std::pair<uint32_t, bool>> SetupCalls();

private:
    std::string folder_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
};
