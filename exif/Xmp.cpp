// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/Xmp.h"

#include "text/Xml.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <expat.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmpMeta = "adobe:ns:meta/";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kExifSchema = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kOurs = kOrmelinXmpNamespace;

// XMP nests a handful of levels (xmpmeta, RDF, Description, property, Alt/Seq/Bag, li, ...);
// deeper packets are refused rather than walked.
constexpr int kMaxDepth = 48;

// The namespace separator expat puts between URI, local name and prefix: a character that XML
// text cannot hold.
constexpr char kSep = '\x01';

// ---- A packet as a tree ---------------------------------------------------------------------

struct XmlName {
    std::string uri; // empty: no namespace
    std::string local;
    std::string prefix; // empty: the default namespace, or none
    bool Is(std::string_view u, std::string_view l) const { return uri == u && local == l; }
};

struct XmlAttr {
    XmlName name;
    std::string value;
};

struct XmlNode {
    bool isText = false;
    std::string text; // isText
    XmlName name;
    std::vector<XmlAttr> attrs;
    std::vector<std::pair<std::string, std::string>> decls; // namespace declarations: prefix, URI
    std::vector<XmlNode> children;

    const XmlAttr* Attr(std::string_view uri, std::string_view local) const
    {
        for (const XmlAttr& a : attrs)
            if (a.name.Is(uri, local))
                return &a;
        return nullptr;
    }
    // The text of a simple property: its character data, when it holds no element.
    std::optional<std::string> SimpleText() const
    {
        std::string out;
        for (const XmlNode& c : children) {
            if (!c.isText)
                return std::nullopt;
            out += c.text;
        }
        return out;
    }
};

XmlName SplitName(const char* raw)
{
    const std::string_view s(raw);
    XmlName n;
    const size_t a = s.find(kSep);
    if (a == std::string_view::npos) {
        n.local = s;
        return n;
    }
    n.uri = s.substr(0, a);
    const size_t b = s.find(kSep, a + 1);
    n.local = s.substr(a + 1, b == std::string_view::npos ? b : b - a - 1);
    if (b != std::string_view::npos)
        n.prefix = s.substr(b + 1);
    return n;
}

struct ParseState {
    XML_Parser parser = nullptr;
    XmlNode root; // a holder: the document element is its one element child
    std::vector<XmlNode*> open;
    std::vector<std::pair<std::string, std::string>> pendingDecls;
    bool refused = false;

    void Refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts)
{
    auto* st = static_cast<ParseState*>(data);
    if (st->refused)
        return;
    if (int(st->open.size()) > kMaxDepth) {
        st->Refuse();
        return;
    }
    XmlNode node;
    node.name = SplitName(name);
    for (size_t i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2)
        node.attrs.push_back({ SplitName(atts[i]), atts[i + 1] });
    node.decls = std::move(st->pendingDecls);
    st->pendingDecls.clear();
    XmlNode* parent = st->open.back();
    parent->children.push_back(std::move(node));
    st->open.push_back(&parent->children.back());
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* st = static_cast<ParseState*>(data);
    if (!st->refused && st->open.size() > 1)
        st->open.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* s, int len)
{
    auto* st = static_cast<ParseState*>(data);
    if (st->refused || st->open.size() < 2)
        return; // text outside the document element is whitespace
    std::vector<XmlNode>& children = st->open.back()->children;
    if (children.empty() || !children.back().isText) {
        XmlNode t;
        t.isText = true;
        children.push_back(std::move(t));
    }
    children.back().text.append(s, size_t(len));
}

void XMLCALL OnNamespace(void* data, const XML_Char* prefix, const XML_Char* uri)
{
    auto* st = static_cast<ParseState*>(data);
    st->pendingDecls.emplace_back(prefix ? prefix : "", uri ? uri : "");
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<ParseState*>(data)->Refuse(); // no DTD, so no entity can be declared or expanded
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
    const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<ParseState*>(data)->Refuse();
}

