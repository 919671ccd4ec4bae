// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/PlaceExport.h"

#include "places/PlaceBook.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "text/Json.h"
#include "text/Utf8.h"
#include "text/Xml.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <unordered_set>

namespace {

// Degrees to 7 decimals, trailing zeros dropped, never "-0"; '.' whatever the locale.
std::string Degrees(double v)
{
    char buf[64];
    // Fixed format with 7 decimals always writes a '.', so the zero-trimming loop stops at the
    // point at the latest. For example, 12.5 becomes "12.5", 3.0 becomes "3", and -0.00000001
    // becomes "-0.0000000", then "-0", then "0".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 7);
    std::string s(buf, r.ptr);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::optional<CellPosition> Usable(std::optional<CellPosition> p)
{
    // A missing, non-finite or out-of-range position is treated as unknown.
    if (!p || !std::isfinite(p->latitude) || !std::isfinite(p->longitude) || std::fabs(p->latitude) > 90
        || std::fabs(p->longitude) > 180)
        return std::nullopt;
    // GPX takes longitudes in [-180, 180): 180, and what Degrees() rounds to it, is -180.
    if (p->longitude >= 180 - 0.5e-7)
        p->longitude -= 360;
    return p;
}

// `s` as XML character data or attribute text: markup characters as entities, CR, LF and tab as
// character references (so that they survive a parser's normalisation in attributes and CR in
// text), and the characters XML 1.0 forbids (other C0 controls, U+FFFE, U+FFFF, malformed UTF-8)
// as U+FFFD.
std::string Xml(std::string_view s)
{
    return XmlEscaped(s, { XmlForbidden::Replace, XmlPlace::Attribute });
}

// A file URI for `path`: "file://" + the absolute path, every byte but the unreserved
// characters and '/' percent-encoded (a relative path stays a relative reference).
std::string FileUri(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A path that does not start with '/' gets no scheme, so it stays a relative reference.
    std::string out = path.starts_with('/') ? "file://" : "";
    for (const char ch : path) {
        const auto c = uint8_t(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

PlaceExport MakeGpx(const std::vector<Place>& places)
{
    PlaceExport e;
    std::string& o = e.Text;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"Ormelin\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
         "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
         "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
         "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    for (const Place& p : places) {
        // Cells without a position are counted in LeftOut and get no waypoint.
        if (!p.Position) {
            ++e.LeftOut;
            continue;
        }
        ++e.Written;
        o += "  <wpt lat=\"" + Degrees(p.Position->latitude) + "\" lon=\"" + Degrees(p.Position->longitude)
            + "\">\n";
        o += "    <name>" + Xml(p.Cell) + "</name>\n";
        if (!p.Note.empty())
            o += "    <desc>" + Xml(p.Note) + "</desc>\n";
        for (const PlacePhoto& photo : p.Photos) {
            o += "    <link href=\"" + Xml(FileUri(photo.Path)) + "\">";
            if (!photo.Note.empty())
                o += "<text>" + Xml(photo.Note) + "</text>";
            o += "</link>\n";
        }
        // <type> is written only for a cell that belongs to a place.
        if (!p.PlaceName.empty())
            o += "    <type>" + Xml(p.PlaceName) + "</type>\n";
        o += "  </wpt>\n";
    }
    o += "</gpx>\n";
    return e;
}

PlaceExport MakeGeoJson(const std::vector<Place>& places)
{
    PlaceExport e;
    std::string& o = e.Text;
    o += "{\"type\":\"FeatureCollection\",\"features\":[";
    for (const Place& p : places) {
        if (!p.Position) {
            ++e.LeftOut;
            continue;
        }
        // Written counts the features so far: the first is preceded by a newline only and later
        // ones by a comma, so no comma trails.
        o += e.Written++ == 0 ? "\n" : ",\n";
        // GeoJSON puts the longitude first, then the latitude.
        o += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":["
            + Degrees(p.Position->longitude) + "," + Degrees(p.Position->latitude) + "]},";
        o += "\"properties\":{\"cell\":" + JsonString(p.Cell)
            + ",\"place\":" + (p.PlaceName.empty() ? std::string("null") : JsonString(p.PlaceName))
            + ",\"note\":" + JsonString(p.Note) + ",\"photos\":[";
        for (std::size_t i = 0; i < p.Photos.size(); ++i) {
            o += i ? "," : "";
            o += "{\"path\":" + JsonString(p.Photos[i].Path) + ",\"note\":" + JsonString(p.Photos[i].Note)
                + "}";
        }
        // A range of 0 or less counts as unknown and is written as null.
        o += "],\"range\":"
            + (p.Position->rangeMeters > 0 ? std::to_string(p.Position->rangeMeters) : std::string("null"))
            + "}}";
    }
    o += "\n]}\n";
    return e;
}

// A text field: a spreadsheet takes a field that starts with '=', '+', '-' or '@' (or a tab or
// CR, which some of them skip first) for a formula and runs it; a leading "'" makes it text, as the
// spreadsheets themselves write such a field. Numbers (the degrees, the range) never come here.
std::string Csv(std::string_view raw)
{
    std::string s = ValidUtf8(raw);
    // For example, "-5 dB" becomes "'-5 dB". The apostrophe is added before quoting, so a quoted
    // field starts with it inside the quotes.
    if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos)
        s.insert(0, 1, '\'');
    // Quoted only when needed: a,b becomes "a,b", and x"y becomes "x""y".
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (const char c : s) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

PlaceExport MakeCsv(const std::vector<Place>& places)
{
    PlaceExport e;
    std::size_t pairs = 0;
    // pairs is the most photos any cell has, so every row carries the same number of columns.
    for (const Place& p : places)
        pairs = std::max(pairs, p.Photos.size());
    std::string& o = e.Text;
    o += "cell,latitude,longitude,range,note,place";
    for (std::size_t i = 1; i <= pairs; ++i)
        o += ",photo " + std::to_string(i) + ",photo " + std::to_string(i) + " note";
    o += "\r\n";
    for (const Place& p : places) {
        // Every cell gets a row, so LeftOut stays 0.
        ++e.Written;
        o += Csv(p.Cell);
        if (p.Position) {
            o += "," + Degrees(p.Position->latitude) + "," + Degrees(p.Position->longitude) + ",";
            if (p.Position->rangeMeters > 0)
                o += std::to_string(p.Position->rangeMeters);
        } else {
            // Three empty fields stand for latitude, longitude and range, keeping the columns
            // aligned.
            o += ",,,";
        }
        o += "," + Csv(p.Note) + "," + Csv(p.PlaceName);
        for (std::size_t i = 0; i < pairs; ++i) {
            // A cell with fewer photos fills the remaining pairs with empty fields.
            if (i < p.Photos.size())
                o += "," + Csv(p.Photos[i].Path) + "," + Csv(p.Photos[i].Note);
            else
                o += ",,";
        }
        o += "\r\n";
    }
    return e;
}

} // namespace

std::vector<Place> ReadPlaces(const std::string& storePath, const PositionLookup& lookup)
{
    const Store store = Store::OfFile(storePath);
    const Valued<std::vector<CellRecord>> cells = store.Cells(WithPhotos::Yes);
    // A store that cannot be read throws its reason as IniError.
    if (!cells)
        throw IniError(store.Path(), cells.Status.Reason);
    const std::vector<NamedPlace> named = ReadPlaceBook(store.Folder());
    std::vector<Place> places;
    for (const CellRecord& cell : cells.Value) {
        Place place;
        place.Cell = cell.Cell;
        place.Note = cell.Note;
        // Takes the name of the first place that lists the cell.
        if (const NamedPlace* owner = PlaceOfCell(named, cell.Cell))
            place.PlaceName = owner->Name;
        std::unordered_set<std::string> seenPaths;
        for (const CellPhoto& photo : cell.Photos) {
            // Empty paths are skipped. A repeated path keeps its first entry and that entry's
            // note.
            if (photo.Path.empty() || !seenPaths.insert(photo.Path).second)
                continue;
            place.Photos.push_back({ photo.Path, photo.Note });
        }
        // An empty lookup leaves every position unknown.
        if (lookup)
            place.Position = Usable(lookup(cell.Cell));
        places.push_back(std::move(place));
    }
    return places;
}

std::optional<ExportFormat> ParseExportFormat(std::string_view name)
{
    // The match is exact and case-sensitive: "GPX" gives nullopt.
    if (name == "gpx")
        return ExportFormat::Gpx;
    if (name == "geojson")
        return ExportFormat::GeoJson;
    if (name == "csv")
        return ExportFormat::Csv;
    return std::nullopt;
}

const char* ExportExtension(ExportFormat format)
{
    // The Csv case falls to the shared return, so any other value also gets ".csv".
    switch (format) {
    case ExportFormat::Gpx:
        return ".gpx";
    case ExportFormat::GeoJson:
        return ".geojson";
    case ExportFormat::Csv:
        break;
    }
    return ".csv";
}

PlaceExport MakeExport(ExportFormat format, const std::vector<Place>& places)
{
    switch (format) {
    case ExportFormat::Gpx:
        return MakeGpx(places);
    case ExportFormat::GeoJson:
        return MakeGeoJson(places);
    case ExportFormat::Csv:
        break;
    }
    return MakeCsv(places);
}

PositionSource OpenPositionSource(const std::string& databasePath)
{
    PositionSource source;
    struct stat st { };
    // Only a path that does not exist (ENOENT, or ENOTDIR for a non-directory along it) counts as
    // missing. Any other stat failure goes on to Open, so its error is reported.
    if (::stat(databasePath.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        source.Missing = true;
        source.Lookup = [](std::string_view) -> std::optional<CellPosition> { return std::nullopt; };
        return source;
    }
    std::shared_ptr<CellDatabase> db = CellDatabase::Open(databasePath, source.Error);
    if (!db) {
        // Open may already have set Error; a general message is given only when it did not.
        if (source.Error.empty())
            source.Error = databasePath + ": cannot be opened as a cell database";
        return source;
    }
    // The lambda holds the shared_ptr by value, so the database stays open as long as any copy of
    // Lookup lives.
    source.Lookup = [db](std::string_view cell) { return db->Find(cell); };
    return source;
}

FileResult WriteExportFile(const std::string& path, std::string_view text)
{
    AtomicFileOptions options;
    options.Links = LinkRule::Refuse; // a link planted under the chosen name must not redirect it
    options.NewMode = 0666;
    return ReplaceFileWith(path, text, options);
}
