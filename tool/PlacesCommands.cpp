// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/PlacesCommands.h"

#include "cell/CellId.h"
#include "cell/CellTowerReader.h"
#include "exif/TagBlock.h"
#include "files/UserFile.h"
#include "ormelin/BusHandshake.h"
#include "places/PlaceBook.h"
#include "store/CellStore.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "text/Json.h"
#include "text/Utf8.h"
#include "tool/DefaultStore.h"
#include "tool/Options.h"

#include <sdbus-c++/sdbus-c++.h>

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

// Desktop notifications (org.freedesktop.Notifications on the session bus).
class Notifier {
public:
    bool Send(const Arrival& arrival)
    {
        try {
            if (!m_proxy) {
                // The library's handshake has no limit of ours: a bus that does not answer it in a
                // second (stopped, a socket nobody serves) must not hold the watch.
                if (!ormelin::BusAnswers(ormelin::SessionBusAddress(), std::chrono::milliseconds(1000))) {
                    std::cerr << "ormelin-tool: no desktop notification: the session bus does not answer\n";
                    return false;
                }
                m_connection = sdbus::createSessionBusConnection();
                m_proxy = sdbus::createProxy(
                    *m_connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
            }
            std::map<std::string, sdbus::Variant> hints;
            hints.emplace("desktop-entry", sdbus::Variant(std::string("org.ormelin.Ormelin")));
            hints.emplace("category", sdbus::Variant(std::string("presence")));
            uint32_t id = 0;
            m_proxy->callMethod("Notify")
                .onInterface("org.freedesktop.Notifications")
                .withTimeout(std::chrono::seconds(2))
                .withArguments(std::string("Ormelin"), uint32_t(0), std::string("org.ormelin.Ormelin"),
                    arrival.Title, arrival.Note, std::vector<std::string> { "show-photos", "Show photos" },
                    hints, int32_t(-1))
                .storeResultsTo(id);
            return true;
        } catch (const sdbus::Error& e) {
            std::cerr << "ormelin-tool: no desktop notification: " << e.getMessage() << '\n';
            m_proxy.reset();
            m_connection.reset();
            return false;
        }
    }

private:
    std::unique_ptr<sdbus::IConnection> m_connection;
    std::unique_ptr<sdbus::IProxy> m_proxy;
};

// The autostart entry that starts `watch --autostart` (see paths/Reminders.h).
bool AutostartEntryThere()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/')
        folder = config;
    else if (home != nullptr)
        folder = std::string(home) + "/.config";
    else
        return true;
    return ::access((folder + "/autostart/org.ormelin.Ormelin.Reminders.desktop").c_str(), F_OK) == 0;
}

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

    StopOnSignals();
    Notifier notifier;
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return time_t(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
    auto refresh = [&](ArrivalWatch& watch) {
        try {
            // The store may have changed.
            const auto notes = CellNotes(store);
            if (!notes) {
                std::cerr << "ormelin-tool: " << notes.Status.Reason << '\n';
                return;
            }
            watch.Update(ReadPlaceBook(store), notes.Value);
        } catch (const IniError& e) {
            std::cerr << "ormelin-tool: " << e.what() << '\n';
        }
    };
    auto tell = [&](const std::optional<Arrival>& arrival) {
        if (arrival) {
            std::cout << "arrived: " << arrival->Title << ": " << arrival->Note << std::endl;
            notifier.Send(*arrival);
        }
    };

    // Where the radio layer notifies changes of the serving cell, the watch sleeps until one comes:
    // no wakeups while the cell stays.
    if (CellNotifications notifications; notifications.Offered()) {
        ArrivalWatch watch { time_t(*leave), 1 };
        sigset_t stopSignals, waitMask;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask); // delivered only inside ppoll below
        std::optional<std::string> last;
        long n = 0;
        while (!g_stop) {
            pollfd ready { notifications.Fd(), POLLIN, 0 };
            if (::ppoll(&ready, 1, nullptr, &waitMask) < 0) {
                if (errno == EINTR)
                    continue;
                std::cerr << "ormelin-tool: cannot wait for the radio layer: " << std::strerror(errno)
                          << '\n';
                return kBadInput;
            }
            for (const std::string& cell : notifications.Take()) {
                const time_t at = seconds();
                if (last)
                    watch.Observe(*last, at); // the previous cell served until now
                if (cell != last)
                    refresh(watch);
                tell(watch.Observe(cell, at));
                last = cell;
                if (*polls > 0 && ++n >= long(*polls))
                    return kDone;
            }
            if (autostart && !AutostartEntryThere())
                break; // reminders were turned off
        }
        return kDone;
    }

    ArrivalWatch watch { time_t(*leave) };
    std::string last;
    for (long n = 1; !g_stop; ++n) {
        const std::string cell = QueryCellId();
        const time_t at = seconds();
        if (cell != last || n == 1) {
            refresh(watch);
            last = cell;
        }
        tell(watch.Observe(cell, at));
        if (*polls > 0 && n >= long(*polls))
            break;
        if (autostart && !AutostartEntryThere())
            break; // reminders were turned off
        Pause(*interval);
    }
    return kDone;
}
