// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Xml.h"

#include "text/Utf8.h"

// IsXmlChar tests one code point. The -1 that NextCodePoint returns for a bad byte is below 0x20
// and not tab, LF or CR, so it counts as forbidden. Surrogates never arrive, since Utf8Length
// rejects them. XmlEscaped and XmlChars walk with NextCodePoint and share this test. For example,
// bytes FF 41 escape to U+FFFD then "A" with Replace, and to just "A" with Drop.
bool IsXmlChar(long cp)
{
    if (cp < 0x20)
        return cp == '\t' || cp == '\n' || cp == '\r';
    return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

std::string XmlEscaped(std::string_view s, XmlEscape options)
{
    const bool attribute = options.place == XmlPlace::Attribute;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t from = i;
        const long cp = NextCodePoint(s, i);
        if (!IsXmlChar(cp)) {
            if (options.forbidden == XmlForbidden::Replace)
                out += kReplacementCharacter;
            continue;
        }
        switch (cp) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\r':
            out += "&#xD;";
            break;
        case '\n':
            out += attribute ? "&#xA;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        default:
            out.append(s.substr(from, i - from));
        }
    }
    return out;
}

std::string XmlChars(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t from = i;
        if (IsXmlChar(NextCodePoint(s, i)))
            out.append(s.substr(from, i - from));
    }
    return out;
}
