// SPDX-License-Identifier: GPL-3.0-or-later
// ormelin-tool: shows, tags, shares and imports photos and lists the store's cells from a
// terminal or a script. Exit codes: 0 done, 1 bad input (a file it could not use), 2 usage.
#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "exif/ShareCopy.h"
#include "exif/Xmp.h"
#include "files/FileName.h"
#include "import/PhotoImport.h"
#include "store/CellStore.h"
#include "store/Store.h"
#include "store/SyncMerge.h"
#include "text/Json.h"
#include "text/Utf8.h"
#include "tool/CellsCommands.h"
#include "tool/DefaultStore.h"
#include "tool/ExportCommand.h"
#include "tool/Options.h"
#include "tool/PlacesCommands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The help text, printed unchanged by main for "help", "-h", "--help", or any "--help" after the
// command; it lists the options and exit statuses of every command the tool dispatches.
constexpr std::string_view kHelp = R"(Usage: ormelin-tool COMMAND [ARGUMENTS]

Commands:
  show PHOTO... [--json]       the cell, the notes and the main EXIF fields of each photo;
                               --json: one JSON object per photo and line
  tag PHOTO --cell MCC-MNC-LAC-CID [--cell-note TEXT] [--photo-note TEXT]
                               writes the tag block into the photo (Windows-1252, "|" removed
                               from notes) and the cell and notes in UTF-8 into its XMP packet
  strip PHOTO --out FILE|FOLDER
                               writes a share copy: the picture, the camera's and the
                               exposure's EXIF tags, the colour profile and the thumbnail,
                               nothing else (no cell, notes, GPS, XMP, IPTC or further
                               pictures); a new file, an existing one is never replaced;
                               into a FOLDER it is named shared-N.jpg, the first N free,
                               and its path is printed
  import FOLDER [--store DIR]  imports the tagged photos of FOLDER into the store
  cells [--store DIR] [--json] every cell with its note and photos
  places [--store DIR] [--json] every place with its note and cells (places.ini in the store)
  places learn NAME [--minutes N] [--interval SECONDS]
                               stay at the place: every cell that serves the phone long enough
                               while it watches (default 5 minutes, a look every 10 s) joins it,
                               and every neighbouring cell the modem reports often enough
  places add|remove NAME CELL...   adds cells to a place (made when new) or takes them out
  places note NAME TEXT        the place's note, shown when you arrive there
  places forget NAME           removes the place (its cells, photos and notes stay)
  watch [--store DIR] [--interval SECONDS] [--leave-after SECONDS]
                               follows the serving cell (woken by the modem's change signals where
                               the radio layer offers them, else a look every 60 s) and sends one desktop
                               notification with the note when you arrive at a place or a cell
                               that has a note; nothing more until you have been away from all
                               its cells for --leave-after seconds (default 300)
  merge [--store DIR] [--prune]
                               merges the conflict copies of settings.ini that a folder
                               synchroniser left in the store (a note changed on both devices
                               keeps both texts) and moves them into merged/; --prune also drops
                               the entries of every photo whose file is missing, now
  cells load FILE [--db FILE]  loads cell positions from an open cell database's CSV export
                               (radio,mcc,net,area,cell,...; plain or .gz), replacing the
                               ones loaded before; malformed lines are counted and skipped
  where MCC-MNC-LAC-CID [--db FILE] [--json]
                               the cell's position and range ("52.520008 13.404954 ±1200 m"),
                               or "unknown" (exit status 0) when the database lacks the cell
  export --format gpx|geojson|csv [--out FILE] [--store DIR] [--db FILE]
                               every cell with its notes, photos and position from the cell
                               database (default: cell-positions.sqlite in the per-user data
                               folder; none there: no positions), to stdout or FILE; GPX and
                               GeoJSON leave out cells without a position (count on stderr),
                               CSV has a row per cell and two columns (path, note) per photo

