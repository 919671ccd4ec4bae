// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of an open cell database's CSV export, read from their bytes (no database here):
//   radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal
// `net` is the MNC as a number, `area` the LAC (the TAC for LTE and NR). The export comes with
// this header line, or (as the per-country files come) without it, starting with a row.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kCellCsvHeader
    = "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal";
inline constexpr std::size_t kCellCsvFields = 14;
// A longer line is malformed: a reader skips it up to its line end.
inline constexpr std::size_t kCellCsvLongestLine = 4096;

// The fields of one data line that the cell database keeps.
struct CellCsvRow {
    std::uint32_t mcc = 0, mnc = 0, area = 0;
    std::uint64_t cell = 0; // NR cells take 36 bits; at most INT64_MAX
    double lon = 0, lat = 0; // finite, within +-180 and +-90
    std::int32_t range = 0, samples = 0; // not negative
    char radio[8] = {}; // the radio type, 1 to 8 letters, NUL-padded

    bool SameCell(const CellCsvRow& o) const
    {
        return mcc == o.mcc && mnc == o.mnc && area == o.area && cell == o.cell;
    }
};

// Reads one data line (without its line end) into `row`: exactly kCellCsvFields fields, the
// kept ones in range, the others empty or whole numbers. A field in double quotes (without
// commas inside) is read without them. False for a malformed line (`row` then undefined).
bool ParseCellCsvRow(std::string_view line, CellCsvRow& row);

// True for the header line, compared field by field without regard to case, to blanks and
// double quotes around the fields, or to a leading UTF-8 byte order mark.
bool IsCellCsvHeader(std::string_view line);

// The lines of one export in their order, each without its "\n". The first line must be the
// header or a data row (a byte order mark before it is accepted); every line may end in "\r".
class CellCsvLines {
public:
    enum class Kind {
        Header, // the first line was the header
        Row, // a well-formed data line, in `row`
        Blank, // an empty line, skipped
        Bad, // a malformed line, skipped
        NotCsv, // the first line is neither the header nor a row: the file is no cell export
    };
    Kind Take(std::string_view line, CellCsvRow& row);
    // A line was found too long to hold (kCellCsvLongestLine): Bad, or NotCsv for the first.
    Kind TooLong();
    // True once the first line was taken.
    bool Started() const { return m_started; }

private:
    bool m_started = false;
};
