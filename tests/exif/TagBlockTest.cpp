#include "exif/TagBlock.h"

#include <gtest/gtest.h>

TEST(TagBlockText, ConvertsBetweenUtf8AndWindows1252)
{
    struct Row {
        const char* rule;
        std::string utf8;
        std::string cp1252;
    } rows[] = {
        { "ASCII unchanged, CR LF kept", "Main square\r\nline 2", "Main square\r\nline 2" },
        { "Latin-1 letters are one byte", "caff\xC3\xA8 \xC3\xBF", "caff\xE8 \xFF" },
        { "the 0x80..0x9F letters", "\xE2\x82\xAC \xC5\x93 \xE2\x80\x9C\xE2\x84\xA2", "\x80 \x9C \x93\x99" },
        { "Greek is not in the code page", "\xCE\xB1\xCE\xB2", "??" },
        { "a character beyond the BMP is one ?", "a\xF0\x9F\x98\x80z", "a?z" },
        { "undefined bytes keep their C1 stand-in", "\xC2\x81\xC2\x9D", "\x81\x9D" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        EXPECT_EQ(Utf8ToCp1252(r.utf8), r.cp1252);
        if (r.cp1252.find('?') == std::string::npos) {
            EXPECT_EQ(Cp1252ToUtf8(r.cp1252), r.utf8) << "round trip";
        }
    }
    // Malformed UTF-8 (stray continuation, cut sequence, overlong, surrogate) gives one ? per bad byte.
    EXPECT_EQ(Utf8ToCp1252("a\x80"
                           "b\xC3"),
        "a?b?");
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");
    EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");
    // Every byte converts to UTF-8 and back.
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(TagBlockText, BuildsTheBlock)
{
    EXPECT_EQ(MakeTagBlock("Main square", "", "222-1-1234-5678"),
        "<ormelin>|222-1-1234-5678|Main square||</ormelin>");
    EXPECT_EQ(MakeTagBlock("a|b", "||x|", "1-2-3-4"), "<ormelin>|1-2-3-4|ab|x|</ormelin>");
    EXPECT_EQ(MakeTagBlock("caff\xC3\xA8", "\xCE\xB1", "1-2-3-4"), "<ormelin>|1-2-3-4|caff\xE8|?|</ormelin>");
    EXPECT_EQ(MakeTagBlock("two\r\nlines", std::string("nul\0!", 5), "1-2|-3-4"),
        "<ormelin>|1-2-3-4|two\r\nlines|nul!|</ormelin>");
}

TEST(TagBlockText, SplitsAtEveryBar)
{
    struct Row {
        const char* description;
        bool tagged;
        const char *cell, *cellNote, *photoNote;
    } rows[] = {
        { "<ormelin>|222-1-1234-5678|Main square||</ormelin>", true, "222-1-1234-5678", "Main square", "" },
        { "<ormelin>|222-1-100-7|park|bench|</ormelin>", true, "222-1-100-7", "park", "bench" },
        { "before|<ormelin>|1-2-3-4|a|b|</ormelin>", true, "<ormelin>", "1-2-3-4", "a" },
        { "<ormelin>|1-2-3-4|", true, "1-2-3-4", "", "" },
        { "<ormelin>", true, "", "", "" },
        { "<ormelin>||||||", true, "", "", "" },
        { "<ormelin>|1-2-3-4|caff\xE8|\x80|</ormelin>", true, "1-2-3-4", "caff\xC3\xA8", "\xE2\x82\xAC" },
        { "<ORMELIN>|1-2-3-4|a|b|</ORMELIN>", false, "", "", "" },
        { "", false, "", "", "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        const auto f = ParseTagBlock(r.description);
        ASSERT_EQ(f.has_value(), r.tagged);
        if (f) {
            EXPECT_EQ(f->Cell, r.cell);
            EXPECT_EQ(f->CellNote, r.cellNote);
            EXPECT_EQ(f->PhotoNote, r.photoNote);
        }
    }
}

TEST(TagBlockText, ValidatesCellIds)
{
    for (const char* good :
        { "0-0-0-0", "222-1-1234-5678", "4294967295-4294967295-4294967295-4294967295", "1-10-100-1000" }) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(IsValidCellId(good));
    }
    for (const char* bad :
        { "", "1-2-3", "1-2-3-4-5", "01-2-3-4", "1-2-3-00", "4294967296-1-1-1", "99999999999-1-1-1", "1--3-4",
            "-1-2-3", "1-2-3-4-", "1-2-3-+4", " 1-2-3-4", "1-2-3-4\n", "1-2-3-x", "1.0-2-3-4" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsValidCellId(bad));
    }
}
