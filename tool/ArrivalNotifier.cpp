// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/ArrivalNotifier.h"

#include "ormelin/BusHandshake.h"
#include "tool/DefaultStore.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kShowPhotos = "show-photos";
// Notifications kept for their action: a server that never says one was closed does not make
// the list grow without end.
constexpr size_t kMaxShown = 64;

// Milliseconds for poll() until the connection's absolute monotonic deadline, at most a minute.
int TimeoutMs(uint64_t absoluteUsec)
{
    if (absoluteUsec == UINT64_MAX)
        return -1;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
    if (absoluteUsec <= nowUsec)
        return 0;
    const uint64_t ms = (absoluteUsec - nowUsec + 999) / 1000;
    return ms > 60000 ? 60000 : int(ms);
}

// The program beside this tool (the build tree, an installed copy), else by the PATH.
std::string ProgramPath()
{
    const std::string beside = ExecutableDir() + "ormelin";
    return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string("ormelin");
}

} // namespace

ArrivalNotifier::ArrivalNotifier() = default;
ArrivalNotifier::~ArrivalNotifier() = default;

void ArrivalNotifier::Drop()
{
    m_proxy.reset();
    m_connection.reset();
    m_shown.clear();
    m_tokens.clear();
}

bool ArrivalNotifier::Send(const Arrival& arrival)
{
    try {
        if (!m_proxy) {
            // The library's handshake has no limit of ours: a bus that does not answer it in
            // a second (stopped, a socket nobody serves) must not hold the watch.
            if (!ormelin::BusAnswers(ormelin::SessionBusAddress(), std::chrono::milliseconds(1000))) {
                std::cerr << "ormelin-tool: no desktop notification: the session bus does not answer\n";
                return false;
            }
            m_connection = sdbus::createSessionBusConnection();
            m_proxy = sdbus::createProxy(*m_connection, kService, kPath);
            m_proxy->uponSignal("ActionInvoked")
                .onInterface(kInterface)
                .call([this](uint32_t id, const std::string& action) { Invoked(id, action); });
            m_proxy->uponSignal("ActivationToken")
                .onInterface(kInterface)
                .call([this](uint32_t id, const std::string& token) {
                    if (m_shown.count(id) != 0)
                        m_tokens[id] = token;
                });
            m_proxy->uponSignal("NotificationClosed")
                .onInterface(kInterface)
                .call([this](uint32_t id, uint32_t /*reason*/) {
                    m_shown.erase(id);
                    m_tokens.erase(id);
                });
            m_proxy->finishRegistration();
        }
        std::map<std::string, sdbus::Variant> hints;
        hints.emplace("desktop-entry", sdbus::Variant(std::string("org.ormelin.Ormelin")));
        hints.emplace("category", sdbus::Variant(std::string("presence")));
        uint32_t id = 0;
        m_proxy->callMethod("Notify")
            .onInterface(kInterface)
            .withTimeout(std::chrono::seconds(2))
            .withArguments(std::string("Ormelin"), uint32_t(0), std::string("org.ormelin.Ormelin"),
                arrival.Title, arrival.Note, std::vector<std::string> { kShowPhotos, "Show photos" }, hints,
                int32_t(-1))
            .storeResultsTo(id);
        if (m_shown.size() >= kMaxShown)
            m_shown.erase(m_shown.begin());
        m_shown[id] = arrival;
        return true;
    } catch (const sdbus::Error& e) {
        std::cerr << "ormelin-tool: no desktop notification: " << e.getMessage() << '\n';
        Drop();
        return false;
    }
}

pollfd ArrivalNotifier::Wait(int& timeoutMs)
{
    timeoutMs = -1;
    if (!m_connection)
        return { -1, 0, 0 };
    try {
        // Messages read while a call waited for its reply are queued, not on the descriptor.
        Dispatch();
        if (!m_connection)
            return { -1, 0, 0 };
        const auto data = m_connection->getEventLoopPollData();
        timeoutMs = TimeoutMs(data.timeout_usec);
        return { data.fd, data.events, 0 };
    } catch (const sdbus::Error& e) {
        std::cerr << "ormelin-tool: the session bus went away: " << e.getMessage() << '\n';
        Drop();
        return { -1, 0, 0 };
    }
}

void ArrivalNotifier::Dispatch()
{
    try {
        while (m_connection && m_connection->processPendingRequest()) { }
    } catch (const sdbus::Error& e) {
        // The next notification connects again.
        std::cerr << "ormelin-tool: the session bus went away: " << e.getMessage() << '\n';
        Drop();
    }
}

std::vector<std::string> ArrivalNotifier::ShowArguments(const Arrival& arrival)
{
    if (!arrival.Place.empty())
        return { "--place", arrival.Place };
    return { "--cell", arrival.Cell };
}

void ArrivalNotifier::Invoked(uint32_t id, const std::string& action)
{
    const auto shown = m_shown.find(id);
    if (shown == m_shown.end() || action != kShowPhotos)
        return; // another program's notification, or an action we did not offer
    std::string token;
    if (const auto given = m_tokens.find(id); given != m_tokens.end())
        token = given->second;
    std::cout << "showing photos: " << shown->second.Title << std::endl;
    StartDetached(ProgramPath(), ShowArguments(shown->second), token);
}

bool StartDetached(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& token)
{
    // Children are not waited for and leave no zombie (the flag does not pass to them).
    struct sigaction reap { };
    reap.sa_handler = SIG_DFL;
    reap.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&reap.sa_mask);
    ::sigaction(SIGCHLD, &reap, nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("XDG_ACTIVATION_TOKEN=", 0) != 0 && entry.rfind("DESKTOP_STARTUP_ID=", 0) != 0)
            environment.emplace_back(entry);
    }
    if (!token.empty()) {
        environment.push_back("XDG_ACTIVATION_TOKEN=" + token);
        environment.push_back("DESKTOP_STARTUP_ID=" + token);
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args { program };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The watch blocks its stop signals and catches them: the program starts with neither.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::cerr << "ormelin-tool: cannot start " << program << ": " << std::strerror(failed) << '\n';
        return false;
    }
    return true;
}