The store is the folder of settings.ini. Without --store: the executable's folder when it holds
a settings.ini or is not an installed copy, else $XDG_DATA_HOME/ormelin (~/.local/share/ormelin).
The cell positions are cell-positions.sqlite in $XDG_DATA_HOME/ormelin unless --db names a file.

Exit status: 0 done, 1 a file could not be used (named on stderr), 2 usage error,
130 cells load interrupted (the cell positions loaded before are kept).
)";

// EXIF text is 8-bit as stored: UTF-8 when it is valid UTF-8, else read as Windows-1252.
std::string Text(const std::string& s)
{
    // Valid UTF-8 passes through unchanged; anything else is taken as Windows-1252, so a lone byte
    // 0xE9 (invalid as UTF-8) comes out as the two-byte UTF-8 "é".
    return IsUtf8(s) ? s : Cp1252ToUtf8(s);
}

std::string Number(double v)
{
    // Six fixed decimals, so 52.52 becomes "52.520000"; snprintf truncates to the 32-byte buffer
    // instead of overflowing it.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

bool IsFolder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder; any stat failure
    // (missing path, no permission, empty string) gives false.
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why ReadExif could not read the photo, or empty when it could.
std::string ReadProblem(const TExif& exif)
{
    // Only the four failing outcomes produce text; the default covers a successful read and any
    // other outcome, whose empty result tells callers the photo was readable.
    switch (exif.Result) {
    case TExif::Outcome::NoFile:
    case TExif::Outcome::Unreadable:
        // The reader's own reason wins; without one the saved errno is turned into the system
        // message, e.g. ENOENT gives "No such file or directory".
        return exif.Reason.empty() ? std::strerror(exif.Error) : exif.Reason;
    case TExif::Outcome::NotJpeg:
        return "not a JPEG";
    case TExif::Outcome::Damaged:
        return "damaged EXIF data";
    default:
        return "";
    }
}

int Show(int argc, char** argv)
{
    std::string error;
    // Words start at argv[2], after the program and command names; show takes no valued options,
    // and true is passed as in cells, the other command that accepts --json.
    const auto args = ParseArguments(argc, argv, 2, {}, true, error);
    if (!args)
        return Usage(error);
    if (args->words.empty())
        return Usage("show needs at least one photo");
    // A failing photo sets the status but the loop goes on, so with several photos the others are
    // still shown and the exit status still reports the failure.
    int status = kDone;
    for (const std::string& path : args->words) {
        TExif x;
        x.ReadExif(path);
        const std::string problem = ReadProblem(x);
        if (!problem.empty()) {
            status = Complain(path + ": " + problem);
            continue;
        }
        // The notes in UTF-8 from the XMP packet when it names the block's cell.
        std::optional<TagFields> tag = ReadPhotoTag(path, x);
        // A tag block whose cell fails IsValidCellId is reported and then dropped, so the photo is
        // shown as untagged: description, JSON nulls and "(no tag block)".
        if (tag && !IsValidCellId(tag->Cell)) {
            status = Complain(path + ": the tag block holds no valid cell id");
            tag.reset();
        }
        // DateTimeOriginal is the shutter time when present; DateTime is the fallback for cameras
        // or editors that left it empty.
        const std::string date = x.DateTimeOriginal.empty() ? x.DateTime : x.DateTimeOriginal;
        // A zero GPS IFD offset means no GPS block; an empty latitude reference is treated the
        // same, so half-filled GPS data is not shown.
        const bool gps = x.GpsIfdOffset != 0 && !x.GpsLatitudeRef.empty();
        std::vector<std::pair<std::string, std::string>> fields; // label, text
        // The tag's three fields go in first, so in the text output they lead the list; the JSON
        // branch does not use this list.
        if (tag) {
            fields
                = { { "Cell", tag->Cell }, { "Cell note", tag->CellNote }, { "Photo note", tag->PhotoNote } };
        }
        if (args->json) {
            std::ostringstream o;
            o << "{\"file\":" << JsonString(path);
            o << ",\"cell\":" << (tag ? JsonString(tag->Cell) : "null");
            o << ",\"cellNote\":" << (tag ? JsonString(tag->CellNote) : "null");
            o << ",\"photoNote\":" << (tag ? JsonString(tag->PhotoNote) : "null");
            // As in the text output, the image description appears only for a photo without a
            // valid tag block.
            if (!tag && !x.ImageDescription.empty())
                o << ",\"description\":" << JsonString(Text(x.ImageDescription));
            o << ",\"make\":" << JsonString(Text(x.Make)) << ",\"model\":" << JsonString(Text(x.Model));
            o << ",\"dateTime\":" << JsonString(Text(x.DateTime))
              << ",\"dateTimeOriginal\":" << JsonString(Text(x.DateTimeOriginal));
            // int(...) makes the orientation print as a number whatever narrow type it is stored
            // in.
            o << ",\"orientation\":" << int(x.Orientation) << ",\"width\":" << x.PixelXDimension
              << ",\"height\":" << x.PixelYDimension;
            o << ",\"exposureTime\":" << JsonString(x.ExposureTime)
              << ",\"fNumber\":" << JsonString(x.FNumber) << ",\"iso\":" << x.ISOSpeedRatings;
            if (gps) {
                // JSON gives signed decimal degrees: "S" and "W" negate, so latitude 33.9 with
                // reference "S" becomes -33.900000; the text output below keeps the unsigned value
                // and the letter.
                const double lat = x.GpsLatitudeRef == "S" ? -x.GpsLatitude : x.GpsLatitude;
                const double lon = x.GpsLongitudeRef == "W" ? -x.GpsLongitude : x.GpsLongitude;
                o << ",\"gps\":{\"latitude\":" << Number(lat) << ",\"longitude\":" << Number(lon) << "}";
            } else {
                o << ",\"gps\":null";
            }
            // One object per photo, each ended by a newline and written in a single piece, so the
            // output can be read line by line.
            o << "}\n";
            std::cout << o.str();
            continue;
        }
        if (!tag && !x.ImageDescription.empty())
            fields.emplace_back("Description", Text(x.ImageDescription));
        fields.emplace_back("Make", Text(x.Make));
        fields.emplace_back("Model", Text(x.Model));
        fields.emplace_back("Date taken", Text(date));
        // Orientation 0 is treated as absent and left out.
        if (x.Orientation != 0)
            fields.emplace_back("Orientation", x.OrientationText);
        // The size is shown when either dimension is known, so a photo with only a width still
        // prints "W x 0".
        if (x.PixelXDimension != 0 || x.PixelYDimension != 0)
            fields.emplace_back(
                "Size", std::to_string(x.PixelXDimension) + " x " + std::to_string(x.PixelYDimension));
        // Added even when empty; the printing loop drops empty values.
        fields.emplace_back("Exposure", x.ExposureTime);
        if (!x.FNumber.empty())
            fields.emplace_back("F-number", "f/" + x.FNumber);
        if (x.ISOSpeedRatings != 0)
            fields.emplace_back("ISO", std::to_string(x.ISOSpeedRatings));
        if (gps)
            fields.emplace_back("GPS",
                Number(x.GpsLatitude) + " " + x.GpsLatitudeRef + ", " + Number(x.GpsLongitude) + " "
                    + x.GpsLongitudeRef);
        std::ostringstream o;
        // A photo's texts may carry escape sequences (set the title, clear the screen): shown, not run.
        o << EscapeControls(path) << '\n';
        for (const auto& [label, value] : fields) {
            // Empty values are skipped, except the Cell line of a tagged photo, which is always
            // printed.
            if (!value.empty() || (tag && label == "Cell"))
                o << "  " << label << ": " << EscapeControls(value) << '\n';
        }
        if (!tag)
            o << "  (no tag block)\n";
        std::cout << o.str();
    }
    return status;
}

int Tag(int argc, char** argv)
{
    std::string error;
    const auto args
        = ParseArguments(argc, argv, 2, { "--cell", "--cell-note", "--photo-note" }, false, error);
    if (!args)
        return Usage(error);
    if (args->words.size() != 1)
        return Usage("tag needs exactly one photo");
    const auto cell = args->Get("--cell");
    if (!cell)
        return Usage("tag needs --cell MCC-MNC-LAC-CID");
    const std::string& path = args->words.front();
    // The cell id is checked before anything is written, so a malformed id leaves the photo
    // untouched.
    if (!IsValidCellId(*cell))
        return Complain(
            path + ": '" + *cell + "' is not a cell id (four numbers: MCC-MNC-LAC-CID); nothing written");
    // Missing notes are written as empty strings.
    const TagWriteResult r = WriteTagBlock(
        args->Get("--cell-note").value_or(""), args->Get("--photo-note").value_or(""), *cell, path, path);
    // The photo is read once, by the writer; only when it wrote nothing is the reader asked why
    // (a missing or unreadable file, not a JPEG), which then names the problem.
    if (!r) {
        TExif x;
        x.ReadExif(path);
        const std::string problem = ReadProblem(x);
        // Damaged EXIF is not reported here: it falls through to the writer's outcome, whose
        // reason is more specific.
        if (!problem.empty() && x.Result != TExif::Outcome::Damaged)
            return Complain(path + ": " + problem);
    }
    if (r.Outcome == TagOutcome::NotTaggable)
        return Complain(path + ": cannot be tagged: " + r.Reason);
    if (r.Outcome == TagOutcome::Failed)
        return Complain(r.FailureText());
    // The tag was written, yet the status still reports a problem, because the notes lost every
    // character that Windows-1252 lacks.
    if (r.NotesAltered)
        return Complain(path
            + ": tagged, but its XMP packet cannot be read, so the UTF-8 notes could not be kept: the tag "
              "block holds them with \"?\" for what Windows-1252 lacks");
    return kDone;
}

int Strip(int argc, char** argv)
{
    std::string error;
    const auto args = ParseArguments(argc, argv, 2, { "--out" }, false, error);
    if (!args)
        return Usage(error);
    if (args->words.size() != 1)
        return Usage("strip needs exactly one photo");
    const auto out = args->Get("--out");
    // An empty --out is a usage error; the check also keeps target.back() below from being called
    // on an empty string.
    if (!out || out->empty())
        return Usage("strip needs --out FILE|FOLDER");
    const std::string& path = args->words.front();
    std::string target = *out;
    // Into a folder the copy gets a name of its own: a store's file names carry the cell.
    const bool intoFolder = IsFolder(target) || target.back() == '/';
    std::string written;
    const ShareCopyResult r
        = intoFolder ? WriteShareCopyInFolder(path, target, written) : WriteShareCopy(path, target);
    switch (r.Outcome) {
    case ShareOutcome::Written:
        // Into a folder the generated name is printed, else the target exactly as given.
        std::cout << (intoFolder ? written : target) << '\n';
        return kDone;
    case ShareOutcome::Exists:
        return Complain(target + ": already exists; nothing written");
    case ShareOutcome::NotShareable:
        return Complain(path + ": " + r.Reason + "; no copy written");
    case ShareOutcome::Failed:
        // Failed leaves the switch; the code below decides which path the message names.
        break;
    }
    // ENOENT with the target's folder part missing blames the target: "out/x.jpg" without "out"
    // gives "out/" not a folder. A target without "/" gives an empty part (npos + 1 is 0), which
    // stat rejects, so it is blamed too.
    const bool noFolder = r.Error == ENOENT && !IsFolder(target.substr(0, target.rfind('/') + 1));
    return Complain((noFolder ? target : path) + ": " + r.Reason + "; no copy written");
}

int Import(int argc, char** argv)
{
    std::string error;
    const auto args = ParseArguments(argc, argv, 2, { "--store" }, false, error);
    if (!args)
        return Usage(error);
    if (args->words.size() != 1)
        return Usage("import needs exactly one folder");
    const std::string& folder = args->words.front();
    // The source folder is checked first, so a mistyped folder never causes a store to be created.
    if (!IsFolder(folder))
        return Complain(folder + ": no such folder");
    // Import passes MissingFolder::Make where cells and merge pass Leave; an empty result is a
    // failure and only the status is returned here.
    const std::string store = StoreFolder(args->Get("--store"), MissingFolder::Make);
    if (store.empty())
        return kBadInput;
    const Store door(store);
    // Progress is drawn only when stderr is a terminal, so redirected or logged stderr gets no
    // carriage returns.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    ImportSummary summary;
    try {
        const Valued<StoreSettings> settings = door.Settings();
        if (!settings)
            return Complain(settings.Status.Reason);
        const std::string photos = settings.Value.StoreDir;
        // Each call overwrites one stderr line with "\r"; a total of 0 prints nothing.
        summary = ImportFolder(folder, door.Path(), photos, [terminal](std::size_t done, std::size_t total) {
            if (terminal && total > 0)
                std::fprintf(stderr, "\rImporting %zu of %zu", done, total);
        });
        // "\r\033[K" returns to the line start and erases the progress line before the summary
        // goes to stdout.
        if (terminal)
            std::fputs("\r\033[K", stderr);
        // A store error ends the import partway: the count already recorded is printed before the
        // error.
        if (!summary.error.empty()) {
            // Stopped by the store: what is recorded, and why the rest is not.
            std::cout << "The import stopped after " << summary.imported << " photo"
                      << (summary.imported == 1 ? "" : "s") << " recorded in " << photos
                      << "; the other photos of " << folder << " were not imported\n";
            return Complain(summary.error);
        }
        std::cout << "Imported " << summary.imported << " photo" << (summary.imported == 1 ? "" : "s")
                  << " from " << folder << " into " << photos;
        if (summary.refused > 0)
            std::cout << "; " << summary.refused << " tagged photo" << (summary.refused == 1 ? "" : "s")
                      << " refused";
        if (summary.alreadyStored > 0)
            std::cout << "; " << summary.alreadyStored << " already in the store";
        std::cout << '\n';
    } catch (const std::exception& e) {
        // A thrown error can interrupt a progress line, so it is erased here too before the
        // message.
        if (terminal)
            std::fputs("\r\033[K", stderr);
        return Complain(e.what());
    }
    if (!summary.error.empty())
        return Complain(summary.error);
    // Refused photos make the status kBadInput even though the rest of the folder was imported.
    return summary.refused > 0 ? kBadInput : kDone;
}

int Cells(int argc, char** argv)
{
    std::string error;
    // true lets cells take --json, as in show.
    const auto args = ParseArguments(argc, argv, 2, { "--store" }, true, error);
    if (!args)
        return Usage(error);
    if (!args->words.empty())
        return Usage("cells takes no arguments but --store and --json");
    const std::string store = StoreFolder(args->Get("--store"), MissingFolder::Leave);
    if (store.empty())
        return kBadInput;
    // WithPhotos::Yes asks for each cell's photos along with the cells.
    const Valued<std::vector<CellRecord>> cells = Store(store).Cells(WithPhotos::Yes);
    if (!cells)
        return Complain(cells.Status.Reason);
    // The listing is built in full and written at once, so a failure to read the store prints no
    // part of it.
    std::ostringstream o;
    for (const CellRecord& cell : cells.Value) {
        if (args->json) {
            o << "{\"cell\":" << JsonString(cell.Cell) << ",\"note\":" << JsonString(cell.Note)
              << ",\"photos\":[";
            // A comma goes before every photo after the first, keeping the JSON array valid for
            // zero, one or many photos.
            for (size_t i = 0; i < cell.Photos.size(); ++i)
                o << (i ? "," : "") << "{\"path\":" << JsonString(cell.Photos[i].Path)
                  << ",\"note\":" << JsonString(cell.Photos[i].Note) << "}";
            o << "]}\n";
        } else {
            // Cell, note and path come from the store's files and may contain escape sequences;
            // EscapeControls shows them instead of letting the terminal act on them.
            o << EscapeControls(cell.Cell) << (cell.Note.empty() ? "" : "  " + EscapeControls(cell.Note))
              << '\n';
            for (const CellPhoto& photo : cell.Photos)
                o << "  " << EscapeControls(photo.Path)
                  << (photo.Note.empty() ? "" : "  " + EscapeControls(photo.Note)) << '\n';
        }
    }
    std::cout << o.str();
    return kDone;
}

int Merge(int argc, char** argv)
{
    // --prune is a flag of this command alone: taken out before the common options are read.
    bool prune = false;
    std::vector<char*> rest;
    // Every "--prune" from argv[2] on is dropped and argv[0] and argv[1] are kept, so
    // ParseArguments can still start at index 2: "merge --prune --store d" becomes "merge --store
    // d".
    for (int i = 0; i < argc; ++i) {
        const bool flag = i >= 2 && std::string_view(argv[i]) == "--prune";
        // A second --prune is a usage error, in line with the duplicate check for other options.
        if (flag && prune)
            return Usage("option '--prune' given twice");
        prune = prune || flag;
        if (!flag)
            rest.push_back(argv[i]);
    }
    std::string error;
    // The filtered copy replaces argc and argv; it points into the original strings, which live as
    // long as main.
    const auto args = ParseArguments(int(rest.size()), rest.data(), 2, { "--store" }, false, error);
    if (!args)
        return Usage(error);
    if (!args->words.empty())
        return Usage("merge takes no arguments but --store and --prune");
    const std::string store = StoreFolder(args->Get("--store"), MissingFolder::Leave);
    if (store.empty())
        return kBadInput;
    const SyncMergeReport report = MergeConflictCopies(store);
    for (const std::string& name : report.Merged)
        std::cout << "merged " << name << " (kept in " << store << "merged/)\n";
    // Rejected copies are listed on stderr but do not stop the merge; they only change the exit
    // status.
    for (const std::string& line : report.Rejected)
        std::cerr << "ormelin-tool: not merged: " << line << '\n';
    // A merge error is reported after the merged and rejected lines, and pruning is then skipped.
    if (!report.Error.empty())
        return Complain(report.Error);
    if (prune) {
        // Pruning runs only after a merge that ended without error.
        const Valued<int> dropped = Store(store).PruneDeadEntries();
        if (!dropped)
            return Complain(dropped.Status.Reason);
        std::cout << "dropped " << dropped.Value << " entries of missing photos\n";
    }
    // Any rejected copy gives kBadInput, even when merging the rest and pruning worked.
    return report.Rejected.empty() ? kDone : kBadInput;
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit fails the write that passes it (EFBIG, reported and cleaned up) instead of
    // killing the tool with its temporary files left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Without a command there is nothing to dispatch: usage error.
    if (argc < 2)
        return Usage("no command given");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return kDone;
    }
    // "--help" anywhere after the command shows help instead of running it, even where it was
    // meant as an option's value, such as a note text.
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << kHelp;
            return kDone;
        }
    }
    if (command == "show")
        return Show(argc, argv);
    if (command == "tag")
        return Tag(argc, argv);
    if (command == "strip")
        return Strip(argc, argv);
    if (command == "import")
        return Import(argc, argv);
    // "cells load" must be matched before plain cells, which rejects any word after the command.
    if (command == "cells" && argc > 2 && std::string_view(argv[2]) == "load")
        return CellsLoadCommand(argc, argv);
    if (command == "cells")
        return Cells(argc, argv);
    if (command == "where")
        return WhereCommand(argc, argv);
    if (command == "export")
        return ExportCommand(argc, argv);
    if (command == "merge")
        return Merge(argc, argv);
    if (command == "places")
        return PlacesCommand(argc, argv);
    if (command == "watch")
        return WatchCommand(argc, argv);
    // A command matching none of the names above is a usage error that names it.
    return Usage("unknown command '" + std::string(command) + "'");
}
