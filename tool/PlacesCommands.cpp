// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/PlacesCommands.h"

#include "cell/CellId.h"
#include "cell/CellTowerReader.h"
#include "files/UserFile.h"
#include "ormelin/BusHandshake.h"
#include "places/PlaceBook.h"
#include "store/CellStore.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "text/Json.h"
#include "text/Utf8.h"
#include "tool/ArrivalNotifier.h"
#include "tool/DefaultStore.h"
#include "tool/Options.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStop(int)
{
    g_stop = 1;
}

void StopOnSignals()
{
    struct sigaction stop { };
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
}

// Sleeps `seconds`, waking early when asked to stop.
void Pause(double seconds)
{
    // One sleep, no ticks in between: a signal (SIGINT, SIGTERM) ends it early.
    timespec left { time_t(seconds), long((seconds - std::floor(seconds)) * 1e9) };
    while (!g_stop && ::nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

std::optional<double> Seconds(
    const std::optional<std::string>& text, double def, double least, std::string& error)
{
    if (!text)
        return def;
    try {
        size_t used = 0;
        const double v = std::stod(*text, &used);
        if (used == text->size() && std::isfinite(v) && v >= least)
            return v;
    } catch (const std::exception&) {
    }
    error = "'" + *text + "' is not a number of seconds or minutes we can use";
    return std::nullopt;
}

// The cell notes of the store at `store` (cell -> note).
Valued<std::map<std::string, std::string>> CellNotes(const std::string& store)
{
    std::map<std::string, std::string> notes;
    const Valued<std::vector<CellRecord>> cells = Store(store).Cells();
    if (!cells)
        return Valued<std::map<std::string, std::string>>::Failed(cells.Status);
    for (const CellRecord& cell : cells.Value) {
        if (!cell.Note.empty())
            notes.emplace(cell.Cell, cell.Note);
    }
    return Valued<std::map<std::string, std::string>>::Of(std::move(notes));
}

int List(const std::string& store, bool json)
{
    const std::vector<NamedPlace> places = ReadPlaceBook(store);
    std::ostringstream o;
    for (const NamedPlace& p : places) {
        if (json) {
            o << "{\"place\":" << JsonString(p.Name) << ",\"note\":" << JsonString(p.Note) << ",\"cells\":[";
            for (size_t i = 0; i < p.Cells.size(); ++i)
                o << (i ? "," : "") << JsonString(p.Cells[i]);
            o << "]}\n";
        } else {
            o << p.Name << (p.Note.empty() ? "" : "  " + p.Note) << '\n';
            for (const std::string& cell : p.Cells)
                o << "  " << cell << '\n';
        }
    }
    std::cout << o.str();
    return kDone;
}

int Learn(const std::string& store, const std::string& name, double minutes, double interval)
{
    const std::string problem = PlaceNameProblem(name);
    if (!problem.empty())
        return Usage("'" + name + "' cannot name a place: " + problem);
    StopOnSignals();
    PlaceLearner learner;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(minutes * 60);
    std::cerr << "learning " << name << " for " << minutes << " minutes: stay here (Ctrl-C ends it early)\n";
    while (!g_stop) {
        std::vector<std::string> neighbours;
        CellFailure why = CellFailure::None;
        const std::string cell = QueryCellWithNeighbours(neighbours, why);
        const auto now = std::chrono::steady_clock::now();
        learner.Observe(cell, std::chrono::duration<double>(now - start).count(), neighbours);
        if (now >= end)
            break;
        Pause(interval);
    }
    const std::vector<std::string> cells = learner.Learned();
    if (cells.empty())
        return Complain("no cell was seen long enough to learn " + name + "; nothing was changed");
    AddPlaceCells(store, name, cells);
    for (const std::string& cell : cells)
        std::cout << name << "  " << cell << '\n';
    return kDone;
}

// The autostart folder, where the entry that starts `watch --autostart` lies (see
// paths/Reminders.h); empty when there is no home to find it in.
std::string AutostartFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/autostart";
    if (home != nullptr)
        return std::string(home) + "/.config/autostart";
    return {};
}

constexpr const char* kAutostartEntry = "org.ormelin.Ormelin.Reminders.desktop";

// "Remind me when I arrive" as the settings screen turns it on and off: the autostart entry.
// A watch started by it (--autostart) ends once the entry is gone; the folder is watched with
// inotify, so that a watch asleep until the next cell change hears of it at once.
class RemindersSwitch {
public:
    explicit RemindersSwitch(bool autostart)
        : m_autostart(autostart)
    {
        const std::string folder = AutostartFolder();
        if (!autostart || folder.empty())
            return;
        m_fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (m_fd)
            ::inotify_add_watch(m_fd.get(), folder.c_str(),
                IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF);
    }
    // True when reminders were turned off (never for a watch the entry did not start).
    bool Off() const
    {
        const std::string folder = AutostartFolder();
        return m_autostart && !folder.empty()
            && ::access((folder + "/" + kAutostartEntry).c_str(), F_OK) != 0;
    }
    // A descriptor that is readable when the folder changed (-1: none); Drain empties it.
    int Fd() const { return m_fd ? m_fd.get() : -1; }
    void Drain() const
    {
        char events[4096];
        while (m_fd && ::read(m_fd.get(), events, sizeof events) > 0) { }
    }

private:
    bool m_autostart;
    UniqueFd m_fd;
};

struct WatchOptions {
    std::string Store;
    double Interval = 60;
    time_t LeaveSeconds = kLeaveSeconds;
    long Polls = 0; // ends after this many cells observed; 0: never
    bool Autostart = false;
};

// `ormelin-tool watch`: follows the serving cell and tells each arrival. Where the radio layer
// notifies changes of the serving cell, it sleeps until one comes (no wakeups while the cell
// stays); where it offers none, or once its notifications end (its system bus went away), it
// asks every Interval seconds. Between two looks it sleeps in one ppoll, with the stop signals
// let through only there, over the radio's descriptor, the notification connection (a "Show
// photos" invoked) and the autostart folder.
class Watcher {
public:
    explicit Watcher(WatchOptions options)
        : m_options(std::move(options))
        , m_switch(m_options.Autostart)
        , m_start(std::chrono::steady_clock::now())
    {
    }

    int Run()
    {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &stopSignals, &m_waitMask); // delivered only inside ppoll
        StopOnSignals();
        if (CellNotifications notifications; notifications.Offered()) {
            if (!FollowNotifications(notifications))
                return m_failed ? kBadInput : kDone;
            std::cerr << "ormelin-tool: the radio layer's notifications ended: asking every "
                      << m_options.Interval << " s\n";
        }
        Poll();
        return kDone;
    }

private:
    time_t Seconds() const
    {
        return time_t(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_start)
                .count());
    }

    // The store may have changed since the last look.
    void Refresh()
    {
        try {
            const auto notes = CellNotes(m_options.Store);
            if (!notes) {
                std::cerr << "ormelin-tool: " << notes.Status.Reason << '\n';
                return;
            }
            m_watch.Update(ReadPlaceBook(m_options.Store), notes.Value);
        } catch (const IniError& e) {
            std::cerr << "ormelin-tool: " << e.what() << '\n';
        }
    }

    void Tell(const std::optional<Arrival>& arrival)
    {
        if (arrival) {
            std::cout << "arrived: " << arrival->Title << ": " << arrival->Note << std::endl;
            m_notifier.Send(*arrival);
        }
    }

    // One more cell observed: true when --polls says the watch is done.
    bool Counted() { return m_options.Polls > 0 && ++m_observed >= m_options.Polls; }

    // Sleeps until `radioFd` is readable (-1: none) or `seconds` have passed (negative: no limit),
    // handling the notification connection meanwhile. False when the watch is to end: a stop
    // signal, reminders turned off, or a wait that failed (m_failed).
    bool Sleep(int radioFd, double seconds, bool& radioReady)
    {
        radioReady = false;
        const auto deadline = m_clock.now() + std::chrono::duration<double>(seconds < 0 ? 0 : seconds);
        for (;;) {
            if (g_stop || m_switch.Off())
                return false;
            int busMs = -1;
            pollfd fds[3] = { { radioFd, POLLIN, 0 }, m_notifier.Wait(busMs), { m_switch.Fd(), POLLIN, 0 } };
            int waitMs = busMs;
            if (seconds >= 0) {
                const auto left
                    = std::chrono::ceil<std::chrono::milliseconds>(deadline - m_clock.now()).count();
                if (left <= 0)
                    return true;
                waitMs = waitMs < 0 ? int(std::min<long long>(left, 3600000))
                                    : int(std::min<long long>(left, waitMs));
            }
            timespec wait { waitMs / 1000, (waitMs % 1000) * 1000000L };
            if (::ppoll(fds, 3, waitMs < 0 ? nullptr : &wait, &m_waitMask) < 0) {
                if (errno == EINTR)
                    continue;
                std::cerr << "ormelin-tool: cannot wait: " << std::strerror(errno) << '\n';
                m_failed = true;
                return false;
            }
            if (fds[1].revents != 0 || busMs == 0)
                m_notifier.Dispatch();
            if (fds[2].revents != 0)
                m_switch.Drain();
            if (fds[0].revents != 0) {
                radioReady = true;
                return true;
            }
        }
    }

    // The event-driven watch. False when it is to end; true when the layer's notifications
    // ended and the watch goes on asking.
    bool FollowNotifications(CellNotifications& notifications)
    {
        m_watch = ArrivalWatch { m_options.LeaveSeconds, 1 };
        bool ready = false;
        while (Sleep(notifications.Fd(), -1, ready)) {
            for (const std::string& cell : notifications.Take()) {
                const time_t at = Seconds();
                if (m_last)
                    m_watch.Observe(*m_last, at); // the previous cell served until now
                if (cell != m_last)
                    Refresh();
                Tell(m_watch.Observe(cell, at));
                m_last = cell;
                if (Counted())
                    return false;
            }
            if (notifications.Ended())
                return true;
        }
        return false;
    }

    // The watch that asks the radio layer every Interval seconds.
    void Poll()
    {
        bool ready = false;
        if (!m_last)
            m_watch = ArrivalWatch { m_options.LeaveSeconds };
        do {
            const std::string cell = QueryCellId();
            const time_t at = Seconds();
            if (cell != m_last) {
                Refresh();
                m_last = cell;
            }
            Tell(m_watch.Observe(cell, at));
            if (Counted())
                return;
        } while (Sleep(-1, m_options.Interval, ready));
    }

    WatchOptions m_options;
    RemindersSwitch m_switch;
    ArrivalNotifier m_notifier;
    ArrivalWatch m_watch;
    std::optional<std::string> m_last; // the cell observed last
    long m_observed = 0;
    bool m_failed = false;
    sigset_t m_waitMask {};
    std::chrono::steady_clock m_clock;
    const std::chrono::steady_clock::time_point m_start;
};

} // namespace