// The document element of `packet`, or std::nullopt when it is not well-formed XML (or refused).
std::optional<XmlNode> ParseTree(std::string_view packet)
{
    // What follows the packet's trailer is padding: zero bytes, blanks, or whatever a writer
    // left there.
    if (const size_t trailer = packet.find("<?xpacket end="); trailer != std::string_view::npos)
        if (const size_t close = packet.find("?>", trailer); close != std::string_view::npos)
            packet = packet.substr(0, close + 2);
    // Writers pad a segment with zero bytes after the packet now and then.
    while (!packet.empty() && packet.back() == '\0')
        packet.remove_suffix(1);
    if (packet.empty() || packet.size() > 0x7FFFFFFF)
        return std::nullopt;
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kSep), &XML_ParserFree);
    if (!parser)
        return std::nullopt;
    ParseState st;
    st.parser = parser.get();
    // The tree's nodes are reached through pointers to vector elements: a child is complete
    // before its parent gets another one, so only the innermost open node ever grows.
    st.open.push_back(&st.root);
    XML_SetUserData(parser.get(), &st);
    XML_SetReturnNSTriplet(parser.get(), 1);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartNamespaceDeclHandler(parser.get(), OnNamespace);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    XML_SetEntityDeclHandler(parser.get(), OnEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status = XML_Parse(parser.get(), packet.data(), int(packet.size()), XML_TRUE);
    if (status != XML_STATUS_OK || st.refused)
        return std::nullopt;
    for (XmlNode& c : st.root.children)
        if (!c.isText)
            return std::move(c);
    return std::nullopt;
}

// ---- Writing XML ----------------------------------------------------------------------------

// What XML cannot carry is left out of the packet (XmlChars is what a reader gets back); line
// feeds and tabs stay literal in element content.
constexpr XmlEscape kContent { XmlForbidden::Drop, XmlPlace::Content };
constexpr XmlEscape kAttribute { XmlForbidden::Drop, XmlPlace::Attribute };

std::string QName(const XmlName& n)
{
    return n.prefix.empty() ? n.local : n.prefix + ":" + n.local;
}

void Serialise(std::string& out, const XmlNode& n)
{
    if (n.isText) {
        out += XmlEscaped(n.text, kContent);
        return;
    }
    const std::string name = QName(n.name);
    out += '<';
    out += name;
    for (const auto& [prefix, uri] : n.decls) {
        out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
        out += XmlEscaped(uri, kAttribute);
        out += '"';
    }
    for (const XmlAttr& a : n.attrs) {
        out += ' ';
        out += QName(a.name);
        out += "=\"";
        out += XmlEscaped(a.value, kAttribute);
        out += '"';
    }
    if (n.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const XmlNode& c : n.children)
        Serialise(out, c);
    out += "</";
    out += name;
    out += '>';
}

// The packet: the xpacket wrapper around the document element.
std::string SerialisePacket(const XmlNode& root)
{
    std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    Serialise(out, root);
    out += "\n<?xpacket end=\"w\"?>";
    return out;
}

// ---- The RDF of a packet --------------------------------------------------------------------

// rdf:RDF: the document element, or a child of x:xmpmeta (x:xapmeta in older packets).
XmlNode* FindRdf(XmlNode& root)
{
    if (root.name.Is(kRdf, "RDF"))
        return &root;
    if (root.name.uri != kXmpMeta)
        return nullptr;
    for (XmlNode& c : root.children)
        if (!c.isText && c.name.Is(kRdf, "RDF"))
            return &c;
    return nullptr;
}

bool IsDescription(const XmlNode& n)
{
    return !n.isText && n.name.Is(kRdf, "Description");
}

bool IsXDefault(const XmlNode& li)
{
    const XmlAttr* lang = li.Attr(kXml, "lang");
    if (!lang || lang->value.size() != 9)
        return false;
    std::string v = lang->value;
    for (char& c : v)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return v == "x-default";
}

// The x-default text of a dc:description element (an rdf:Alt), or its text when a writer left it
// a simple property.
std::optional<std::string> DescriptionText(const XmlNode& d)
{
    if (auto simple = d.SimpleText(); simple && d.Attr(kRdf, "resource") == nullptr)
        return simple;
    for (const XmlNode& alt : d.children) {
        if (alt.isText || !alt.name.Is(kRdf, "Alt"))
            continue;
        for (const XmlNode& li : alt.children)
            if (!li.isText && li.name.Is(kRdf, "li") && IsXDefault(li))
                return li.SimpleText();
    }
    return std::nullopt;
}

// Removes the elements of `children` for which `match` is true, each with the whitespace before
// it, so that a packet rewritten again and again does not gather blank lines. Returns how many.
template <class Match> size_t EraseElements(std::vector<XmlNode>& children, Match match)
{
    size_t removed = 0;
    std::vector<XmlNode> kept;
    kept.reserve(children.size());
    for (XmlNode& c : children) {
        if (!c.isText && match(c)) {
            ++removed;
            if (!kept.empty() && kept.back().isText
                && kept.back().text.find_first_not_of(" \t\r\n") == std::string::npos)
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(c));
    }
    children = std::move(kept);
    return removed;
}

