// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF reader's record of each stored reader fixture (the JPEGs of fuzz/corpus/exif_read),
// kept as text in NAME.jpg.expected beside the fixture: a change to what the reader makes of a
// file shows as a diff of that text in review. To rewrite the expected files after a change
// that is meant:
//   ORMELIN_UPDATE_EXPECTED=1 ctest --test-dir build/default -R exif_golden_test
#include "exif/Exif.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Printable ASCII as it is; every other byte (and "\") as \xHH.
std::string Quoted(const std::string& s)
{
    // The opening quote is added here and the closing one at the end. Because the test below also
    // escapes the quote and the backslash, an inner quote never looks like the end of the text.
    // For example, a tab in "a\tb" comes out as "a\x09b", and an empty string gives two quotes.
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += ch;
        } else {
            // Eight bytes hold the four characters of \xHH plus the terminating zero, and snprintf
            // is bounded by sizeof.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// The general format with precision 15 picks fixed or scientific notation, using at most 15
// significant digits, so 45.5 prints as "45.5" and 0 as "0". to_chars does not depend on the
// locale, so the expected files read the same everywhere.
std::string Number(double v)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

// Each enumerator has its own case. The trailing "?" is reached only for a value outside the
// enumeration.
const char* OutcomeName(TExif::Outcome o)
{
    switch (o) {
    case TExif::Outcome::NoFile:
        return "NoFile";
    case TExif::Outcome::Unreadable:
        return "Unreadable";
    case TExif::Outcome::NotJpeg:
        return "NotJpeg";
    case TExif::Outcome::NoExif:
        return "NoExif";
    case TExif::Outcome::Damaged:
        return "Damaged";
    case TExif::Outcome::Complete:
        return "Complete";
    }
    return "?";
}

// Every field of the record, one "Name: value" line each, in the order TExif declares them.
std::string RecordText(const TExif& x)
{
    std::ostringstream o;
    // Every field becomes one "Name: value" line. Integer and bool fields go through uint64_t, so
    // Valid and BigEndian print as 0 or 1.
    const auto line = [&](const char* name, const std::string& value) { o << name << ": " << value << "\n"; };
    const auto number = [&](const char* name, uint64_t value) { line(name, std::to_string(value)); };
    // The order and names of these lines are the format of every .expected file. Adding, dropping
    // or moving a line changes all of them, so they must be rewritten with
    // ORMELIN_UPDATE_EXPECTED=1 and the diff reviewed.
    line("Result", OutcomeName(x.Result));
    number("Error", uint64_t(x.Error));
    line("Reason", Quoted(x.Reason));
    number("Valid", x.Valid);
    line("ImageDescription", Quoted(x.ImageDescription));
    number("App0End", x.App0End);
    number("App1Start", x.App1Start);
    number("App1End", x.App1End);
    number("BigEndian", x.BigEndian);
    number("TextEntryPos", x.TextEntryPos);
    number("Ifd0Pos", x.Ifd0Pos);
    number("Ifd0Count", x.Ifd0Count);
    number("DescriptionEntryPos", x.DescriptionEntryPos);
    number("DescriptionCount", x.DescriptionCount);
    number("DescriptionOffset", x.DescriptionOffset);
    line("Make", Quoted(x.Make));
    line("Model", Quoted(x.Model));
    number("Orientation", x.Orientation);
    line("OrientationText", Quoted(x.OrientationText));
    number("XResolution", x.XResolution);
    number("YResolution", x.YResolution);
    line("Software", Quoted(x.Software));
    line("DateTime", Quoted(x.DateTime));
    line("Artist", Quoted(x.Artist));
    line("Copyright", Quoted(x.Copyright));
    number("ExifIfdOffset", x.ExifIfdOffset);
    number("GpsIfdOffset", x.GpsIfdOffset);
    line("ExposureTime", Quoted(x.ExposureTime));
    line("FNumber", Quoted(x.FNumber));
    number("ExposureProgram", x.ExposureProgram);
    line("ExposureProgramText", Quoted(x.ExposureProgramText));
    number("ISOSpeedRatings", x.ISOSpeedRatings);
    line("DateTimeOriginal", Quoted(x.DateTimeOriginal));
    line("DateTimeDigitized", Quoted(x.DateTimeDigitized));
    line("CompressedBitsPerPixel", Quoted(x.CompressedBitsPerPixel));
    line("ShutterSpeed", Quoted(x.ShutterSpeed));
    line("Aperture", Quoted(x.Aperture));
    line("MaxAperture", Quoted(x.MaxAperture));
    number("MeteringMode", x.MeteringMode);
    line("MeteringModeText", Quoted(x.MeteringModeText));
    number("LightSource", x.LightSource);
    line("LightSourceText", Quoted(x.LightSourceText));
    number("Flash", x.Flash);
    line("FlashText", Quoted(x.FlashText));
    line("UserComment", Quoted(x.UserComment));
    number("PixelXDimension", x.PixelXDimension);
    number("PixelYDimension", x.PixelYDimension);
    line("GpsLatitude", Number(x.GpsLatitude));
    line("GpsLongitude", Number(x.GpsLongitude));
    line("GpsLatitudeRef", Quoted(x.GpsLatitudeRef));
    line("GpsLongitudeRef", Quoted(x.GpsLongitudeRef));
    line("GpsText", Quoted(x.GpsText));
    return o.str();
}

// Reads the whole file in binary mode. If the file cannot be opened, the iterator range is empty
// and the result is an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ExifGolden, EachFixtureReadsAsItsExpectedRecord)
{
    // The fixtures are taken from the source tree, so rewritten expected files land beside them,
    // where review sees them.
    const fs::path folder = fs::path(ORMELIN_SOURCE_DIR) / "fuzz/corpus/exif_read";
    const char* update = std::getenv("ORMELIN_UPDATE_EXPECTED");
    // Only the exact value "1" turns on rewriting. Any other value, or no variable at all, leaves
    // the comparison on.
    const bool rewrite = update != nullptr && std::string(update) == "1";
    std::vector<fs::path> fixtures;
    // Only ".jpg" entries count. "NAME.jpg.expected" has the extension ".expected" and is skipped.
    // The directory order does not matter, since each fixture is checked on its own.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            fixtures.push_back(entry.path());
    // Stops the test if the folder is empty or wrong, so it cannot pass with nothing checked.
    ASSERT_FALSE(fixtures.empty()) << folder;
    for (const fs::path& fixture : fixtures) {
        SCOPED_TRACE(fixture.filename().string());
        // Each fixture is read once by path and once from its bytes. Both records must agree
        // before either is compared with the stored text.
        TExif fromFile, fromBytes;
        fromFile.ReadExif(fixture.string());
        const std::string bytes = ReadText(fixture);
        fromBytes.ReadExif(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(RecordText(fromBytes), RecordText(fromFile));
        const std::string record = RecordText(fromFile);
        // The expected record sits beside the fixture, with ".expected" appended to the full file
        // name.
        const fs::path expected = fixture.string() + ".expected";
        if (rewrite) {
            // The temporary stream is flushed and closed at the end of this statement. The
            // continue skips the comparison, so a rewriting run passes.
            std::ofstream(expected, std::ios::binary) << record;
            continue;
        }
        // ASSERT ends the test at the first missing expected file, printing the command that
        // writes it.
        ASSERT_TRUE(fs::exists(expected))
            << expected << " is missing: ORMELIN_UPDATE_EXPECTED=1 ctest -R exif_golden_test writes it";
        EXPECT_EQ(record, ReadText(expected))
            << "the reader's record changed; if that is meant, rewrite the expected files with "
               "ORMELIN_UPDATE_EXPECTED=1 ctest -R exif_golden_test and review their diff";
    }
}
