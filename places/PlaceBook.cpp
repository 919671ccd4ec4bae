// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/PlaceBook.h"

#include "cell/CellId.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <algorithm>

namespace {

constexpr const char* kPlaceNoteKey = "note";
constexpr const char* kPlaceCellPrefix = "cell_";

// Lower-cases ASCII letters only, so comparisons of keys and sections ignore the case of A to Z.
// Every other byte, UTF-8 included, stays as it is.
std::string Folded(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// Takes the cell values from every key whose folded name starts with "cell_", in the order
// ListKeys gives them. No-cell values and repeated cells are dropped, so each cell appears once.
NamedPlace ReadPlace(const TIniFile& ini, const std::string& name)
{
    NamedPlace place;
    place.Name = name;
    place.Note = ReadNote(ini, name, kPlaceNoteKey);
    std::vector<std::string> keys;
    ini.ListKeys(name, keys);
    for (const std::string& key : keys) {
        // rfind at position 0 is a prefix test: "Cell_3" and "cell_x" match, but "xcell_1" does
        // not.
        if (Folded(key).rfind(kPlaceCellPrefix, 0) != 0)
            continue;
        const std::string cell = ini.ReadText(name, key, "");
        if (!IsNoCell(cell) && std::find(place.Cells.begin(), place.Cells.end(), cell) == place.Cells.end())
            place.Cells.push_back(cell);
    }
    return place;
}

// Rewrites the place's cell keys as cell_1.. in order, in one save with the rest.
void WriteCells(TIniFile& ini, const std::string& name, const std::vector<std::string>& cells)
{
    // Every existing cell key is removed first, whatever its number or case, so the renumbering
    // leaves no stale key behind. For example, keys cell_2 and Cell_5 with cells {a, b} become
    // cell_1=a and cell_2=b.
    std::vector<std::string> keys;
    ini.ListKeys(name, keys);
    for (const std::string& key : keys) {
        if (Folded(key).rfind(kPlaceCellPrefix, 0) == 0)
            ini.RemoveKey(name, key);
    }
    for (size_t i = 0; i < cells.size(); ++i)
        ini.WriteText(name, kPlaceCellPrefix + std::to_string(i + 1), cells[i]);
}

std::string PlacesPath(const std::string& storeFolder)
{
    return CanonicalFolder(storeFolder) + kPlacesFileName;
}

void NeedName(const std::string& path, const std::string& name)
{
    // Throws IniError naming the file before anything is written, so a bad name changes nothing.
    const std::string problem = PlaceNameProblem(name);
    if (!problem.empty())
        throw IniError(path, "'" + name + "' cannot name a place: " + problem);
}

} // namespace

std::string PlaceNameProblem(const std::string& name)
{
    // The checks run in order and the first one that fails is reported: "" is empty, "a[b" holds a
    // bracket, and " a" starts with a blank.
    if (name.empty())
        return "the name is empty";
    if (name.find_first_of("\r\n[]") != std::string::npos || name.find('\0') != std::string::npos)
        return "it holds a line break or a bracket";
    // Every byte up to 0x20 counts as a blank, so a leading or trailing space, tab or other
    // control character is refused. The unsigned cast keeps UTF-8 bytes above 0x7F from reading as
    // negative and being refused.
    if (name.front() == ';' || static_cast<unsigned char>(name.front()) <= 0x20
        || static_cast<unsigned char>(name.back()) <= 0x20)
        return "it starts with ';' or a blank, or ends with a blank";
    return {};
}

std::vector<NamedPlace> ReadPlaceBook(const std::string& storeFolder)
{
    const TIniFile ini(PlacesPath(storeFolder));
    std::vector<std::string> sections;
    ini.ListSections(sections);
    std::vector<NamedPlace> places;
    for (const std::string& name : sections) {
        // A section that could not be created through these functions is skipped rather than read
        // as a place.
        if (PlaceNameProblem(name).empty())
            places.push_back(ReadPlace(ini, name));
    }
    return places;
}

const NamedPlace* PlaceOfCell(const std::vector<NamedPlace>& places, const std::string& cell)
{
    // A linear scan: when several places list the cell, the first in file order wins.
    for (const NamedPlace& place : places) {
        if (std::find(place.Cells.begin(), place.Cells.end(), cell) != place.Cells.end())
            return &place;
    }
    return nullptr;
}

void AddPlaceCells(
    const std::string& storeFolder, const std::string& name, const std::vector<std::string>& cells)
{
    TIniFile ini(PlacesPath(storeFolder));
    // The name is checked before the batch opens.
    NeedName(ini.Path(), name);
    // The removals and writes below are saved together when the batch commits at the end.
    IniBatch batch(ini);
    NamedPlace place = ReadPlace(ini, name);
    for (const std::string& cell : cells) {
        if (!IsNoCell(cell) && std::find(place.Cells.begin(), place.Cells.end(), cell) == place.Cells.end())
            place.Cells.push_back(cell);
    }
    WriteCells(ini, name, place.Cells);
    // A new place with no cells and no note would have no key left; writing an empty note keeps
    // its section, so the place is still listed.
    if (place.Cells.empty() && place.Note.empty())
        ini.WriteText(name, kPlaceNoteKey, ""); // keeps the section of a new, empty place
    batch.Commit();
}

void RemovePlaceCells(
    const std::string& storeFolder, const std::string& name, const std::vector<std::string>& cells)
{
    TIniFile ini(PlacesPath(storeFolder));
    IniBatch batch(ini);
    NamedPlace place = ReadPlace(ini, name);
    // Removes every listed cell the place has. A listed cell the place lacks is ignored.
    std::erase_if(place.Cells,
        [&](const std::string& c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); });
    // The keys are rewritten even when nothing was removed, so the cells are renumbered from 1.
    WriteCells(ini, name, place.Cells);
    batch.Commit();
}