// Removes dc:description's x-default entry from the Descriptions of `rdf` (and the property
// when nothing else is left of it). Returns whether anything was removed.
bool RemoveDescriptionDefault(XmlNode& rdf)
{
    bool removed = false;
    for (XmlNode& desc : rdf.children) {
        if (!IsDescription(desc))
            continue;
        removed
            |= std::erase_if(desc.attrs, [](const XmlAttr& a) { return a.name.Is(kDc, "description"); }) > 0;
        removed |= EraseElements(desc.children, [&](XmlNode& p) {
            if (!p.name.Is(kDc, "description"))
                return false;
            bool keep = false;
            for (XmlNode& alt : p.children) {
                if (alt.isText || !alt.name.Is(kRdf, "Alt"))
                    continue;
                removed |= EraseElements(alt.children, [](const XmlNode& li) {
                    return li.name.Is(kRdf, "li") && IsXDefault(li);
                }) > 0;
                keep |= std::any_of(
                    alt.children.begin(), alt.children.end(), [](const XmlNode& c) { return !c.isText; });
            }
            return !keep;
        }) > 0;
    }
    return removed;
}

// Removes the properties for which `match` is true, in both forms. Returns how many went.
template <class Match> size_t RemoveProperties(XmlNode& rdf, Match match)
{
    size_t removed = 0;
    for (XmlNode& desc : rdf.children) {
        if (!IsDescription(desc))
            continue;
        removed += std::erase_if(desc.attrs, [&](const XmlAttr& a) { return match(a.name); });
        removed += EraseElements(desc.children, [&](const XmlNode& c) { return match(c.name); });
    }
    return removed;
}

// Removes the Descriptions that say nothing (no property left), as removals may leave them.
void DropEmptyDescriptions(XmlNode& rdf)
{
    EraseElements(rdf.children, [](const XmlNode& desc) {
        return IsDescription(desc) && std::all_of(desc.attrs.begin(), desc.attrs.end(), [](const XmlAttr& a) {
            return a.name.Is(kRdf, "about");
        }) && std::all_of(desc.children.begin(), desc.children.end(), [](const XmlNode& c) {
            return c.isText;
        });
    });
}

bool UsesNamespace(const XmlNode& n, std::string_view uri)
{
    if (n.isText)
        return false;
    if (n.name.uri == uri)
        return true;
    for (const XmlAttr& a : n.attrs)
        if (a.name.uri == uri)
            return true;
    for (const XmlNode& c : n.children)
        if (UsesNamespace(c, uri))
            return true;
    return false;
}

// Removes the declarations of `uri` when nothing in the tree is named in it any more.
void DropUnusedNamespace(XmlNode& root, std::string_view uri)
{
    if (UsesNamespace(root, uri))
        return;
    const auto drop = [&](auto& self, XmlNode& n) -> void {
        std::erase_if(n.decls, [&](const auto& d) { return d.second == uri; });
        for (XmlNode& c : n.children)
            if (!c.isText)
                self(self, c);
    };
    drop(drop, root);
}

bool IsOurs(const XmlName& n)
{
    return n.uri == kOurs;
}

// A prefix bound to `uri` on the scope `chain` (outermost first); when none is, `preferred` (or
// it with a number) is declared on `declareOn`, the innermost element of the chain.
std::string PrefixFor(const std::vector<XmlNode*>& chain, std::string_view uri, const std::string& preferred)
{
    const auto boundTo = [&](const std::string& prefix, size_t from) -> const std::string* {
        for (size_t i = chain.size(); i-- > from;)
            for (const auto& [p, u] : chain[i]->decls)
                if (p == prefix)
                    return &u;
        return nullptr;
    };
    for (size_t i = chain.size(); i-- > 0;)
        for (const auto& [p, u] : chain[i]->decls)
            if (u == uri && !p.empty() && *boundTo(p, 0) == uri)
                return p;
    std::string prefix = preferred;
    for (int n = 1; boundTo(prefix, 0) != nullptr; ++n)
        prefix = preferred + std::to_string(n);
    chain.back()->decls.emplace_back(prefix, uri);
    return prefix;
}

XmlNode Element(std::string_view uri, const std::string& prefix, const std::string& local)
{
    XmlNode n;
    n.name = { std::string(uri), local, prefix };
    return n;
}

XmlNode TextNode(std::string text)
{
    XmlNode n;
    n.isText = true;
    n.text = std::move(text);
    return n;
}

