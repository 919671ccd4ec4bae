// SPDX-License-Identifier: GPL-3.0-or-later
// The cell database export's line reader on arbitrary bytes, cut into lines as the load cuts
// them: no crash, every row it accepts holds values the database can keep, and a row written
// back in the column order reads as the same row.
#include "places/CellCsv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

void CheckRow(const CellCsvRow& row)
{
    const std::size_t radio = strnlen(row.radio, sizeof row.radio);
    if (radio == 0 || row.mcc > 999 || row.cell > std::uint64_t(std::numeric_limits<std::int64_t>::max())
        || !std::isfinite(row.lon) || !std::isfinite(row.lat) || std::fabs(row.lon) > 180
        || std::fabs(row.lat) > 90 || row.range < 0 || row.samples < 0)
        std::abort();
    // Whole numbers and the radio survive a round trip through the column order.
    const std::string line = std::string(row.radio, radio) + "," + std::to_string(row.mcc) + ","
        + std::to_string(row.mnc) + "," + std::to_string(row.area) + "," + std::to_string(row.cell) + ",,0,0,"
        + std::to_string(row.range) + "," + std::to_string(row.samples) + ",,,,";
    CellCsvRow again;
    if (!ParseCellCsvRow(line, again) || !again.SameCell(row) || again.range != row.range
        || again.samples != row.samples || std::memcmp(again.radio, row.radio, sizeof row.radio) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CellCsvLines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos)
            nl = text.size();
        const std::string_view line = text.substr(at, nl - at);
        at = nl + 1;
        CellCsvRow row;
        const CellCsvLines::Kind kind
            = line.size() > kCellCsvLongestLine ? lines.TooLong() : lines.Take(line, row);
        if (kind == CellCsvLines::Kind::NotCsv)
            break;
        if (kind == CellCsvLines::Kind::Row)
            CheckRow(row);
    }
    // Each line alone, as the parser reads it.
    CellCsvRow row;
    if (ParseCellCsvRow(text, row))
        CheckRow(row);
    IsCellCsvHeader(text);
    return 0;
}
