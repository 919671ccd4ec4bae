// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Places: a place has a name, one note and a set of cells (a phone standing still changes cells:
// each radio generation has its own ids, calls move, cells flap at an edge). Places are kept
// beside the store in `places.ini`, a file of their own, so that settings.ini keeps exactly the
// form every earlier copy of the program reads (there every section but [settings] is a cell):
//
//   [<place name>]   note=<note, escaped as the store's notes>
//                    cell_<n>=<MCC-MNC-LAC-CID>      n = 1, 2, ... in the order learned
//
// Saves are atomic (store/IniFile.h); a missing file means no places.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kPlacesFileName = "places.ini";

struct NamedPlace {
    std::string Name;
    std::string Note;
    std::vector<std::string> Cells;
};

// Why `name` cannot name a place (empty, a line break, '[' or ']', a leading ';' or blank), or
// empty when it can.
std::string PlaceNameProblem(const std::string& name);

// Every place of the store in `storeFolder` (ending in '/'), in file order. Throws IniError when
// places.ini exists but cannot be read.
std::vector<NamedPlace> ReadPlaceBook(const std::string& storeFolder);
// The place `cell` belongs to (the first that lists it), or nullptr.
const NamedPlace* PlaceOfCell(const std::vector<NamedPlace>& places, const std::string& cell);

// Adds `cells` to the place `name` (made when new; cells it has already are skipped); removes
// them; sets its note; removes the place. Each saves places.ini once; throws IniError when it
// cannot. RemovePlace returns false when there was no such place.
void AddPlaceCells(
    const std::string& storeFolder, const std::string& name, const std::vector<std::string>& cells);
void RemovePlaceCells(
    const std::string& storeFolder, const std::string& name, const std::vector<std::string>& cells);
void SetPlaceNote(const std::string& storeFolder, const std::string& name, const std::string& note);
bool RemovePlace(const std::string& storeFolder, const std::string& name);

// Learning a place while the user stays: the serving cell is observed now and then; a cell counts
// once it was the serving cell at two observations or more and for long enough in all
// (kLearnMinimumSeconds, or a tenth of the time observed when that is shorter), so a cell seen
// once, or for a few seconds while a call moved, is not added. A neighbouring cell the modem
// reports counts alike: seen at two observations or more, the first and the last of them long
// enough apart.
inline constexpr time_t kLearnMinimumSeconds = 60;
class PlaceLearner {
public:
    // The serving cell at `at` (seconds), and the neighbouring cells reported with it; no-cell
    // answers ("0-0-0-0", empty) only end the previous stay.
    void Observe(const std::string& cell, double at, const std::vector<std::string>& neighbours = {});
    // The cells learned so far, in the order first seen.
    std::vector<std::string> Learned() const;

private:
    struct Seen {
        int Times = 0;
        double Seconds = 0;
        size_t Order = 0;
    };
    struct Neighbour {
        int Times = 0;
        double First = 0;
        double Last = 0;
        size_t Order = 0;
    };
    std::map<std::string, Seen> m_seen;
    std::map<std::string, Neighbour> m_neighbours;
    size_t m_order = 0;
    std::string m_last;
    double m_lastAt = 0;
    double m_first = -1;
};

// Reminders on arrival. Observing the serving cell now and then, it tells when the phone enters
// a place (any cell of it) or a cell outside any place that has a note, once; it then stays
// quiet about that place or cell until the phone has really left: out of every cell of the
// place for `leaveSeconds` and at least kLeaveObservations observations, so cells flapping at
// the edge or a call moving to another cell never repeat it.
inline constexpr time_t kLeaveSeconds = 300;
inline constexpr int kLeaveObservations = 3;
struct Arrival {
    std::string Title; // the place's name, or the cell
    std::string Note; // the place's note (else the note of the cell entered), or the cell's note
    std::string Cell; // the cell entered
    std::string Place; // the place's name; empty for a cell outside any place
};
class ArrivalWatch {
public:
    // `leaveObservations`: kLeaveObservations when the cell is asked now and then; 1 when each
    // observation is a change the modem notified (time alone then tells a flap from a leave).
    explicit ArrivalWatch(time_t leaveSeconds = kLeaveSeconds, int leaveObservations = kLeaveObservations);
    // What is known now: the places, and the cell notes of the store (cell -> note).
    void Update(std::vector<NamedPlace> places, std::map<std::string, std::string> cellNotes);
    // The serving cell at `at`: an arrival to tell, or nothing.
    std::optional<Arrival> Observe(const std::string& cell, time_t at);

private:
    struct Presence {
        time_t LastSeen = 0;
        int AwayObservations = 0;
    };
    std::vector<NamedPlace> m_places;
    std::map<std::string, std::string> m_cellNotes;
    std::map<std::string, Presence> m_present; // "place:" or "cell:" + name -> presence
    time_t m_leaveSeconds;
    int m_leaveObservations;
};
