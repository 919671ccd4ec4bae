// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/TagBlock.h"
#include "exif/Xmp.h"

#include <gtest/gtest.h>

TEST(TagBlockText, ConvertsBetweenUtf8AndWindows1252)
{
    // `rule` only names the row in the trace; `utf8` is the input and `cp1252` the expected
    // output.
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
        // A `?` in the result has lost its character, so converting back cannot give the input;
        // such rows skip the round trip.
        if (r.cp1252.find('?') == std::string::npos) {
            EXPECT_EQ(Cp1252ToUtf8(r.cp1252), r.utf8) << "round trip";
        }
    }
    // Malformed UTF-8 (stray continuation, cut sequence, overlong, surrogate) gives one ? per bad byte.
    EXPECT_EQ(Utf8ToCp1252("a\x80"
                           "b\xC3"),
        "a?b?");
    // Two bytes, neither accepted, so two `?`.
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");
    // Three bytes rejected one by one give three `?`.
    EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");
    // Every byte converts to UTF-8 and back.
    std::string all;
    // Bytes 1 to 255; the zero byte is not in the string.
    for (int c = 1; c < 256; ++c)
        all += char(c);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

// The block reads "<ormelin>|cell|cell note|photo note|</ormelin>", and MakeTagBlock takes the
// cell note, the photo note and the cell id, in that order.
TEST(TagBlockText, BuildsTheBlock)
{
    EXPECT_EQ(MakeTagBlock("Main square", "", "222-1-1234-5678"),
        "<ormelin>|222-1-1234-5678|Main square||</ormelin>");
    // Bars are dropped from the text fields so they cannot shift the split: "a|b" becomes "ab",
    // "||x|" becomes "x".
    EXPECT_EQ(MakeTagBlock("a|b", "||x|", "1-2-3-4"), "<ormelin>|1-2-3-4|ab|x|</ormelin>");
    // The notes are stored in Windows-1252: the UTF-8 è becomes the byte E8, and the Greek letter
    // becomes `?`.
    EXPECT_EQ(MakeTagBlock("caff\xC3\xA8", "\xCE\xB1", "1-2-3-4"), "<ormelin>|1-2-3-4|caff\xE8|?|</ormelin>");
    // CR LF survives, the zero byte is dropped, and even the cell id loses its bar ("1-2|-3-4" to
    // "1-2-3-4").
    EXPECT_EQ(MakeTagBlock("two\r\nlines", std::string("nul\0!", 5), "1-2|-3-4"),
        "<ormelin>|1-2-3-4|two\r\nlines|nul!|</ormelin>");
}

// Any text containing "<ormelin>" (case-sensitive) counts as tagged, and the fields are simply the
// pieces between bars, so text before the marker shifts them: "before|<ormelin>|1-2-3-4|a|b|"
// yields cell "<ormelin>". Missing fields come back empty, and the notes come back as UTF-8.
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
        // A row marked tagged must parse to a value, and an untagged one to nothing.
        ASSERT_EQ(f.has_value(), r.tagged);
        if (f) {
            EXPECT_EQ(f->Cell, r.cell);
            EXPECT_EQ(f->CellNote, r.cellNote);
            EXPECT_EQ(f->PhotoNote, r.photoNote);
        }
    }
}

// A cell id is four dash-separated decimal numbers with no sign, space or leading zero (a lone 0
// is allowed).
TEST(TagBlockText, ValidatesCellIds)
{
    // The largest accepted values: 4294967295 in any of the first three fields, and 68719476735 in
    // the fourth.
    for (const char* good : { "0-0-0-0", "222-1-1234-5678", "4294967295-4294967295-4294967295-4294967295",
             "1-10-100-1000", "314-200-1006-29337979658", "1-1-16777215-68719476735" }) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(IsValidCellId(good));
    }
    // Each bad id breaks one rule: the field count, a leading zero, a value one above its limit,
    // an empty field, a sign, surrounding whitespace, or a non-digit.
    for (const char* bad : { "", "1-2-3", "1-2-3-4-5", "01-2-3-4", "1-2-3-00", "4294967296-1-1-1",
             "99999999999-1-1-1", "1-1-4294967296-1", "1-1-1-68719476736", "1-1-1-100000000000", "1--3-4",
             "-1-2-3", "1-2-3-4-", "1-2-3-+4", " 1-2-3-4", "1-2-3-4\n", "1-2-3-x", "1.0-2-3-4" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsValidCellId(bad));
    }
}

