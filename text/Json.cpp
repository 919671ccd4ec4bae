// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Json.h"

#include "text/Utf8.h"

#include <cstdint>

std::string JsonString(std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(s.size() + 2);
    while (!s.empty()) {
        const std::size_t n = Utf8Length(s);
        const auto c = uint8_t(s[0]);
        if (n == 0)
            out += kReplacementCharacter;
        else if (n > 1 || (c >= 0x20 && c != '"' && c != '\\'))
            out += s.substr(0, n);
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
        s.remove_prefix(n == 0 ? 1 : n);
    }
    return out + "\"";
}
