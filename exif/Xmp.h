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
#include "exif/Jpeg.h"

#include <cstdint>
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
