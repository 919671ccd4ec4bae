#pragma once
// TExif: reads the EXIF data of a JPEG file into one record of texts and numbers.
#include <cstdint>
#include <string>

class TExif {
public:
    // Reads `path` (read-only) and fills the record; every field is reset first.
    // A missing or unreadable file leaves Valid false.
    void ReadExif(const std::string& path);

    bool Valid = false;             // an EXIF APP1 segment was found
    std::string ImageDescription;   // IFD0 0x010E, 8-bit text as stored
    uint32_t App0End = 0;           // 20 when an APP0 follows the start of image, else 0
    uint32_t App1Start = 0;         // file offset of the FF of the APP1 marker
    uint32_t App1End = 0;           // App1Start + 2 + the APP1 length field
    uint32_t TextEntryPos = 0;      // offset of the last IFD0 entry of 0x010E/0x010F/0x0110; 0 = none
    bool BigEndian = false;         // TIFF byte order "MM"
    std::string Make;               // IFD0 0x010F
    std::string Model;              // IFD0 0x0110
};
