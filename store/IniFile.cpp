#include "store/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint32_t kNone = UINT32_MAX;

unsigned char Fold(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

bool FoldEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

uint64_t FoldHash(std::string_view s)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (char c : s)
        h = (h ^ Fold(c)) * 1099511628211ull;
    return h ^ (h >> 29);
}

bool IsComment(std::string_view name)
{
    return !name.empty() && name[0] == ';';
}

// Names that lookups can find: not empty and not a comment.
bool Findable(std::string_view name)
{
    return !name.empty() && name[0] != ';';
}

std::string_view Trim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

// Calls f(line) for every line of `text`; a line ends at CR LF, a lone CR or a lone LF.
// memchr finds the LF (the usual end) fast; a CR before it ends the line sooner.
template <class F> void ForEachLine(std::string_view text, F f)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        const char* q = cr ? cr : stop;
        f(std::string_view(p, static_cast<size_t>(q - p)));
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n')
            q += 2;
        else if (q < end)
            ++q;
        p = q;
    }
}

// Open-addressing table from folded names to item numbers. Items are inserted in file
// order and a name already present keeps its first item, so a lookup gives the same
// answer as a linear scan.
class FoldIndex {
public:
    template <class NameOf> void Build(uint32_t count, NameOf nameOf)
    {
        size_t cap = 16;
        while (cap < size_t(count) * 2)
            cap <<= 1;
        m_slots.assign(cap, kNone);
        m_mask = cap - 1;
        for (uint32_t i = 0; i < count; ++i) {
            std::string_view name = nameOf(i);
            if (!Findable(name))
                continue;
            size_t h = FoldHash(name) & m_mask;
            while (m_slots[h] != kNone && !FoldEqual(nameOf(m_slots[h]), name))
                h = (h + 1) & m_mask;
            if (m_slots[h] == kNone)
                m_slots[h] = i;
        }
    }
    template <class NameOf> uint32_t Find(std::string_view name, NameOf nameOf) const
    {
        size_t h = FoldHash(name) & m_mask;
        while (m_slots[h] != kNone) {
            if (FoldEqual(nameOf(m_slots[h]), name))
                return m_slots[h];
            h = (h + 1) & m_mask;
        }
        return kNone;
    }
    bool Built() const { return !m_slots.empty(); }

private:
    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
};

// Sections and entries up to this size are searched linearly; larger ones get an index.
constexpr uint32_t kLinearLimit = 8;

struct Entry {
    std::string_view ident;
    std::string_view value;
};

// A section's entries are entries[first .. first + count - 1].
struct Section {
    std::string_view name;
    uint32_t first = 0;
    uint32_t count = 0;
};

// One change applied while the lines are built, so a change costs one pass over the model.
struct Edit {
    enum class Kind { None, SetValue, AppendEntry, AppendSection, RemoveEntry, RemoveSection };
    Kind kind = Kind::None;
    uint32_t section = kNone;
    uint32_t entry = kNone;
    std::string_view name;
    std::string_view key;
    std::string_view value;
};

struct LineSpan {
    size_t pos;
    size_t len;
};

std::optional<int32_t> ParseNumber(std::string_view s)
{
    if (s.size() >= 256)
        return std::nullopt;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < n) {
        char c = s[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        }
    }
    if (i == n)
        return std::nullopt;
    uint64_t v = 0;
    for (; i < n; ++i) {
        char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        if (d >= base)
            return std::nullopt;
        v = v * base + d;
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (base == 10 && v > (negative ? 2147483648ull : 2147483647ull))
        return std::nullopt;
    auto bits = static_cast<uint32_t>(v);
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits); // two's complement (C++20)
}

