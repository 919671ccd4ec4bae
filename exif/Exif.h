// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TExif: reads the EXIF data of a JPEG file into one record of texts and numbers.
//
// Layout read (JPEG fields big-endian, EXIF fields in the TIFF header's byte order):
//   FF D8                      start of image
//   FF xx <len:2> <len-2 bytes> marker segments, walked by their lengths up to FF DA (start of scan);
//                              bytes between segments that are no marker are skipped
//   FF E1 <len:2> "Exif" 00 00 the first APP1 with this signature holds the EXIF data
//     TIFF header (the "TIFF start"): "II" or "MM", 42, <IFD0 offset:4>
//     IFD: <count:2>, count x 12-byte entries (tag:2 type:2 count:4 value-or-offset:4), <next:4>
// Every offset inside the EXIF data counts from the TIFF start; values are read only from the
// bytes of the APP1 segment itself, never from elsewhere in the file.
#include "files/UserFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TExif {
public:
    // Reads `path` (read-only) and fills the record; every field is reset first, whatever the
    // outcome. Only the segment heads and the EXIF segment are read, however far into the file it
    // lies: a first 4 KiB, then a window at each segment head beyond, then the EXIF segment.
    // A path that is missing (NoFile) or cannot be read (Unreadable: no permission, a folder, a
    // FIFO or device, a read error) leaves the record empty with `Error` and `Reason` saying why;
    // the open never waits on a FIFO or device.
    void ReadExif(const std::string& path);
    // The same on a file already opened (OpenRegularFile): a failed open gives NoFile or
    // Unreadable as above. The descriptor's offset is not moved.
    void ReadExif(const OpenedFile& file);

    // The same on the bytes of a whole file (or its head: a cut-off read ends the walk and keeps
    // what was read). Every field is reset first. `jpeg` is not kept.
    void ReadExif(std::span<const uint8_t> jpeg);

    bool operator==(const TExif&) const = default;

    // Where the read stopped, for callers and tests that want to tell "absent" from "damaged".
    enum class Outcome {
        NoFile, // no file at the path
        Unreadable, // the path exists but cannot be read as a file
        NotJpeg, // the data does not start with FF D8
        NoExif, // no EXIF APP1 segment before the start of scan
        Damaged, // EXIF segment found, but a header, count or entry was cut off or out of place
        Complete, // every directory was walked to its end
    };
    Outcome Result = Outcome::NoFile;
    int Error = 0; // NoFile, Unreadable: errno of the failed open or read; else 0
                   // (also 0 for a path that is not a regular file)
    std::string Reason; // NoFile, Unreadable: why, e.g. "not a regular file"; else empty

    // Fields the tag writer and the import rely on.
    bool Valid = false; // an EXIF APP1 segment ("Exif" 00 00) was found
    std::string ImageDescription; // IFD0 0x010E, 8-bit text as stored (trailing bytes <= 0x20 removed)
    uint32_t App0End = 0; // 20 when an APP0 follows the start of image, else 0
    uint32_t App1Start = 0; // file offset of the FF of the APP1 marker
    uint32_t App1End = 0; // App1Start + 2 + the APP1 length field
    bool BigEndian = false; // TIFF byte order "MM"
    // File offset of the last IFD0 entry of 0x010E/0x010F/0x0110; 0 = none. Part of the record
    // for its readers (tools, fuzz checks); the tag writer uses DescriptionEntryPos below.
    uint32_t TextEntryPos = 0;

    // Where IFD0 and its ImageDescription entry lie (for the tag writer); file offsets unless noted.
    uint32_t Ifd0Pos = 0; // file offset of IFD0's entry count; 0 = IFD0 not readable
    uint16_t Ifd0Count = 0; // IFD0 entries, all of which lie inside the segment
    uint32_t DescriptionEntryPos = 0; // file offset of the (last) 0x010E entry; 0 = none
    uint32_t DescriptionCount = 0; // that entry's count field
    uint32_t DescriptionOffset = 0; // that entry's value field, relative to the TIFF start

    // Further IFD0 fields.
    std::string Make; // IFD0 0x010F
    std::string Model; // IFD0 0x0110
    uint16_t Orientation = 0; // IFD0 0x0112, the SHORT as stored
    std::string OrientationText; // "Normal", "Rotated 90 right", ... ("Unknown")
    uint32_t XResolution = 0; // IFD0 0x011A, the rational's quotient rounded to a whole number
    uint32_t YResolution = 0; // IFD0 0x011B, the same
    std::string Software; // IFD0 0x0131
    std::string DateTime; // IFD0 0x0132
    std::string Artist; // IFD0 0x013B
    std::string Copyright; // IFD0 0x8298
    uint32_t ExifIfdOffset = 0; // IFD0 0x8769, relative to the TIFF start; 0 = none
    uint32_t GpsIfdOffset = 0; // IFD0 0x8825, relative to the TIFF start; 0 = none

    // Exif directory.
    std::string ExposureTime; // 0x829A, fraction text + " seconds": "1/125 seconds", "0.0025 seconds"
    std::string FNumber; // 0x829D, decimal text "2.8"
    uint8_t ExposureProgram = 0; // 0x8822
    std::string ExposureProgramText;
    uint16_t ISOSpeedRatings = 0; // 0x8827
    std::string DateTimeOriginal; // 0x9003
    std::string DateTimeDigitized; // 0x9004
    std::string CompressedBitsPerPixel; // 0x9102, decimal text
    std::string ShutterSpeed; // 0x9201, "1/125 seconds" from the APEX value
    std::string Aperture; // 0x9202, decimal text
    std::string MaxAperture; // 0x9205, decimal text
    uint8_t MeteringMode = 0; // 0x9207
    std::string MeteringModeText;
    uint8_t LightSource = 0; // 0x9208
    std::string LightSourceText;
    uint8_t Flash = 0; // 0x9209
    std::string FlashText;
    std::string UserComment; // 0x9286, text after its 8-byte character code when that is ASCII
    uint32_t PixelXDimension = 0; // 0xA002
    uint32_t PixelYDimension = 0; // 0xA003

    // GPS directory.
    double GpsLatitude = 0; // decimal degrees, from the coordinate text
    double GpsLongitude = 0;
    std::string GpsLatitudeRef; // "N" or "S"
    std::string GpsLongitudeRef; // "E" or "W"
    std::string GpsText; // one CR LF + line per GPS entry ("North latitude", "Latitude 45.5", ...)

