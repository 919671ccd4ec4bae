// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/CellsCommands.h"

#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"
#include "text/Json.h"
#include "tool/DefaultStore.h"
#include "tool/Options.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Set by OnStopSignal and read by the progress callback: the number of the stop signal that came,
// or 0 while none has. It is a volatile sig_atomic_t so that the handler may write it.
volatile std::sig_atomic_t g_stopSignal = 0;

// Only records the signal. The load notices it at its next progress call, when the callback
// returns false.
extern "C" void OnStopSignal(int signal)
{
    g_stopSignal = signal;
}

// Fixed-point text with `decimals` digits after the point; for example, Fixed(12.345, 1) gives
// "12.3".
std::string Fixed(double v, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Plural(1, "row", "rows") gives "1 row", and both 0 and 2 take the plural ("0 rows", "2 rows").
std::string Plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int CellsLoadCommand(int argc, char** argv)
{
    std::string error;
    // Words start at argv[3], after "cells load". Only --db takes a value, and --json is refused
    // as an unknown option.
    const auto args = ParseArguments(argc, argv, 3, { "--db" }, false, error);
    if (!args)
        return Usage(error);
    if (args->words.size() != 1)
        return Usage("cells load needs exactly one CSV file");
    const std::string& csv = args->words.front();
    // Make, because the load writes the database into the per-user data folder.
    const std::string db = CellDatabasePath(args->Get("--db"), MissingFolder::Make);

    // SIGINT and SIGTERM end the load cleanly: the temporary file goes, the old database stays.
    struct sigaction stop { };
    stop.sa_handler = OnStopSignal;
    stop.sa_flags = SA_RESTART; // reads and writes go on; the load looks at the flag between chunks
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);

    // The progress bar is drawn only on a terminal, so a redirected stderr gets no carriage-return
    // lines.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // The last percent drawn. It starts at -1 so that the first call, even at 0 %, draws the bar.
    int shown = -1;
    const CellLoadResult r = LoadCellDatabase(csv, db, [&](std::uint64_t done, std::uint64_t total) {
        if (terminal && total > 0) {
            // For example, done 150 of total 600 gives 25 %, and the bar is 25 * 30 / 100 = 7 '#'
            // wide. The line is redrawn only when the percent changes.
            const int percent = int(done * 100 / total);
            if (percent != shown) {
                shown = percent;
                const int bar = percent * 30 / 100;
                // %.*s takes the first `bar` characters of the 30 '#', and %*s pads with 30 - bar
                // spaces, so the brackets keep a fixed width.
                std::fprintf(stderr, "\rLoading cell positions [%.*s%*s] %3d%%", bar,
                    "##############################", 30 - bar, "", percent);
            }
        }
        // Returning false asks the load to cancel.
        return g_stopSignal == 0;
    });
    // Clears the progress line with a carriage return and erase-to-end-of-line before any message,
    // but only if a bar was drawn.
    if (terminal && shown >= 0)
        std::fputs("\r\033[K", stderr);
    if (r.cancelled) {
        Complain("interrupted; the cell database was not changed");
        // 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM. SIGINT is assumed when the
        // load was cancelled with no signal recorded.
        return 128 + (g_stopSignal ? int(g_stopSignal) : SIGINT);
    }
    if (!r.ok)
        return Complain(r.error + "; the cell database was not changed");
    std::cout << "Loaded " << Plural(r.rowsLoaded, "row", "rows") << " (" << Plural(r.cells, "cell", "cells")
              << ") into " << db << " in " << Fixed(r.seconds, 1) << " s; "
              << Plural(r.badLines, "bad line", "bad lines") << " skipped\n";
    return kDone;
}

int WhereCommand(int argc, char** argv)
{
    std::string error;
    // --json is accepted here, unlike in cells load.
    const auto args = ParseArguments(argc, argv, 2, { "--db" }, true, error);
    if (!args)
        return Usage(error);
    if (args->words.size() != 1)
        return Usage("where needs exactly one cell id (MCC-MNC-LAC-CID)");
    const std::string& text = args->words.front();
    const std::optional<CellKey> key = ParseCellKey(text);
    if (!key)
        return Complain("'" + text + "' is not a cell id (four numbers: MCC-MNC-LAC-CID)");
    // Leave: where only reads the database, so it makes no folder.
    const std::string db = CellDatabasePath(args->Get("--db"), MissingFolder::Leave);
    const auto cells = CellDatabase::Open(db, error);
    if (!cells)
        return Complain(
            error + (args->Get("--db") ? "" : "; load cell positions with 'ormelin-tool cells load FILE'"));
    // The id is rebuilt from the parsed numbers, so the output does not echo the text as typed.
    const std::string cell = std::to_string(key->mcc) + "-" + std::to_string(key->mnc) + "-"
        + std::to_string(key->area) + "-" + std::to_string(key->cell);
    const std::optional<CellPosition> p = cells->Find(*key);
    if (args->json) {
        std::cout << "{\"cell\":" << JsonString(cell) << ",\"known\":" << (p ? "true" : "false");
        if (p)
            std::cout << ",\"latitude\":" << Fixed(p->latitude, 6)
                      << ",\"longitude\":" << Fixed(p->longitude, 6) << ",\"range\":" << p->rangeMeters
                      << ",\"samples\":" << p->samples << ",\"radio\":" << JsonString(p->radio);
        std::cout << "}\n";
    } else if (p) {
        // Plain output: latitude, longitude and the range in metres.
        std::cout << Fixed(p->latitude, 6) << ' ' << Fixed(p->longitude, 6) << " \xC2\xB1" << p->rangeMeters
                  << " m\n";
    } else {
        std::cout << "unknown\n";
    }
    return kDone;
}
