// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Utf8.h"

#include <cstdint>

// Utf8Length checks a single sequence. NextCodePoint, IsUtf8, ValidUtf8 and EscapeControls all
// walk their input through it, so they agree on which bytes are malformed and each steps past a
// malformed byte by one. AppendUtf8 is the encoding side and relies on its caller for a valid code
// point. AsciiLower touches only bytes A-Z.
std::size_t Utf8Length(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto b = [&](std::size_t i) { return uint8_t(s[i]); };
    const uint8_t c = b(0);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    // The allowed range of the second byte: narrower after E0 (overlong), ED (surrogates),
    // F0 (overlong) and F4 (above U+10FFFF).
    uint8_t lo = 0x80, hi = 0xBF;
    // Lead bytes C0 and C1 could only start overlong forms of U+0000..U+007F. 80..BF are
    // continuation bytes and F5..FF would exceed U+10FFFF, so all of these reach the final else.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Only the second byte's range depends on the lead. E0 80 80 (an overlong U+0000) fails
    // because 0x80 < 0xA0, and ED A0 80 (U+D800) fails because 0xA0 > 0x9F.
    if (s.size() < n || b(1) < lo || b(1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

long NextCodePoint(std::string_view s, std::size_t& i)
{
    const std::size_t n = Utf8Length(s.substr(i));
    if (n == 0) {
        ++i;
        return -1;
    }
    // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte adds 6.
    long cp = uint8_t(s[i]) & (n == 1 ? 0x7F : 0x7F >> n);
    // E2 82 AC: lead 0xE2 & 0x0F = 2, then (2 << 6 | 0x02) = 0x82, then (0x82 << 6 | 0x2C) =
    // 0x20AC.
    for (std::size_t k = 1; k < n; ++k)
        cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // With cp at most U+10FFFF, cp >> 18 is at most 4, so the lead byte stays within F0..F4.
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsUtf8(std::string_view s)
{
    while (!s.empty()) {
        const std::size_t n = Utf8Length(s);
        if (n == 0)
            return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string ValidUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t n = Utf8Length(s);
        // Each bad byte gets its own U+FFFD, so C0 AF gives two: C0 is never a lead, and AF is
        // then a lone continuation byte.
        out += n == 0 ? kReplacementCharacter : s.substr(0, n);
        s.remove_prefix(n == 0 ? 1 : n);
    }
    return out;
}

std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::string EscapeControls(std::string_view s, LineEnds lineEnds)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    const auto hex = [&](const char* prefix, unsigned value) {
        out += prefix;
        out += kHex[(value >> 4) & 15];
        out += kHex[value & 15];
    };
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const long cp = NextCodePoint(s, i);
        // `i` is already past the CR, so s[i] is the byte after it. A CR is kept only before an
        // LF, and a lone CR still becomes "\r".
        const bool keepLine
            = lineEnds == LineEnds::Keep && (cp == '\n' || (cp == '\r' && i < s.size() && s[i] == '\n'));
        // On -1, NextCodePoint moved one byte, so s[at] is exactly the bad byte.
        if (cp < 0)
            hex("\\x", uint8_t(s[at]));
        else if (keepLine)
            out += char(cp);
        else if (cp == '\t')
            out += "\\t";
        else if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp < 0x20 || cp == 0x7F)
            hex("\\x", unsigned(cp));
        else if (cp >= 0x80 && cp <= 0x9F)
            hex("\\u00", unsigned(cp));
        else
            out.append(s.substr(at, i - at));
    }
    return out;
}
