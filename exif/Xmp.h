// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The XMP packet beside the tag block: the cell and the notes in UTF-8, which the Windows-1252
// block cannot hold in every script. The packet is the JPEG's main XMP segment,
//   FF E1 <len:2> "http://ns.adobe.com/xap/1.0/" 00 <packet: RDF/XML in UTF-8>
// and holds
//   dc:description, rdf:Alt, the rdf:li of xml:lang "x-default"   the photo note
//   ormelin:Cell, ormelin:CellNote (namespace kOrmelinXmpNamespace) the cell and the cell note
// Properties are found by their namespace URI, whatever prefix a packet binds to it, in the
// element or the attribute form. Packets are read with expat: a DOCTYPE (and with it any
// entity) is refused, and so is nesting deeper than a few dozen elements.
#include "exif/TagBlock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TExif;

inline constexpr std::string_view kOrmelinXmpNamespace = "http://ormelin.org/ns/1.0/";

// What a packet says of our tag (UTF-8). A property the packet lacks is std::nullopt.
struct XmpTag {
    std::string Cell;
    std::optional<std::string> CellNote;
    std::optional<std::string> PhotoNote; // dc:description's x-default entry
};

// The tag of the packet text `packet`; std::nullopt when it is no well-formed XMP packet or
// names no cell of ours.
std::optional<XmpTag> ParseXmp(std::string_view packet);

// `packet` with our properties set to the three texts and dc:description's x-default entry to
// `photoNote` (removed when it is empty); everything else of the packet is kept. A packet that
// holds nothing (empty, padding, a bare xpacket wrapper) gets a new one, an x:xmpmeta without
// rdf:RDF an rdf:RDF. Characters XML cannot carry (most control characters, malformed UTF-8)
// are left out. std::nullopt when `packet` cannot be read as an XMP packet.
std::optional<std::string> SetXmpTag(
    std::string_view packet, std::string_view cellId, std::string_view cellNote, std::string_view photoNote);

// `packet` without our properties, without dc:description's x-default entry when the packet held
// our properties, and without the GPS properties of the EXIF schema (exif:GPS...). `changed` says
// whether anything was removed. std::nullopt when `packet` cannot be read as an XMP packet.
std::optional<std::string> StripXmp(std::string_view packet, bool& changed);

// A marker segment of a JPEG, from the FF of its marker to its end.
struct JpegSegment {
    size_t Start = 0;
    size_t End = 0;
    uint8_t Marker = 0;
    bool IsExif = false; // APP1 "Exif" 00 00
    bool IsXmp = false; // APP1 "http://ns.adobe.com/xap/1.0/" 00: the main XMP packet
};
// Calls `visit` with each marker segment of `jpeg` from its start of image up to the start of
// scan (or as far as the data holds them whole), in file order, until it returns false. Bytes
// between segments that are no marker are skipped, as the EXIF reader's walk skips them. None
// when `jpeg` does not start with FF D8. Holds nothing per segment: a file of millions of empty
// segments costs time, not memory.
void ForEachJpegSegment(std::span<const uint8_t> jpeg, const std::function<bool(const JpegSegment&)>& visit);
// The same segments as a list (for tests and tools; the writers walk them).
std::vector<JpegSegment> ListJpegSegments(std::span<const uint8_t> jpeg);

// The packet text of an XMP segment.
std::string_view XmpPacketOf(std::span<const uint8_t> jpeg, const JpegSegment& segment);

// A JPEG segment holding `packet` as the main XMP packet; std::nullopt when it would be longer
// than a segment may be.
std::optional<std::vector<uint8_t>> MakeXmpSegment(std::string_view packet);

// `jpeg` (holding an EXIF segment) with our tag in its XMP packet: the first XMP segment is
// replaced by one with SetXmpTag's packet, or a new one follows the last EXIF segment. An XMP
// packet that cannot be read is left as it is (the block alone carries the tag then), and
// `unreadable` (OUT, may be null) says so. std::nullopt when the packet would not fit into a
// segment.
std::optional<std::vector<uint8_t>> InsertXmpTag(std::span<const uint8_t> jpeg, std::string_view cellId,
    std::string_view cellNote, std::string_view photoNote, bool* unreadable = nullptr);

// What WriteTagBlock makes of the JPEG `jpeg` held whole: InsertTagBlock with MakeTagBlock's
// block, then InsertXmpTag. std::nullopt when either cannot be stored.
std::optional<std::vector<uint8_t>> TagJpeg(std::span<const uint8_t> jpeg, std::string_view cellNote,
    std::string_view photoNote, std::string_view cellId);

// What the tag writer and the import look for in a file beyond its first EXIF segment, found by
// walking the segment heads up to the start of scan as ListJpegSegments does.
struct FileSegments {
    std::optional<JpegSegment> Xmp; // the main XMP segment (file offsets of its FF E1 and its end)
    size_t LastExifEnd = 0; // the end of the last EXIF segment; 0 = none
};
// Fills `found` from the file `fd`. False on a read error (errno set).
bool FindSegmentsInFile(int fd, FileSegments& found);

// The tag of the photo at `path` (read with `exif`): the tag block, with the notes of the photo's
// XMP packet when that packet names the same cell (a note the packet lacks comes from the block).
// std::nullopt when the photo holds no tag block.
std::optional<TagFields> ReadPhotoTag(const std::string& path, const TExif& exif);
