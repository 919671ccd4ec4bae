// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// XML 1.0 text from the core's strings: which characters XML can carry, and their escapes.
// A character XML 1.0 cannot carry is a byte that is not part of well-formed UTF-8
// (text/Utf8.h), a control character below U+0020 other than tab, line feed and carriage return,
// U+FFFE or U+FFFF.
#include <string>
#include <string_view>

// What XmlEscaped does with a character XML cannot carry.
enum class XmlForbidden {
    Replace, // writes U+FFFD in its place (one per bad byte)
    Drop, // leaves it out
};

// Where the text goes. Markup characters ('&', '<', '>') are always entities and a carriage
// return is always a character reference (a parser turns a literal one into a line feed).
enum class XmlPlace {
    Attribute, // a value in double quotes: '"' as &quot;, tab and line feed as references too
    Content, // element content: '"', tab and line feed stay as they are
};

struct XmlEscape {
    XmlForbidden forbidden = XmlForbidden::Replace;
    XmlPlace place = XmlPlace::Attribute;
};

// Whether XML 1.0 can carry the code point `cp`.
bool IsXmlChar(long cp);

// `s` as XML text: escaped for `options.place`, forbidden characters as `options.forbidden` says.
// Character references are written in hex (&#x9; &#xA; &#xD;). A parser gives back exactly the
// characters of XmlChars(s).
std::string XmlEscaped(std::string_view s, XmlEscape options = {});

// The characters of `s` that XML can carry, in order, unescaped (the others left out).
std::string XmlChars(std::string_view s);
