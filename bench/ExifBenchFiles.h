// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Camera-like JPEG files for the EXIF benchmarks, generated once into a folder.
#include <string>
#include <vector>

// `count` files of width x height with a camera EXIF record (both byte orders, GPS, thumbnail);
// every second one tagged when `tagHalf`. Files already there with the right count are reused.
std::vector<std::string> MakeCameraFiles(
    const std::string& folder, int count, int width, int height, int quality, bool tagHalf);
