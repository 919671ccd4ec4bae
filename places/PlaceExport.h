// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store's places for a map or a spreadsheet: every cell with its note, its photos and their
// notes, and the cell's position where the cell database knows it, written as GPX 1.1, GeoJSON
// (RFC 7946) or CSV (RFC 4180). All text is UTF-8; a byte sequence of the store that is not
// UTF-8 becomes U+FFFD, as the screens show it.
//
//   GPX      one <wpt lat lon> per cell with a position: <name> the cell, <desc> the cell note,
//            one <link href="file:///..."> per photo (the path percent-encoded byte for byte)
//            with <text> the photo note, and <type> the name of the cell's place (none when the
//            cell belongs to no place).
//   GeoJSON  a FeatureCollection, one Feature per cell with a position: a Point at
//            [longitude, latitude] and the properties cell, place (the name of the cell's place,
//            null when none), note, photos [{path, note}] and range (metres, null when unknown).
//   CSV      a header, then one row per cell, also the cells without a position (their
//            latitude, longitude and range empty): cell, latitude, longitude, range, note, place
//            (the name of the cell's place, empty when none), then
//            a pair of columns per photo, "photo N" (its path) and "photo N note", as many pairs
//            as the cell with the most photos has (the others leave theirs empty). Rows end in
//            CR LF; a field holding a comma, a quote, CR or LF is quoted, its quotes doubled.
//            A text field (cell, note, path) that starts with '=', '+', '-', '@', tab or CR
//            gets a leading "'", so that a spreadsheet shows it as text instead of running it
//            as a formula.
// Degrees are written with '.' whatever the locale, to 7 decimals at most (about 1 cm).
#include "files/AtomicFile.h"
#include "places/CellDatabase.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The position of a cell (our key "MCC-MNC-LAC-CID"), or nullopt when unknown.
using PositionLookup = std::function<std::optional<CellPosition>(std::string_view cellId)>;

struct PlacePhoto {
    std::string Path; // the full path as the store records it
    std::string Note; // its note; empty when none
};

struct Place {
    std::string Cell; // the cell's section name
    std::string Note; // the cell note; empty when none
    std::string PlaceName; // the named place (places.ini) the cell belongs to; empty when none
    std::vector<PlacePhoto> Photos; // in file order; a path recorded twice is listed once
    std::optional<CellPosition> Position; // a usable one only (see ReadPlaces)
};

// Every cell of the store at `storePath`, in file order, with the notes through the store's
// escape, the name of its place from places.ini beside the store, and the position `lookup` gives (an empty
// `lookup` knows none). A position that is not a finite latitude in [-90, 90] and longitude in [-180, 180]
// counts as unknown; longitude 180 is given as -180. Photo entries are listed as recorded, whether or not
// their files still exist. Reads only: the store is never rewritten. A missing store has no cells. Throws
// IniError when the store or places.ini cannot be read.
std::vector<Place> ReadPlaces(const std::string& storePath, const PositionLookup& lookup);

enum class ExportFormat { Gpx, GeoJson, Csv };

// "gpx", "geojson" or "csv" (small letters); nullopt for anything else.
std::optional<ExportFormat> ParseExportFormat(std::string_view name);
// ".gpx", ".geojson" or ".csv".
const char* ExportExtension(ExportFormat format);

// The text of an export, how many cells it carries and how many it left out for want of a
// position (always 0 for CSV).
struct PlaceExport {
    std::string Text;
    std::size_t Written = 0;
    std::size_t LeftOut = 0;
};
PlaceExport MakeExport(ExportFormat format, const std::vector<Place>& places);

// Where an export takes its positions from: the cell database at `databasePath`. A missing file
// is no failure: every position is then unknown (Missing, and a Lookup that finds nothing). A
// file that is there but cannot be opened as a cell database leaves Lookup empty and says why in
// Error.
struct PositionSource {
    PositionLookup Lookup;
    bool Missing = false;
    std::string Error;

    explicit operator bool() const { return bool(Lookup); }
};
PositionSource OpenPositionSource(const std::string& databasePath);

// Writes `text` to `path` whole and atomically (files/AtomicFile.h): a new file gets mode 0666
// less the umask, an existing one keeps its permission bits; a symbolic link under that name is
// refused (ELOOP, never written through); on failure the old file, if any, is left as it was.
FileResult WriteExportFile(const std::string& path, std::string_view text);
