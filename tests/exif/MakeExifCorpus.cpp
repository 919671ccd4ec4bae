// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the named JPEG test files into a folder: the seeds of the EXIF fuzz targets and
// sample files for trying the tag writer by hand.
//   make_exif_corpus <folder>
#include "tests/fixtures/JpegFixture.h"
#include "tests/fixtures/PlacedPhotos.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& f : fixture::NamedFixtures())
        fixture::WriteFile(std::string(argv[1]) + "/" + f.name, f.bytes);
    for (const auto& f : fixture::PlacedPhotos())
        fixture::WriteFile(std::string(argv[1]) + "/" + f.name, f.bytes);
    return 0;
}
