// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The EXIF tag and type numbers the reader, the tag writer and the share copy name. The share
// copy's lists of the tags it keeps (ShareCopy.cpp) are lists of numbers beside this.
#include <array>
#include <cstddef>
#include <cstdint>

// Value types of a directory entry.
inline constexpr uint16_t kTypeByte = 1;
inline constexpr uint16_t kTypeAscii = 2;
inline constexpr uint16_t kTypeShort = 3;
inline constexpr uint16_t kTypeLong = 4;
inline constexpr uint16_t kTypeRational = 5;
inline constexpr uint16_t kTypeSignedRational = 10;
inline constexpr uint16_t kTypeIfd = 13;

// Bytes per value of each type; 0 for a type the standard does not know.
inline constexpr size_t ExifTypeSize(uint16_t type)
{
    constexpr std::array<uint8_t, 14> kSizes = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4 };
    return type < kSizes.size() ? kSizes[type] : 0;
}

// IFD0 (and IFD1, the thumbnail's directory).
inline constexpr uint16_t kTagImageDescription = 0x010E;
inline constexpr uint16_t kTagMake = 0x010F;
inline constexpr uint16_t kTagModel = 0x0110;
inline constexpr uint16_t kTagOrientation = 0x0112;
inline constexpr uint16_t kTagXResolution = 0x011A;
inline constexpr uint16_t kTagYResolution = 0x011B;
inline constexpr uint16_t kTagResolutionUnit = 0x0128;
inline constexpr uint16_t kTagSoftware = 0x0131;
inline constexpr uint16_t kTagDateTime = 0x0132;
inline constexpr uint16_t kTagArtist = 0x013B;
inline constexpr uint16_t kTagThumbnailOffset = 0x0201;
inline constexpr uint16_t kTagThumbnailLength = 0x0202;
inline constexpr uint16_t kTagYCbCrPositioning = 0x0213;
inline constexpr uint16_t kTagCopyright = 0x8298;
inline constexpr uint16_t kTagExifIfd = 0x8769;
inline constexpr uint16_t kTagGpsIfd = 0x8825;

// The Exif directory.
inline constexpr uint16_t kTagExposureTime = 0x829A;
inline constexpr uint16_t kTagFNumber = 0x829D;
inline constexpr uint16_t kTagExposureProgram = 0x8822;
inline constexpr uint16_t kTagIsoSpeedRatings = 0x8827;
inline constexpr uint16_t kTagDateTimeOriginal = 0x9003;
inline constexpr uint16_t kTagDateTimeDigitized = 0x9004;
inline constexpr uint16_t kTagCompressedBitsPerPixel = 0x9102;
inline constexpr uint16_t kTagShutterSpeed = 0x9201;
inline constexpr uint16_t kTagAperture = 0x9202;
inline constexpr uint16_t kTagMaxAperture = 0x9205;
inline constexpr uint16_t kTagMeteringMode = 0x9207;
inline constexpr uint16_t kTagLightSource = 0x9208;
inline constexpr uint16_t kTagFlash = 0x9209;
inline constexpr uint16_t kTagUserComment = 0x9286;
inline constexpr uint16_t kTagPixelXDimension = 0xA002;
inline constexpr uint16_t kTagPixelYDimension = 0xA003;
inline constexpr uint16_t kTagInteropIfd = 0xA005;

// The GPS directory.
inline constexpr uint16_t kTagGpsLatitudeRef = 0x0001;
inline constexpr uint16_t kTagGpsLatitude = 0x0002;
inline constexpr uint16_t kTagGpsLongitudeRef = 0x0003;
inline constexpr uint16_t kTagGpsLongitude = 0x0004;
inline constexpr uint16_t kTagGpsAltitude = 0x0006;
inline constexpr uint16_t kTagGpsStatus = 0x0009;
inline constexpr uint16_t kTagGpsSpeedRef = 0x000C;
inline constexpr uint16_t kTagGpsTrackRef = 0x000E;
inline constexpr uint16_t kTagGpsImgDirectionRef = 0x0010;
inline constexpr uint16_t kTagGpsMapDatum = 0x0012;
inline constexpr uint16_t kTagGpsDestLatitudeRef = 0x0013;
inline constexpr uint16_t kTagGpsDestLongitudeRef = 0x0015;
inline constexpr uint16_t kTagGpsDestBearingRef = 0x0017;
inline constexpr uint16_t kTagGpsDestDistanceRef = 0x0019;
