// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/CellCsv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The UTF-8 byte order mark, accepted only at the start of a file's first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A field is accepted only when from_chars consumes all of it. "12a" and "" fail, as does a value
// out of the type's range. Unsigned targets also refuse a minus sign, since from_chars takes no
// sign for them.
template <typename T> bool Whole(std::string_view field, T& value)
{
    if (field.empty())
        return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

bool Degrees(std::string_view field, double limit, double& value)
{
    // from_chars reads "inf" and "nan" into a double; isfinite rejects them. The limits are
    // inclusive, so 180 and -180 pass.
    return Whole(field, value) && std::isfinite(value) && value >= -limit && value <= limit;
}

// An unused numeric field: empty or a whole number.
bool OptionalNumber(std::string_view field)
{
    // Read into a 64-bit integer only to check the syntax; the value is discarded.
    std::int64_t ignored = 0;
    return field.empty() || Whole(field, ignored);
}

// A count from 0 to INT32_MAX.
bool Count(std::string_view field, std::int32_t& value)
{
    // Read wide so that a negative value or one above INT32_MAX is caught by the range test. For
    // example, "2147483648" fits int64_t but is refused.
    std::int64_t wide = 0;
    if (!Whole(field, wide) || wide < 0 || wide > std::numeric_limits<std::int32_t>::max())
        return false;
    value = std::int32_t(wide);
    return true;
}

// The radio type: a short word of letters ("GSM", "UMTS", "LTE", "NR", "CDMA").
bool Radio(std::string_view field, char (&radio)[8])
{
    // An 8-letter word fills the array with no terminating NUL.
    if (field.empty() || field.size() > sizeof radio)
        return false;
    for (const char c : field) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    // Cleared first so that the bytes after a shorter word are zero, whatever the row held before.
    std::memset(radio, 0, sizeof radio);
    std::memcpy(radio, field.data(), field.size());
    return true;
}

char AsciiLowerChar(char c)
{
    // ASCII only; bytes outside A-Z are compared as they are.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameWordIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (AsciiLowerChar(a[k]) != AsciiLowerChar(b[k]))
            return false;
    }
    return true;
}

} // namespace

bool ParseCellCsvRow(std::string_view line, CellCsvRow& row)
{
    std::array<std::string_view, kCellCsvFields> f;
    std::size_t n = 0;
    const char* p = line.data();
    const char* const end = line.data() + line.size();
    for (;;) {
        // When the line ends in a comma, p reaches end and memchr searches 0 bytes, so a last
        // empty field follows: "a,b," has three fields.
        const char* comma = static_cast<const char*>(std::memchr(p, ',', std::size_t(end - p)));
        const char* stop = comma ? comma : end;
        // Checked before storing, so a 15th field rejects the line without writing past the array.
        if (n == kCellCsvFields)
            return false;
        std::string_view field(p, std::size_t(stop - p));
        // Only quotes at both ends are removed. A lone `"` stays, `""` becomes empty, and a comma
        // inside quotes still splits the field.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        f[n++] = field;
        if (!comma)
            break;
        p = comma + 1;
    }
    // The tests run in field order and stop at the first failure, so `row` may be partly filled
    // when false. The cell is capped at INT64_MAX so that it fits a signed 64-bit value. The unit
    // field and the last four are only checked, never stored.
    return n == kCellCsvFields && Radio(f[0], row.radio) && Whole(f[1], row.mcc) && row.mcc <= 999
        && Whole(f[2], row.mnc) && Whole(f[3], row.area) && Whole(f[4], row.cell)
        && row.cell <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) && OptionalNumber(f[5])
        && Degrees(f[6], 180, row.lon) && Degrees(f[7], 90, row.lat) && Count(f[8], row.range)
        && Count(f[9], row.samples) && OptionalNumber(f[10]) && OptionalNumber(f[11]) && OptionalNumber(f[12])
        && OptionalNumber(f[13]);
}

bool IsCellCsvHeader(std::string_view line)
{
    // Stripped here too, so a raw first line can be passed in directly.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        line.remove_prefix(kByteOrderMark.size());
    std::size_t i = 0;
    std::string_view expected = kCellCsvHeader;
    while (true) {
        // For the last field find gives npos, and substr(0, npos) takes the rest of the line.
        const std::size_t comma = line.find(',');
        std::string_view got = line.substr(0, comma);
        // Blanks and quotes are trimmed from each end independently, so ` "radio" ` matches, and
        // so does an unbalanced `"radio`.
        while (!got.empty() && (got.front() == ' ' || got.front() == '"'))
            got.remove_prefix(1);
        while (!got.empty() && (got.back() == ' ' || got.back() == '"'))
            got.remove_suffix(1);
        const std::size_t ec = expected.find(',');
        if (!SameWordIgnoringCase(got, expected.substr(0, ec)))
            return false;
        ++i;
        // One side ran out of fields before the other. A header with an extra ",x" column fails
        // here, because `expected` has no comma left while `line` still does.
        if ((comma == std::string_view::npos) != (ec == std::string_view::npos))
            return false;
        // Both sides reached their last field together. i counts the fields compared.
        if (comma == std::string_view::npos)
            return i == kCellCsvFields;
        line.remove_prefix(comma + 1);
        expected.remove_prefix(ec + 1);
    }
}

CellCsvLines::Kind CellCsvLines::Take(std::string_view line, CellCsvRow& row)
{
    // The CR is stripped before any check, so CRLF files pass and a line of just "\r" counts as
    // Blank.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!m_started) {
        // Set before the checks, so no later line is ever taken as the first.
        m_started = true;
        if (IsCellCsvHeader(line))
            return Kind::Header;
        // IsCellCsvHeader strips the mark only from its own copy, so a first data row needs it
        // removed here as well.
        if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            line.remove_prefix(kByteOrderMark.size());
        // An empty first line parses as one field and fails, giving NotCsv. Blank lines are
        // tolerated only after the first line.
        return ParseCellCsvRow(line, row) ? Kind::Row : Kind::NotCsv;
    }
    if (line.empty())
        return Kind::Blank;
    return ParseCellCsvRow(line, row) ? Kind::Row : Kind::Bad;
}

CellCsvLines::Kind CellCsvLines::TooLong()
{
    // A first line that is too long makes the file NotCsv; later long lines are only Bad.
    if (!m_started) {
        m_started = true;
        return Kind::NotCsv;
    }
    return Kind::Bad;
}
