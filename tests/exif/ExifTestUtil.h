// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers shared by the reader and writer tests.
#include "exif/Exif.h"
#include "tests/fixtures/JpegFixture.h"

namespace fixture {

// A 16 x 16 scan, encoded once.
inline const Bytes& Image()
{
    static const Bytes image = EncodeImage(16, 16);
    return image;
}

// The record ReadExif gives for `jpeg`.
inline TExif Read(const Bytes& jpeg)
{
    TExif x;
    x.ReadExif(jpeg);
    return x;
}

} // namespace fixture
