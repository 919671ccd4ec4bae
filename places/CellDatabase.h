// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Approximate positions of mobile-network cells, from an offline copy of an open cell database
// kept as SQLite in the per-user data folder. Loading it is CellDatabaseLoad.h's job; this is the
// lookup the screens, the export and ormelin-tool share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where a cell is: WGS 84 degrees and the radius, in metres, the database gives for it.
struct CellPosition {
    double latitude = 0;
    double longitude = 0;
    int rangeMeters = 0;
    int samples = 0;
    std::string radio; // "GSM", "UMTS", "LTE", ... as the database names it
};

// The four numbers of our key "MCC-MNC-LAC-CID".
struct CellKey {
    std::uint32_t mcc = 0;
    std::uint32_t mnc = 0;
    std::uint32_t area = 0; // the LAC, or the TAC where the modem gave LAC 0 (LTE, NR)
    std::uint64_t cell = 0; // up to 36 bits (NR)
};

// Reads a key: four decimal numbers joined by "-", the first three below 2^32, the cell id
// below 2^36 (ParseCellId, cell/CellId.h); leading zeros are allowed ("222-01-..." is "222-1-..."). Blanks
// at both ends are ignored. nullopt for anything else.
std::optional<CellKey> ParseCellKey(std::string_view text);

// A read-only handle on a loaded cell database.
class CellDatabase {
public:
    // Opens the database at `path` read-only. nullptr, with `error` set (naming the file), when
    // the file is missing, cannot be read or is not a cell database.
    static std::unique_ptr<CellDatabase> Open(const std::string& path, std::string& error);
    ~CellDatabase();
    CellDatabase(const CellDatabase&) = delete;
    CellDatabase& operator=(const CellDatabase&) = delete;

    // The position of the cell with our key "MCC-MNC-LAC-CID" (decimal; "01" and "1" alike), or
    // nullopt when the key is malformed or the cell is not in the database.
    std::optional<CellPosition> Find(std::string_view cellId) const;
    std::optional<CellPosition> Find(const CellKey& key) const;

private:
    struct Impl;
    explicit CellDatabase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The file name of the database inside the per-user data folder.
inline constexpr const char* kCellDatabaseFileName = "cell-positions.sqlite";