int PlacesCommand(int argc, char** argv)
{
    const std::string verb = argc > 2 && argv[2][0] != '-' ? argv[2] : "";
    const int first = verb.empty() ? 2 : 3;
    std::string error;
    const auto args
        = ParseArguments(argc, argv, first, { "--store", "--minutes", "--interval" }, verb.empty(), error);
    if (!args)
        return Usage(error);
    const std::string store
        = StoreFolder(args->Get("--store"), verb.empty() ? MissingFolder::Leave : MissingFolder::Make);
    if (store.empty())
        return kBadInput;
    const std::vector<std::string>& words = args->words;
    try {
        if (verb.empty()) {
            if (!words.empty())
                return Usage("places takes no arguments but --store and --json");
            return List(store, args->json);
        }
        if (verb == "learn") {
            if (words.size() != 1)
                return Usage("places learn needs one place name");
            const auto minutes = Seconds(args->Get("--minutes"), 5, 0, error);
            const auto interval = Seconds(args->Get("--interval"), 10, 0.05, error);
            if (!minutes || !interval)
                return Usage(error);
            return Learn(store, words[0], *minutes, *interval);
        }
        if (verb == "add" || verb == "remove") {
            if (words.size() < 2)
                return Usage("places " + verb + " needs a place name and at least one cell");
            const std::vector<std::string> cells(words.begin() + 1, words.end());
            for (const std::string& cell : cells) {
                if (!IsValidCellId(cell))
                    return Complain("'" + cell + "' is not a cell id (four numbers: MCC-MNC-LAC-CID)");
            }
            if (verb == "add")
                AddPlaceCells(store, words[0], cells);
            else
                RemovePlaceCells(store, words[0], cells);
            return kDone;
        }
        if (verb == "note") {
            if (words.size() != 2)
                return Usage("places note needs a place name and the note");
            SetPlaceNote(store, words[0], words[1]);
            return kDone;
        }
        if (verb == "forget") {
            if (words.size() != 1)
                return Usage("places forget needs one place name");
            return RemovePlace(store, words[0]) ? kDone : Complain("there is no place named " + words[0]);
        }
    } catch (const IniError& e) {
        return Complain(e.what());
    }
    return Usage("unknown places command '" + verb + "'");
}

