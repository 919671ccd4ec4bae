#include "tool/ExportCommand.h"

#include "places/PlaceExport.h"
#include "store/IniFile.h"
#include "tool/DefaultStore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr int kDone = 0;
constexpr int kBadInput = 1;
constexpr int kUsage = 2;

int Usage(const std::string& message)
{
    std::cerr << "ormelin-tool: " << message << "\nTry 'ormelin-tool --help'.\n";
    return kUsage;
}

int Complain(const std::string& message)
{
    std::cerr << "ormelin-tool: " << message << '\n';
    return kBadInput;
}

struct Options {
    std::optional<std::string> format, out, store, db;
};

// Parses argv[2..]: every argument is one of the four options with its value.
std::optional<Options> Parse(int argc, char** argv, std::string& error)
{
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::optional<std::string>* slot = arg == "--format" ? &o.format
            : arg == "--out"                                 ? &o.out
            : arg == "--store"                               ? &o.store
            : arg == "--db"                                  ? &o.db
                                                             : nullptr;
        if (!slot) {
            error = arg.starts_with('-') ? "unknown option '" + std::string(arg) + "'"
                                         : "export takes no arguments but its options";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = "option '" + std::string(arg) + "' needs a value";
            return std::nullopt;
        }
        if (*slot) {
            error = "option '" + std::string(arg) + "' given twice";
            return std::nullopt;
        }
        *slot = argv[++i];
    }
    return o;
}

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int ExportCommand(int argc, char** argv)
{
    std::string error;
    const auto options = Parse(argc, argv, error);
    if (!options)
        return Usage(error);
    if (!options->format)
        return Usage("export needs --format gpx|geojson|csv");
    const auto format = ParseExportFormat(*options->format);
    if (!format)
        return Usage("unknown format '" + *options->format + "' (gpx, geojson or csv)");
    if (options->out && options->out->empty())
        return Usage("option '--out' needs a file name");

    std::string store;
    if (options->store) {
        if (!IsFolder(*options->store))
            return Complain(*options->store + ": no such folder");
        char real[PATH_MAX];
        store = ::realpath(options->store->c_str(), real) ? std::string(real) : *options->store;
        if (store.back() != '/')
            store += '/';
    } else {
        store = DefaultDataDir(ExecutableDir());
    }
    const std::string database = options->db.value_or(UserDataFolder() + kCellDatabaseFileName);
    const PositionSource positions = OpenPositionSource(database);
    if (!positions)
        return Complain(positions.Error + "; nothing exported");

    PlaceExport result;
    try {
        result = MakeExport(*format, ReadPlaces(store + "settings.ini", positions.Lookup));
    } catch (const IniError& e) {
        return Complain(std::string(e.what()) + "; nothing exported");
    }

    if (!options->out || *options->out == "-") {
        if (std::fwrite(result.Text.data(), 1, result.Text.size(), stdout) != result.Text.size()
            || std::fflush(stdout) != 0)
            return Complain(std::string("standard output: ") + std::strerror(errno));
    } else {
        const FileResult written = WriteExportFile(*options->out, result.Text);
        if (!written)
            return Complain(*options->out + ": " + written.Reason + "; nothing exported");
    }
    if (result.LeftOut > 0) {
        std::cerr << result.LeftOut << (result.LeftOut == 1 ? " cell" : " cells")
                  << " without a known position left out\n";
        if (positions.Missing)
            std::cerr << "ormelin-tool: no cell database at " << database
                      << "; load one with 'ormelin-tool cells load FILE'\n";
    }
    return kDone;
}
