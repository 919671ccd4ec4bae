// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/ExportCommand.h"

#include "places/PlaceExport.h"
#include "store/StoreError.h"
#include "text/Utf8.h"
#include "tool/DefaultStore.h"
#include "tool/Options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

int ExportCommand(int argc, char** argv)
{
    std::string error;
    // Words start at argv[2], after "export". All four options take a value, and --json is
    // refused.
    const auto args = ParseArguments(argc, argv, 2, { "--format", "--out", "--store", "--db" }, false, error);
    if (!args)
        return Usage(error);
    if (!args->words.empty())
        return Usage("export takes no arguments but its options");
    const auto formatName = args->Get("--format");
    if (!formatName)
        return Usage("export needs --format gpx|geojson|csv");
    const auto format = ParseExportFormat(*formatName);
    if (!format)
        return Usage("unknown format '" + *formatName + "' (gpx, geojson or csv)");
    const auto out = args->Get("--out");
    // An empty --out value is refused, while "-" and no --out both mean standard output.
    if (out && out->empty())
        return Usage("option '--out' needs a file name");

    const std::string store = StoreFolder(args->Get("--store"), MissingFolder::Leave);
    // StoreFolder has already printed the reason.
    if (store.empty())
        return kBadInput;
    const std::string database = CellDatabasePath(args->Get("--db"), MissingFolder::Leave);
    // The positions are opened before anything is read or written, so a failure here leaves no
    // partial output.
    const PositionSource positions = OpenPositionSource(database);
    if (!positions)
        return Complain(positions.Error + "; nothing exported");

    PlaceExport result;
    try {
        // An IniError from settings.ini ends the command before any output, so nothing is
        // exported.
        result = MakeExport(*format, ReadPlaces(store + "settings.ini", positions.Lookup));
    } catch (const IniError& e) {
        return Complain(std::string(e.what()) + "; nothing exported");
    }

    if (!out || *out == "-") {
        // On a terminal the notes' escape sequences are shown, not run; a pipe gets the file as it is.
        if (::isatty(STDOUT_FILENO) == 1)
            result.Text = EscapeControls(result.Text, LineEnds::Keep);
        // A short write, or a flush that fails, is reported with errno's text.
        if (std::fwrite(result.Text.data(), 1, result.Text.size(), stdout) != result.Text.size()
            || std::fflush(stdout) != 0)
            return Complain(std::string("standard output: ") + std::strerror(errno));
    } else {
        const FileResult written = WriteExportFile(*out, result.Text);
        if (!written)
            return Complain(*out + ": " + written.Reason + "; nothing exported");
    }
    // The count of left-out cells goes to stderr after the export is written, so the output stays
    // intact. The hint about a missing database follows only then, since that is when it explains
    // the gap.
    if (result.LeftOut > 0) {
        std::cerr << result.LeftOut << (result.LeftOut == 1 ? " cell" : " cells")
                  << " without a known position left out\n";
        if (positions.Missing)
            Complain("no cell database at " + database + "; load one with 'ormelin-tool cells load FILE'");
    }
    return kDone;
}