void SetPlaceNote(const std::string& storeFolder, const std::string& name, const std::string& note)
{
    TIniFile ini(PlacesPath(storeFolder));
    NeedName(ini.Path(), name);
    WriteNote(ini, name, kPlaceNoteKey, note);
}

bool RemovePlace(const std::string& storeFolder, const std::string& name)
{
    TIniFile ini(PlacesPath(storeFolder));
    std::vector<std::string> sections;
    ini.ListSections(sections);
    // Section names are compared ignoring the case of A to Z, so "Home" finds [home]. Returns
    // false without writing when no section matches.
    if (std::none_of(sections.begin(), sections.end(),
            [&](const std::string& s) { return Folded(s) == Folded(name); }))
        return false;
    ini.RemoveSection(name);
    return true;
}

void PlaceLearner::Observe(const std::string& cell, double at, const std::vector<std::string>& neighbours)
{
    // A negative m_first means nothing has been observed yet; the first call's time starts the
    // observed span.
    if (m_first < 0)
        m_first = at;
    // The time since the previous observation is credited to the previous serving cell. For
    // example, cell A at 0 and any answer at 30 give A 30 seconds. A time that is not later adds
    // nothing.
    if (!m_last.empty() && at > m_lastAt)
        m_seen[m_last].Seconds += at - m_lastAt; // the last cell served until now
    // Cleared before the check, so a no-cell answer ends the stay and the next interval is
    // credited to no cell.
    m_last.clear();
    m_lastAt = at;
    if (!IsNoCell(cell)) {
        Seen& seen = m_seen[cell];
        // Order comes from a counter shared with the neighbours and is taken only at first sight,
        // so Learned can sort by when each cell was first seen.
        if (seen.Times == 0)
            seen.Order = ++m_order;
        ++seen.Times;
        m_last = cell;
    }
    for (const std::string& n : neighbours) {
        if (IsNoCell(n))
            continue;
        Neighbour& seen = m_neighbours[n];
        // True only at the first report, which fixes First and Order. Last moves with every
        // report.
        if (seen.Times++ == 0) {
            seen.First = at;
            seen.Order = ++m_order;
        }
        seen.Last = at;
    }
}