private:
    // Fills the record from the EXIF segment whose FF E1 lies at file offset `app1Start` and whose
    // length field gives `app1End`; `segment` holds the file's bytes from `app1Start` on, cut off
    // when the file ends first.
    void ReadSegment(std::span<const uint8_t> segment, size_t app1Start, size_t app1End);
};

// A stretch of the TIFF data, [From, To) in bytes from the TIFF start.
struct ExifRange {
    uint64_t From = 0;
    uint64_t To = 0;
};
// The values, directories and thumbnail of the EXIF segment of `jpeg` (as `exif` read it) that
// start at or past the end of the segment: damaged offsets, at which a reader finds nothing
// until the segment grows. Directories followed: IFD0, IFD1, Exif, GPS, Interoperability.
std::vector<ExifRange> ExifRangesPastSegment(std::span<const uint8_t> jpeg, const TExif& exif);

// Reads the head of the file `fd` from its start, and leaves the file position just past it:
// the marker segments up to the end of the EXIF segment, or, when there is none, up to the
// start of scan (the whole file when it ends first), however far that lies. InsertTagBlock on
// these bytes finds what it would find in the whole file. Replaces `head` with them; false on a
// read error (errno set).
bool ReadJpegHead(int fd, std::vector<uint8_t>& head);

// Number texts as the reader writes them (always with "." as decimal separator).
// Decimal text: two decimals with one final "0" dropped (28/10 -> "2.8", 4/1 -> "4.0");
// a zero denominator gives "". Fraction text: "n/d" in lowest terms (10/1250 -> "1/125"); when d
// is exactly 1000000 (microseconds), the exact decimal number instead (1666/1000000 ->
// "0.001666", 30000000/1000000 -> "30").
std::string ExifDecimalText(uint32_t numerator, uint32_t denominator);
std::string ExifFractionText(uint32_t numerator, uint32_t denominator);
// "1/" + round(2^apex) + " seconds"; "1 seconds" from 65535 up; "" for a zero denominator.
std::string ExifShutterSpeedText(uint32_t numerator, uint32_t denominator);