XmlNode SimpleProperty(
    std::string_view uri, const std::string& prefix, const std::string& local, std::string text)
{
    XmlNode n = Element(uri, prefix, local);
    if (!text.empty())
        n.children.push_back(TextNode(std::move(text)));
    return n;
}

constexpr std::string_view kEmptyPacket
    = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"/>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>";

// True when `packet` holds no XML element: nothing, blanks, zero bytes, a byte order mark and
// xpacket processing instructions only (a camera's reserved, still empty packet).
bool IsBlankPacket(std::string_view packet)
{
    for (size_t i = 0; i < packet.size();) {
        const char c = packet[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
            ++i;
        } else if (packet.substr(i, 3) == "\xEF\xBB\xBF") {
            i += 3;
        } else if (packet.substr(i, 9) == "<?xpacket") {
            const size_t close = packet.find("?>", i);
            if (close == std::string_view::npos)
                return false;
            i = close + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<XmpTag> ParseXmp(std::string_view packet)
{
    std::optional<XmlNode> root = ParseTree(packet);
    XmlNode* rdf = root ? FindRdf(*root) : nullptr;
    if (!rdf)
        return std::nullopt;
    std::optional<std::string> cell, cellNote, photoNote;
    const auto take = [](std::optional<std::string>& to, std::optional<std::string> value) {
        if (!to && value)
            to = std::move(value);
    };
    for (const XmlNode& desc : rdf->children) {
        if (!IsDescription(desc))
            continue;
        for (const XmlAttr& a : desc.attrs) {
            if (a.name.Is(kOurs, "Cell"))
                take(cell, a.value);
            else if (a.name.Is(kOurs, "CellNote"))
                take(cellNote, a.value);
            else if (a.name.Is(kDc, "description"))
                take(photoNote, a.value);
        }
        for (const XmlNode& p : desc.children) {
            if (p.isText)
                continue;
            if (p.name.Is(kOurs, "Cell"))
                take(cell, p.SimpleText());
            else if (p.name.Is(kOurs, "CellNote"))
                take(cellNote, p.SimpleText());
            else if (p.name.Is(kDc, "description"))
                take(photoNote, DescriptionText(p));
        }
    }
    if (!cell)
        return std::nullopt;
    return XmpTag { *cell, cellNote, photoNote };
}

std::optional<std::string> SetXmpTag(
    std::string_view packet, std::string_view cellId, std::string_view cellNote, std::string_view photoNote)
{
    std::optional<XmlNode> root = ParseTree(IsBlankPacket(packet) ? kEmptyPacket : packet);
    XmlNode* rdf = root ? FindRdf(*root) : nullptr;
    if (root && !rdf && root->name.uri == kXmpMeta) { // an x:xmpmeta that holds nothing yet
        std::vector<XmlNode*> scope { &*root };
        XmlNode newRdf = Element(kRdf, PrefixFor(scope, kRdf, "rdf"), "RDF");
        root->children.push_back(std::move(newRdf));
        rdf = &root->children.back();
    }
    if (!rdf)
        return std::nullopt;
    RemoveProperties(*rdf, IsOurs);
    RemoveDescriptionDefault(*rdf);
    DropEmptyDescriptions(*rdf);

    auto desc = std::find_if(rdf->children.begin(), rdf->children.end(), IsDescription);
    std::vector<XmlNode*> chain;
    if (&*root != rdf)
        chain.push_back(&*root);
    chain.push_back(rdf);
    if (desc == rdf->children.end()) {
        XmlNode d = Element(kRdf, PrefixFor(chain, kRdf, "rdf"), "Description");
        d.attrs.push_back({ { std::string(kRdf), "about", d.name.prefix }, "" });
        rdf->children.push_back(std::move(d));
        desc = rdf->children.end() - 1;
    }
    XmlNode& d = *desc;
    chain.push_back(&d);
    const std::string rdfPrefix = PrefixFor(chain, kRdf, "rdf");
    const std::string ours = PrefixFor(chain, kOurs, "ormelin");
    const auto add = [&](XmlNode node) {
        d.children.push_back(TextNode("\n   "));
        d.children.push_back(std::move(node));
    };
    const bool closing = !d.children.empty() && d.children.back().isText;
    XmlNode closingText = closing ? d.children.back() : TextNode("\n  ");
    if (closing)
        d.children.pop_back();
    add(SimpleProperty(kOurs, ours, "Cell", XmlChars(cellId)));
    add(SimpleProperty(kOurs, ours, "CellNote", XmlChars(cellNote)));

    const std::string note = XmlChars(photoNote);
    if (!note.empty()) {
        XmlNode li = SimpleProperty(kRdf, rdfPrefix, "li", note);
        li.attrs.push_back({ { std::string(kXml), "lang", "xml" }, "x-default" });
        // The property stays where it is (in whichever Description holds it), x-default first
        // among its alternatives; a property that is no rdf:Alt is replaced by one.
        XmlNode* alt = nullptr;
        XmlNode* property = nullptr;
        for (XmlNode& other : rdf->children)
            for (XmlNode& p : other.children)
                if (IsDescription(other) && !p.isText && p.name.Is(kDc, "description") && !property) {
                    property = &p;
                    for (XmlNode& a : p.children)
                        if (!a.isText && a.name.Is(kRdf, "Alt") && !alt)
                            alt = &a;
                }
        if (alt) {
            alt->children.insert(alt->children.begin(), std::move(li));
        } else {
            XmlNode newAlt = Element(kRdf, rdfPrefix, "Alt");
            newAlt.children.push_back(std::move(li));
            if (property) {
                property->attrs.clear();
                property->children.clear();
                property->children.push_back(std::move(newAlt));
            } else {
                XmlNode description = Element(kDc, PrefixFor(chain, kDc, "dc"), "description");
                description.children.push_back(std::move(newAlt));
                add(std::move(description));
            }
        }
    }
    d.children.push_back(std::move(closingText));
    return SerialisePacket(*root);
}

std::optional<std::string> StripXmp(std::string_view packet, bool& changed)
{
    changed = false;
    std::optional<XmlNode> root = ParseTree(packet);
    XmlNode* rdf = root ? FindRdf(*root) : nullptr;
    if (!rdf)
        return std::nullopt;
    const bool ours = RemoveProperties(*rdf, IsOurs) > 0;
    changed = ours;
    if (ours)
        changed |= RemoveDescriptionDefault(*rdf);
    changed |= RemoveProperties(*rdf, [](const XmlName& n) {
        return n.uri == kExifSchema && n.local.rfind("GPS", 0) == 0;
    }) > 0;
    DropEmptyDescriptions(*rdf);
    DropUnusedNamespace(*root, kOurs);
    return SerialisePacket(*root);
}

std::string_view XmpPacketOf(std::span<const uint8_t> jpeg, const JpegSegment& segment)
{
    const size_t from = segment.Start + 4 + kXmpSignature.size();
    return { reinterpret_cast<const char*>(jpeg.data() + from), segment.End - from };
}

std::optional<std::vector<uint8_t>> MakeXmpSegment(std::string_view packet)
{
    const size_t length = 2 + kXmpSignature.size() + packet.size();
    if (length > kMaxSegmentLength)
        return std::nullopt;
    std::vector<uint8_t> out = { 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length) };
    out.insert(out.end(), kXmpSignature.begin(), kXmpSignature.end());
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

std::optional<std::vector<uint8_t>> InsertXmpTag(std::span<const uint8_t> jpeg, std::string_view cellId,
    std::string_view cellNote, std::string_view photoNote, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    // The first XMP segment and the last EXIF one, walked to without a list (a photo may hold
    // millions of empty segments). The packet goes after the last EXIF segment: between two of
    // them it breaks up the EXIF data for readers that join them.
    std::optional<JpegSegment> xmp, exif;
    ForEachJpegSegment(jpeg, [&](const JpegSegment& s) {
        if (s.IsXmp && !xmp)
            xmp = s;
        if (s.IsExif)
            exif = s;
        return true;
    });
    std::optional<std::string> packet
        = SetXmpTag(!xmp ? "" : XmpPacketOf(jpeg, *xmp), cellId, cellNote, photoNote);
    if (!packet) { // another tool's packet we cannot read: kept as it is
        if (unreadable)
            *unreadable = true;
        return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
    }
    // What we wrote must read back as written.
    const std::optional<XmpTag> back = ParseXmp(*packet);
    if (!back || back->Cell != XmlChars(cellId) || back->CellNote.value_or("") != XmlChars(cellNote)
        || back->PhotoNote.value_or("") != XmlChars(photoNote))
        return std::nullopt;
    const std::optional<std::vector<uint8_t>> segment = MakeXmpSegment(*packet);
    if (!segment)
        return std::nullopt;
    size_t from, to;
    if (xmp) {
        from = xmp->Start, to = xmp->End;
    } else if (exif) {
        from = to = exif->End;
    } else {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() - (to - from) + segment->size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + ptrdiff_t(from));
    out.insert(out.end(), segment->begin(), segment->end());
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(to), jpeg.end());
    return out;
}