int WatchCommand(int argc, char** argv)
{
    std::string error;
    // --autostart: started by the session's autostart entry, which the settings screen removes
    // to turn reminders off; the watcher then ends.
    bool autostart = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const bool flag = i >= 2 && std::string_view(argv[i]) == "--autostart";
        autostart = autostart || flag;
        if (!flag)
            rest.push_back(argv[i]);
    }
    const auto args = ParseArguments(int(rest.size()), rest.data(), 2,
        { "--store", "--interval", "--leave-after", "--polls" }, false, error);
    if (!args)
        return Usage(error);
    if (!args->words.empty())
        return Usage("watch takes no arguments but its options");
    const auto interval = Seconds(args->Get("--interval"), 60, 0.05, error);
    const auto leave = Seconds(args->Get("--leave-after"), double(kLeaveSeconds), 0, error);
    const auto polls = Seconds(args->Get("--polls"), 0, 0, error);
    if (!interval || !leave || !polls)
        return Usage(error);
    const std::string store = StoreFolder(args->Get("--store"), MissingFolder::Leave);
    if (store.empty())
        return kBadInput;

    // One watcher per user and store: started by the autostart entry and by the user unit alike,
    // the second one leaves at once.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string lockPath
        = (runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/" : store + ".")
        + "ormelin-watch-" + std::to_string(std::hash<std::string> {}(store)) + ".lock";
    const UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "ormelin-tool: another watch already follows this store\n";
        return kDone;
    }

    return Watcher({ store, *interval, time_t(*leave), long(*polls), autostart }).Run();
}