// The XMP reader finds our properties by namespace URI in every layout other tools write, and
// gives nothing for what is not a packet of ours or is hostile.
TEST(XmpReader, FindsOurPropertiesInEveryLayoutAndRefusesHostilePackets)
{
    const std::string rdf = "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";
    // Quoted with apostrophes so it can be spliced straight in as an attribute value.
    const std::string ns = "'http://ormelin.org/ns/1.0/'";
    // Wraps `body` in the xpacket processing instructions, x:xmpmeta and rdf:RDF.
    const auto packet = [&](const std::string& body) {
        return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
               "xmlns:x='adobe:ns:meta/'><rdf:RDF "
            + rdf + ">" + body + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    };
    // The photo note must come from the x-default item, not from the first one, with the entity
    // and numeric references decoded to UTF-8 (&#x1F600; becomes F0 9F 98 80).
    const std::string alt = "<dc:description xmlns:dc='http://purl.org/dc/elements/1.1/'><rdf:Alt>"
                            "<rdf:li xml:lang='en'>english</rdf:li><rdf:li xml:lang='x-default'>"
                            "\xCE\xB1 &amp; &lt;&#x1F600;&gt;</rdf:li></rdf:Alt></dc:description>";
    // Each entity expands to ten of the one before it, so &e; would stand for 100000 characters; a
    // packet that uses it must give nothing.
    const std::string laughs
        = "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'>"
          "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
          "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'><!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]>";
    // 5000 nested, unclosed Description elements; the row built from them expects nothing back.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<rdf:Description rdf:about=''>";
    struct Row {
        const char* rule;
        std::string packet;
        // `std::nullopt` means ParseXmp must refuse the packet; a missing note inside an XmpTag
        // must come back as nullopt too.
        std::optional<XmpTag> tag;
    } rows[] = {
        { "elements, our prefix",
            packet("<rdf:Description rdf:about='' xmlns:ormelin=" + ns
                + "><ormelin:Cell>1-2-3-4</ormelin:Cell><ormelin:CellNote>n</ormelin:CellNote>" + alt
                + "</rdf:Description>"),
            XmpTag { "1-2-3-4", "n", "\xCE\xB1 & <\xF0\x9F\x98\x80>" } },
        { "attributes, another prefix, two descriptions",
            packet("<rdf:Description rdf:about='' xmlns:q=" + ns
                + " q:Cell='1-2-3-4' q:CellNote='a&#xD;&#xA;b'/><rdf:Description rdf:about=''>" + alt
                + "</rdf:Description>"),
            XmpTag { "1-2-3-4", "a\r\nb", "\xCE\xB1 & <\xF0\x9F\x98\x80>" } },
        { "the default namespace, no description, no cell note",
            packet("<rdf:Description rdf:about=''><Cell xmlns=" + ns + ">5-6-7-8</Cell></rdf:Description>"),
            XmpTag { "5-6-7-8", std::nullopt, std::nullopt } },
        { "rdf:RDF as the document element, zero bytes after the packet",
            "<rdf:RDF " + rdf + "><rdf:Description xmlns:o=" + ns + " o:Cell='1-2-3-4'/></rdf:RDF>"
                + std::string(4, '\0'),
            XmpTag { "1-2-3-4", std::nullopt, std::nullopt } },
        { "our prefix bound to another namespace",
            packet("<rdf:Description xmlns:ormelin='http://example.org/'><ormelin:Cell>1-2-3-4</ormelin:Cell>"
                   "</rdf:Description>"),
            std::nullopt },
        { "our property in a comment or as text",
            packet("<!-- <ormelin:Cell xmlns:ormelin=" + ns
                + ">1-2-3-4</ormelin:Cell> --><rdf:Description>ormelin:Cell</rdf:Description>"),
            std::nullopt },
        { "not XMP", "<html xmlns:o=" + ns + "><o:Cell>1-2-3-4</o:Cell></html>", std::nullopt },
        { "not well-formed", packet("<rdf:Description xmlns:o=" + ns + "><o:Cell>1-2-3-4</o:Cell>"),
            std::nullopt },
        { "an undeclared entity",
            packet("<rdf:Description xmlns:o=" + ns + "><o:Cell>&x;</o:Cell></rdf:Description>"),
            std::nullopt },
        { "billion laughs",
            laughs + packet("<rdf:Description xmlns:o=" + ns + "><o:Cell>&e;</o:Cell></rdf:Description>"),
            std::nullopt },
        { "an external entity",
            "<!DOCTYPE x [<!ENTITY f SYSTEM 'file:///etc/passwd'>]>"
                + packet("<rdf:Description xmlns:o=" + ns + "><o:Cell>&f;</o:Cell></rdf:Description>"),
            std::nullopt },
        { "deep nesting", packet(deep + "<o:Cell xmlns:o=" + ns + ">1-2-3-4</o:Cell>"), std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const std::optional<XmpTag> got = ParseXmp(r.packet);
        // The presence has to match before any field is compared, since `r.tag` is dereferenced
        // below.
        ASSERT_EQ(got.has_value(), r.tag.has_value());
        if (got) {
            EXPECT_EQ(got->Cell, r.tag->Cell);
            EXPECT_EQ(got->CellNote, r.tag->CellNote);
            EXPECT_EQ(got->PhotoNote, r.tag->PhotoNote);
        }
    }
}
