// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExifBenchFiles.h"

#include "exif/PhotoTag.h"
#include "exif/Xmp.h"
#include "tests/fixtures/JpegFixture.h"

#include <cstdio>
#include <filesystem>

// Returns all `count` paths in order, including those already present; an existing path is skipped
// without looking at its contents.
std::vector<std::string> MakeCameraFiles(
    const std::string& folder, int count, int width, int height, int quality, bool tagHalf)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::vector<std::string> files;
    // A few distinct scans, each file with its own EXIF record and tag.
    std::vector<fixture::Bytes> scans;
    const fixture::Bytes thumbnail = fixture::EncodeImage(160, 120, 75, 99);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo_%04d.jpg", i);
        const std::string path = folder + name;
        files.push_back(path);
        if (fs::exists(path))
            continue;
        // The eight scans are encoded only when the first missing file needs one, so a folder that
        // is already complete costs no encoding; file i reuses scan i % 8, e.g. file 10 gets the
        // scan made with seed 3.
        if (scans.empty())
            for (unsigned s = 0; s < 8; ++s)
                scans.push_back(fixture::EncodeImage(width, height, quality, s + 1));
        fixture::ExifLayout layout = fixture::CameraExif(i % 3 == 0, "", false);
        layout.thumbnail = thumbnail;
        char id[33];
        // The product wraps in 32-bit unsigned arithmetic; the multiplier is odd, so every i below
        // 2^32 gets a different ID, printed as 32 zero-padded hex digits.
        std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
        layout.exif.push_back(fixture::TagMaker(layout.bigEndian).Ascii(0xA420, id)); // ImageUniqueID
        fixture::Bytes file = fixture::Assemble(
            { fixture::Jfif(), fixture::ExifSegment(layout) }, scans[size_t(i) % scans.size()]);
        // Only even indices are tagged, so 1000 files give 500 tagged ones; the strings carry
        // non-ASCII UTF-8 bytes, and `.value()` takes TagJpeg's result as given.
        if (tagHalf && i % 2 == 0)
            file = TagJpeg(file, "Cell note " + std::to_string(i) + " \xCE\xB1", "photo \xF0\x9F\x98\x80",
                "222-1-1234-" + std::to_string(i))
                       .value();
        fixture::WriteFile(path, file);
    }
    return files;
}