[[noreturn]] void Fail(const std::string& path, const char* what, int err)
{
    throw IniError(path, std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

// Reads the whole file; false when there is no file at `path`.
bool ReadWhole(const std::string& path, std::string& out)
{
    // O_NONBLOCK: a FIFO at the path must not hang the program; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        Fail(path, "cannot read settings file", errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        Fail(path, "cannot read settings file", err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        Fail(path, "cannot read settings file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    out.clear();
    out.resize(size_t(st.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == out.size())
            out.resize(out.size() * 2);
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            Fail(path, "cannot read settings file", err);
        }
        if (n == 0)
            break;
        used += size_t(n);
    }
    close(fd);
    out.resize(used);
    return true;
}

// What a byte-order mark written by an editor elsewhere looks like in UTF-8.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// True when `s` holds a byte that would end a line (or the C text) in the saved file.
bool BreaksLine(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

struct TIniFile::Impl {
    std::string path;
    Durability durability = Durability::Synced;
    std::string text; // every view below points into this buffer
    std::vector<Section> sections;
    std::vector<Entry> entries;
    mutable FoldIndex sectionIndex;
    mutable std::vector<FoldIndex> keyIndex; // per section, built on first lookup

    void Clear()
    {
        sections.clear();
        entries.clear();
        sectionIndex = FoldIndex();
        keyIndex.clear();
    }

    void ParseLine(std::string_view raw)
    {
        std::string_view t = Trim(raw);
        if (t.empty())
            return;
        if (t[0] == ';' && sections.empty()) {
            sections.push_back({ t, uint32_t(entries.size()), 0 });
            return;
        }
        if (t[0] == '[' && t.back() == ']') {
            sections.push_back({ t.substr(1, t.size() - 2), uint32_t(entries.size()), 0 });
            return;
        }
        if (sections.empty())
            return;
        Entry e;
        if (t[0] == ';') {
            e.ident = t;
        } else if (size_t eq = t.find('='); eq == std::string_view::npos) {
            e.value = t;
        } else {
            e.ident = Trim(t.substr(0, eq));
            std::string_view v = Trim(t.substr(eq + 1));
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            e.value = v;
        }
        entries.push_back(e);
        ++sections.back().count;
    }

    void ParseText()
    {
        Clear();
        std::string_view all = text;
        if (all.starts_with(kUtf8Bom))
            all.remove_prefix(kUtf8Bom.size());
        ForEachLine(all, [this](std::string_view line) { ParseLine(line); });
    }

    uint32_t FindSection(std::string_view name) const
    {
        if (!Findable(name))
            return kNone;
        auto nameOf = [this](uint32_t i) { return sections[i].name; };
        if (sections.size() <= kLinearLimit) {
            for (uint32_t i = 0; i < sections.size(); ++i)
                if (FoldEqual(sections[i].name, name))
                    return i;
            return kNone;
        }
        if (!sectionIndex.Built())
            sectionIndex.Build(uint32_t(sections.size()), nameOf);
        return sectionIndex.Find(name, nameOf);
    }

    // The entry number (into `entries`) of the first `key` in section `s`.
    uint32_t FindKey(uint32_t s, std::string_view key) const
    {
        if (s == kNone || !Findable(key))
            return kNone;
        const Section& sec = sections[s];
        if (sec.count <= kLinearLimit) {
            for (uint32_t i = sec.first; i < sec.first + sec.count; ++i)
                if (FoldEqual(entries[i].ident, key))
                    return i;
            return kNone;
        }
        if (keyIndex.size() != sections.size())
            keyIndex.resize(sections.size());
        auto nameOf = [this, &sec](uint32_t i) { return entries[sec.first + i].ident; };
        FoldIndex& index = keyIndex[s];
        if (!index.Built())
            index.Build(sec.count, nameOf);
        uint32_t i = index.Find(key, nameOf);
        return i == kNone ? kNone : sec.first + i;
    }

    // The saved form of the model with `edit` applied, and where each line starts.
    void Build(const Edit& edit, std::string& out, std::vector<LineSpan>& lines) const
    {
        out.reserve(text.size() + edit.name.size() + edit.key.size() + edit.value.size() + 16);
        lines.reserve(entries.size() + sections.size() + 2);
        auto line = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
            size_t pos = out.size();
            out.append(a).append(b).append(c);
            lines.push_back({ pos, out.size() - pos });
            out.append("\r\n");
        };
        auto entry = [&](std::string_view ident, std::string_view value) {
            if (IsComment(ident))
                line(ident);
            else
                line(ident, "=", value);
        };
        bool first = true;
        bool afterComment = false;
        auto header = [&](std::string_view name) {
            if (!first && !afterComment)
                out.append("\r\n"); // the empty line between sections
            first = false;
            afterComment = IsComment(name);
            if (afterComment)
                line(name);
            else
                line("[", name, "]");
        };
        using K = Edit::Kind;
        for (uint32_t s = 0; s < sections.size(); ++s) {
            if (edit.kind == K::RemoveSection && edit.section == s)
                continue;
            const Section& sec = sections[s];
            header(sec.name);
            for (uint32_t i = sec.first; i < sec.first + sec.count; ++i) {
                if (edit.kind == K::RemoveEntry && edit.entry == i)
                    continue;
                entry(entries[i].ident,
                    edit.kind == K::SetValue && edit.entry == i ? edit.value : entries[i].value);
            }
            if (edit.kind == K::AppendEntry && edit.section == s)
                entry(edit.key, edit.value);
        }
        if (edit.kind == K::AppendSection) {
            header(edit.name);
            entry(edit.key, edit.value);
        }
    }

    // Builds the lines, writes them, and rebuilds the model from the lines just built; the
    // model takes the change even when the write fails, and then the error is rethrown.
    void Save(const Edit& edit)
    {
        std::string out;
        std::vector<LineSpan> lines;
        Build(edit, out, lines);
        const FileResult saved = ReplaceFileWith(path, out, { LinkRule::Follow, 0600, durability });
        text = std::move(out);
        Clear();
        for (const LineSpan& l : lines)
            ParseLine(std::string_view(text).substr(l.pos, l.len));
        if (!saved)
            throw IniError(path, "cannot save settings file \"" + path + "\": " + saved.Reason);
    }
};

TIniFile::TIniFile(std::string path)
    : m_impl(new Impl)
{
    m_impl->path = std::move(path);
    try {
        if (ReadWhole(m_impl->path, m_impl->text))
            m_impl->ParseText();
    } catch (...) {
        delete m_impl;
        throw;
    }
}

TIniFile::TIniFile(std::string path, std::string_view text)
    : m_impl(new Impl)
{
    m_impl->path = std::move(path);
    m_impl->text.assign(text);
    m_impl->ParseText();
}

TIniFile::~TIniFile()
{
    delete m_impl;
}

const std::string& TIniFile::Path() const
{
    return m_impl->path;
}

std::string TIniFile::ReadText(std::string_view section, std::string_view key, std::string_view def) const
{
    uint32_t k = m_impl->FindKey(m_impl->FindSection(section), key);
    return std::string(k == kNone ? def : m_impl->entries[k].value);
}

void TIniFile::WriteText(std::string_view section, std::string_view key, std::string_view value)
{
    if (BreaksLine(section) || BreaksLine(key) || BreaksLine(value))
        throw IniError(m_impl->path,
            "cannot save settings file \"" + m_impl->path
                + "\": a section, key or value may not hold a line break or a zero byte");
    using K = Edit::Kind;
    Edit edit;
    if (!section.empty() && !key.empty()) {
        uint32_t s = m_impl->FindSection(section);
        uint32_t k = m_impl->FindKey(s, key);
        if (!value.empty()) {
            if (s == kNone)
                edit = { K::AppendSection, kNone, kNone, section, key, value };
            else if (k == kNone)
                edit = { K::AppendEntry, s, kNone, {}, key, value };
            else
                edit = { K::SetValue, s, k, {}, {}, value };
        } else if (k != kNone) {
            edit = { K::RemoveEntry, s, k, {}, {}, {} };
        }
    }
    m_impl->Save(edit);
}

int32_t TIniFile::ReadNumber(std::string_view section, std::string_view key, int32_t def) const
{
    uint32_t k = m_impl->FindKey(m_impl->FindSection(section), key);
    if (k == kNone)
        return def;
    return ParseNumber(m_impl->entries[k].value).value_or(def);
}

void TIniFile::WriteNumber(std::string_view section, std::string_view key, int32_t value)
{
    WriteText(section, key, std::to_string(value));
}

void TIniFile::ListKeys(std::string_view section, std::vector<std::string>& list) const
{
    list.clear();
    uint32_t s = m_impl->FindSection(section);
    if (s == kNone)
        return;
    const Section& sec = m_impl->sections[s];
    for (uint32_t i = sec.first; i < sec.first + sec.count; ++i)
        if (!IsComment(m_impl->entries[i].ident))
            list.emplace_back(m_impl->entries[i].ident);
}

void TIniFile::ListSections(std::vector<std::string>& list) const
{
    list.clear();
    for (const Section& sec : m_impl->sections)
        if (!IsComment(sec.name))
            list.emplace_back(sec.name);
}

void TIniFile::RemoveSection(std::string_view section)
{
    uint32_t s = m_impl->FindSection(section);
    if (s == kNone)
        return;
    m_impl->Save({ Edit::Kind::RemoveSection, s, kNone, {}, {}, {} });
}

void TIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    uint32_t s = m_impl->FindSection(section);
    uint32_t k = m_impl->FindKey(s, key);
    if (k == kNone)
        return;
    const Section& sec = m_impl->sections[s];
    bool othersAreComments = true;
    for (uint32_t i = sec.first; i < sec.first + sec.count; ++i)
        if (i != k && !IsComment(m_impl->entries[i].ident))
            othersAreComments = false;
    if (othersAreComments)
        m_impl->Save({ Edit::Kind::RemoveSection, s, kNone, {}, {}, {} });
    else
        m_impl->Save({ Edit::Kind::RemoveEntry, s, k, {}, {}, {} });
}

std::string TIniFile::SavedText() const
{
    std::string out;
    std::vector<LineSpan> lines;
    m_impl->Build(Edit(), out, lines);
    return out;
}

void TIniFile::SetDurability(Durability durability)
{
    m_impl->durability = durability;
}
