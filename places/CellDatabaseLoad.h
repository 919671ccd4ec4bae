// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading an open cell database's CSV export into the SQLite file CellDatabase reads.
//
// The input is the common export of the open cell databases, plain or gzip-compressed (read
// transparently), with or without (as the per-country files come) its header line:
//   radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal
// `net` is the MNC as a number, `area` the LAC (the TAC for LTE and NR). One table keyed by
// (mcc, mnc, area, cell) is built; a cell listed more than once (under several radio types, or
// twice) keeps the row with the most samples, the first of them on a tie.
//
// The new database is built in a temporary file beside the target and renamed over it only when
// it is complete and synced, so a cancelled, failed or killed load leaves the old database as it
// was and never a half-written file under its name. A load holds a lock (".<name>.lock" beside
// the target) from start to end, so loads into one target never overlap, and the temporary
// files of ours that a killed load left are removed by the next load, whatever their age. The
// target must be missing or a cell database: any other file is never replaced. A compressed
// input that expands more than 200 times is refused.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What a load did.
struct CellLoadResult {
    bool ok = false; // the database was replaced
    bool cancelled = false; // the progress callback asked to stop; the old database is kept
    std::string error; // why nothing was loaded (names the file); empty when ok or cancelled
    std::uint64_t rowsLoaded = 0; // well-formed data lines read
    std::uint64_t cells = 0; // distinct cells in the new database
    std::uint64_t badLines = 0; // malformed lines skipped (wrong field count, not numbers, out of range)
    double seconds = 0; // wall-clock time of the whole load
};

// Called now and then with the bytes of the input file read so far and its size (compressed
// bytes for a gzip file); returning false cancels the load.
using CellLoadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Loads `csvPath` into a new database that replaces `databasePath`. The input must start with
// the header line above or with a well-formed row in its column order (a UTF-8 byte order mark
// and CR LF line ends are accepted); a file that does not, that holds no well-formed row, or
// whose compressed data is damaged or cut short is refused and the old database kept.
// Rows are sorted in memory `batchRows` at a time (0: about 32 MB of them; a load larger than that
// merges sorted runs from a temporary file beside the target, unlinked at once).
CellLoadResult LoadCellDatabase(const std::string& csvPath, const std::string& databasePath,
    const CellLoadProgress& progress = {}, std::size_t batchRows = 0);