std::vector<std::string> PlaceLearner::Learned() const
{
    // The span from the first to the latest observation, or 0 before any.
    const double observed = m_first < 0 ? 0 : m_lastAt - m_first;
    // The threshold is a tenth of the span, capped at 60 s. For example, 300 s observed gives
    // min(60, 30) = 30, and 1200 s gives 60.
    const double enough = std::min(double(kLearnMinimumSeconds), observed / 10);
    std::vector<std::pair<size_t, std::string>> learned;
    for (const auto& [cell, seen] : m_seen) {
        // Seconds > 0 still excludes cells that were never credited when enough is 0, as when
        // every observation has the same time.
        if (seen.Times >= 2 && seen.Seconds >= enough && seen.Seconds > 0)
            learned.emplace_back(seen.Order, cell);
    }
    for (const auto& [neighbour, seen] : m_neighbours) {
        const std::string& cell = neighbour; // a name lambdas may capture
        // A neighbour already learned as a serving cell is not added a second time.
        const bool serving
            = std::any_of(learned.begin(), learned.end(), [&](const auto& l) { return l.second == cell; });
        // For example, a neighbour reported at 10 and at 100, with enough at 60, spans 90 seconds
        // and is learned.
        if (!serving && seen.Times >= 2 && seen.Last - seen.First >= enough && seen.Last > seen.First)
            learned.emplace_back(seen.Order, cell);
    }
    // Pairs sort by Order first, giving first-seen order. Each Order is drawn once from the
    // counter, so the string never decides.
    std::sort(learned.begin(), learned.end());
    std::vector<std::string> cells;
    cells.reserve(learned.size());
    for (auto& [order, cell] : learned)
        cells.push_back(std::move(cell));
    return cells;
}

ArrivalWatch::ArrivalWatch(time_t leaveSeconds, int leaveObservations)
    : m_leaveSeconds(leaveSeconds)
    , m_leaveObservations(leaveObservations)
{
}

void ArrivalWatch::Update(std::vector<NamedPlace> places, std::map<std::string, std::string> cellNotes)
{
    // Only the places and notes are replaced. m_present is kept, so presences already known
    // survive an update.
    m_places = std::move(places);
    m_cellNotes = std::move(cellNotes);
}

std::optional<Arrival> ArrivalWatch::Observe(const std::string& cell, time_t at)
{
    // Returning before the away counts grow means a gap in answers never counts toward leaving.
    if (IsNoCell(cell))
        return std::nullopt; // no answer is no news: nobody left or arrived
    const NamedPlace* place = PlaceOfCell(m_places, cell);
    // A cell of a place is keyed by the place, so moving among its cells stays one presence. The
    // prefixes keep a place and a cell with the same text apart.
    const std::string region = place != nullptr ? "place:" + place->Name : "cell:" + cell;

    // Whoever is not here now has been away one more observation; gone for long enough, left.
    for (auto it = m_present.begin(); it != m_present.end();) {
        if (it->first != region) {
            ++it->second.AwayObservations;
            // Both limits must be reached. With 300 s and 3 observations, a region last seen at 0
            // and then away at 100, 200 and 400 is dropped at 400: three away observations and 400
            // seconds.
            if (at - it->second.LastSeen >= m_leaveSeconds
                && it->second.AwayObservations >= m_leaveObservations) {
                it = m_present.erase(it);
                continue;
            }
        }
        ++it;
    }
    // try_emplace inserts only a new region, so arrived is true once per stay.
    auto [it, arrived] = m_present.try_emplace(region);
    it->second.LastSeen = at;
    it->second.AwayObservations = 0;
    if (!arrived)
        return std::nullopt;

    const auto note = m_cellNotes.find(cell);
    const std::string cellNote = note == m_cellNotes.end() ? std::string() : note->second;
    Arrival arrival;
    arrival.Cell = cell;
    if (place != nullptr) {
        arrival.Title = place->Name;
        arrival.Place = place->Name;
        // The place's note is preferred; the note of the cell entered is the fallback.
        arrival.Note = place->Note.empty() ? cellNote : place->Note;
    } else {
        arrival.Title = cell;
        arrival.Note = cellNote;
    }
    // The presence is already recorded, so a note added later is not told until the phone leaves
    // and comes back.
    if (arrival.Note.empty())
        return std::nullopt; // nothing to remind of
    return arrival;
}
