// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ModemManager's 3GPP location text, "MCC,MNC,LAC,CI[,TAC]": MCC and MNC decimal, LAC, CI and
// TAC hexadecimal. On LTE and 5G the LAC is 0 and the TAC names the area, so the TAC is used
// then. Anything else is refused, and the reading stops at the first field too many: the text
// comes from another process and may be of any length. A 5G cell id takes 36 bits and its TAC 24,
// so the CI is read whole up to 36 bits.
#include "ormelin/cell_record.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace location_text {

inline std::optional<uint64_t> ParseField(std::string_view text, int base, uint64_t largest = 0xFFFFFFFFu)
{
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > largest)
        return {};
    return value;
}

// "MCC,MNC,LAC,CI[,TAC]" -> MCC, MNC, LAC (or TAC), CI.
inline std::optional<ormelin::WideCell> ParseLacCi(std::string_view text)
{
    std::array<std::string_view, 5> fields;
    size_t count = 0;
    while (true) {
        if (count == fields.size())
            return {}; // a sixth field
        const size_t comma = text.find(',');
        fields[count++] = text.substr(0, comma);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (count == 5 && fields[4].empty())
        count = 4; // an empty TAC is none
    if (count != 4 && count != 5)
        return {};
    auto mcc = ParseField(fields[0], 10);
    auto mnc = ParseField(fields[1], 10);
    auto lac = ParseField(fields[2], 16);
    auto ci = ParseField(fields[3], 16, 0xFFFFFFFFFull);
    std::optional<uint64_t> tac = count == 5 ? ParseField(fields[4], 16) : 0u;
    if (!mcc || !mnc || !lac || !ci || !tac)
        return {};
    return ormelin::WideCell { uint32_t(*mcc), uint32_t(*mnc), uint32_t(*lac != 0 ? *lac : *tac), *ci };
}

} // namespace location_text
