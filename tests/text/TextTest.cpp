// SPDX-License-Identifier: GPL-3.0-or-later
// The text rules the writers share: which bytes are UTF-8 text, and what becomes of the rest
// and of control characters in a JSON string and in XML text.
#include "text/Json.h"
#include "text/Utf8.h"
#include "text/Xml.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

TEST(TextRules, EachFormCarriesWhatItCanAndReplacesOrDropsTheRest)
{
    struct Row {
        const char* rule;
        std::string in;
        bool utf8;
        std::string json; // JsonString, without its quotes
        std::string gpx; // XmlEscaped, forbidden replaced, attribute form
        std::string xmp; // XmlEscaped, forbidden dropped, element content
    } rows[] = {
        { "markup characters", "a<&>\"'\\", true, "a<&>\\\"'\\\\", "a&lt;&amp;&gt;&quot;'\\",
            "a&lt;&amp;&gt;\"'\\" },
        { "tab, line feed and carriage return are text; other controls are not XML", "\t\n\r\x01\x1F\x7F",
            true, "\\t\\n\\r\\u0001\\u001f\x7F", "&#x9;&#xA;&#xD;" + R + R + "\x7F", "\t\n&#xD;\x7F" },
        { "U+FFFE and U+FFFF are UTF-8 but not XML", "\xEF\xBF\xBE\xEF\xBF\xBF", true,
            "\xEF\xBF\xBE\xEF\xBF\xBF", R + R, "" },
        { "four bytes up to U+10FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true,
            "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
            "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF" },
        { "a Windows-1252 byte", "caf\xE9!", false, "caf" + R + "!", "caf" + R + "!", "caf!" },
        { "overlong forms, one replacement per byte", "\xC0\xAF\xE0\x80\xAF", false, R + R + R + R + R,
            R + R + R + R + R, "" },
        { "a surrogate", "\xED\xA0\x80", false, R + R + R, R + R + R, "" },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R, R + R + R + R, "" },
        { "a sequence cut off at the end", "a\xE2\x82", false, "a" + R + R, "a" + R + R, "a" },
        { "a lead byte before a non-continuation", "\xC3(", false, R + "(", R + "(", "(" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        EXPECT_EQ(IsUtf8(r.in), r.utf8);
        EXPECT_EQ(IsUtf8(ValidUtf8(r.in)), true);
        if (r.utf8) {
            EXPECT_EQ(ValidUtf8(r.in), r.in);
        }
        EXPECT_EQ(JsonString(r.in), "\"" + r.json + "\"");
        EXPECT_EQ(XmlEscaped(r.in), r.gpx);
        EXPECT_EQ(XmlEscaped(r.in, { XmlForbidden::Drop, XmlPlace::Content }), r.xmp);
    }
    EXPECT_EQ(XmlChars("a\x01<\r\xC0\xAF\xEF\xBF\xBF"), "a<\r");
    EXPECT_EQ(XmlEscaped("\"\t\xC0", { XmlForbidden::Drop, XmlPlace::Attribute }), "&quot;&#x9;");
}

// Encoding and decoding meet at every length boundary.
TEST(TextRules, CodePointsRoundTripAtEveryLengthBoundary)
{
    for (const char32_t cp :
        { 0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF }) {
        SCOPED_TRACE(unsigned(cp));
        std::string s;
        AppendUtf8(s, cp);
        EXPECT_EQ(s.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u);
        EXPECT_EQ(Utf8Length(s), s.size());
        std::size_t i = 0;
        EXPECT_EQ(NextCodePoint(s, i), long(cp));
        EXPECT_EQ(i, s.size());
    }
    std::size_t i = 0;
    EXPECT_EQ(NextCodePoint("\xC1\xBF", i), -1); // overlong U+007F: one byte on
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(Utf8Length(""), 0u);
}

// What goes to a terminal starts no escape sequence: every C0 and C1 control and every byte that
// is not UTF-8 is shown as text; a file's line ends stay where asked.
TEST(TextRules, TerminalTextShowsEveryControlCharacter)
{
    const struct {
        std::string in;
        LineEnds lineEnds;
        std::string out;
    } rows[] = {
        { "plain caf\xC3\xA8 \xE2\x82\xAC", LineEnds::Escape, "plain caf\xC3\xA8 \xE2\x82\xAC" },
        { "\x1B]0;title\x07", LineEnds::Escape, "\\x1B]0;title\\x07" },
        { "\x1B]52;c;b3duZWQ=\x1B\\", LineEnds::Escape, "\\x1B]52;c;b3duZWQ=\\x1B\\" },
        { "a\tb\nc\rd\x7F", LineEnds::Escape, "a\\tb\\nc\\rd\\x7F" },
        { "\xC2\x9B"
          "2J \xC2\x80 \xC2\xA0",
            LineEnds::Escape, "\\u009B2J \\u0080 \xC2\xA0" },
        { "bad \x9B byte \xC3", LineEnds::Escape, "bad \\x9B byte \\xC3" },
        { "row\r\nnext\nlast\r", LineEnds::Keep, "row\r\nnext\nlast\\r" },
        { "a\x1B[2Jb\r\n", LineEnds::Keep, "a\\x1B[2Jb\r\n" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(EscapeControls(r.in, r.lineEnds), r.out);
    }
}
