// SPDX-License-Identifier: GPL-3.0-or-later
#include "MockBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Used both as the destination and as the interface name of every control call.
constexpr const char* kControlName = "org.ormelin.MockModemManager";

enum class Output { Pipe, Discard };

// Runs argv with stdout on a pipe (or discarded); returns the pid and the pipe's read end.
std::pair<pid_t, int> Spawn(const std::vector<std::string>& argv, Output output = Output::Pipe)
{
    // With Discard, out[0] stays -1 and out[1] is /dev/null, so the caller gets -1 as the pipe.
    int out[2] = { -1, -1 };
    if (output == Output::Pipe) {
        // O_CLOEXEC keeps these descriptors out of other children; dup2 gives the child a stdout
        // copy without that flag.
        if (pipe2(out, O_CLOEXEC) != 0)
            return { -1, -1 };
    } else if ((out[1] = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
        return { -1, -1 };
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers point into the caller's strings, which the forked child still has when execvp
    // reads them.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a crashed test
        dup2(out[1], STDOUT_FILENO);
        execvp(args[0], args.data());
        // 127 is the shell's status for a command that could not be run.
        _exit(127);
    }
    // The parent closes its write end so that reads reach end of file once the child exits.
    close(out[1]);
    if (pid < 0) {
        if (out[0] >= 0)
            close(out[0]);
        return { -1, -1 };
    }
    return { pid, out[0] };
}

// The first line the child prints, waiting at most 15 s.
std::string FirstLine(int fd)
{
    std::string line;
    pollfd p { fd, POLLIN, 0 };
    // Each byte waits up to 15 s on its own. End of file, a read error or the newline ends the
    // line, and the newline is not kept.
    while (poll(&p, 1, 15000) == 1) {
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(fd);
    return line;
}

// Takes the pid by reference and sets it to -1, so a second stop, such as StopBus and then the
// destructor, does nothing.
void Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // waitpid reaps the child, so no zombie remains.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Each call opens a new system bus connection, which follows the DBUS_SYSTEM_BUS_ADDRESS that
// StartBus set.
std::unique_ptr<sdbus::IProxy> Control()
{
    return sdbus::createProxy(sdbus::createSystemBusConnection(), kControlName, "/control");
}

} // namespace

MockBus::~MockBus()
{
    // The mock is stopped before the bus it is connected to.
    Stop(mock_);
    Stop(daemon_);
    if (!folder_.empty())
        std::filesystem::remove_all(folder_);
}

std::string MockBus::Start()
{
    if (std::string failure = StartBus(); !failure.empty())
        return failure;
    // The mock prints "ready" as its first line once it is on the bus.
    auto [mock, mockOut] = Spawn({ "/usr/bin/python3", ORMELIN_MOCK_MODEMMANAGER });
    mock_ = mock;
    if (mock < 0 || FirstLine(mockOut) != "ready")
        return "the mock ModemManager did not start";
    return {};
}

std::string MockBus::StartBus()
{
    char folder[] = "/tmp/ormelin-mockbus-XXXXXX";
    if (!mkdtemp(folder))
        return "cannot make a temporary folder";
    folder_ = folder;

    std::ifstream in(ORMELIN_MOCK_BUS_CONFIG);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    // Only the first @LISTEN@ in the template is replaced, with a socket in the private folder.
    const std::string placeholder = "@LISTEN@";
    size_t at = config.find(placeholder);
    if (at == std::string::npos)
        return "bus configuration template not found";
    config.replace(at, placeholder.size(), "unix:path=" + folder_ + "/bus");
    std::ofstream(folder_ + "/bus.conf") << config;

    // --print-address=1 makes the daemon write its address to descriptor 1, the pipe that
    // FirstLine reads.
    auto [daemon, daemonOut] = Spawn({ "dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--nofork",
        "--nopidfile", "--print-address=1" });
    daemon_ = daemon;
    std::string address = daemon < 0 ? "" : FirstLine(daemonOut);
    if (address.empty())
        return "dbus-daemon did not start";
    // Overwrites any existing value, so every system bus connection this process opens from now on
    // reaches the private bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    return {};
}

std::string MockBus::StartService(const std::vector<std::string>& command, const std::string& name)
{
    // The service is kept in mock_, so StopMock and the destructor stop it too.
    mock_ = Spawn(command, Output::Discard).first;
    if (mock_ < 0)
        return "cannot run " + command.front();
    auto bus = sdbus::createSystemBusConnection();
    auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    // Asks the daemon every 10 ms, up to 1500 times.
    for (int wait = 0; wait < 1500; ++wait) { // at most 15 s
        bool owned = false;
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(name)
            .storeResultsTo(owned);
        if (owned)
            return {};
        // A child that has already exited is reaped and reported at once, instead of waiting out
        // the whole limit.
        if (waitpid(mock_, nullptr, WNOHANG) == mock_) {
            mock_ = -1;
            return command.front() + " ended before it owned " + name;
        }
        usleep(10000);
    }
    return command.front() + " did not own " + name;
}

void MockBus::SetScenario(const std::string& name, uint32_t delayMs)
{
    Control()->callMethod("SetScenario").onInterface(kControlName).withArguments(name, delayMs);
}

void MockBus::SetCellInfo(const std::vector<std::map<std::string, sdbus::Variant>>& cells)
{
    Control()->callMethod("SetCellInfo").onInterface(kControlName).withArguments(cells);
}

void MockBus::SetLocationText(const std::string& text)
{
    Control()->callMethod("SetLocationText").onInterface(kControlName).withArguments(text);
}

void MockBus::StopBus()
{
    Stop(daemon_);
}

void MockBus::PauseBus(bool paused)
{
    // daemon_ stays positive only while the daemon runs; kill with -1 would signal every process
    // the caller may signal.
    if (daemon_ > 0)
        kill(daemon_, paused ? SIGSTOP : SIGCONT);
}

void MockBus::StopMock()
{
    Stop(mock_);
}

void MockBus::SetPresent(bool present)
{
    Control()->callMethod("SetPresent").onInterface(kControlName).withArguments(present);
}

std::vector<std::pair<uint32_t, bool>> MockBus::SetupCalls()
{
    // The reply is an array of (uint32, bool) structs, each copied into a pair.
    std::vector<sdbus::Struct<uint32_t, bool>> calls;
    Control()->callMethod("SetupCalls").onInterface(kControlName).storeResultsTo(calls);
    std::vector<std::pair<uint32_t, bool>> result;
    result.reserve(calls.size());
    for (const auto& c : calls)
        result.emplace_back(c.get<0>(), c.get<1>());
    return result;
}
