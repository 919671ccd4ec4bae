// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/IniFile.h"

#include "files/Io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// The allocator of the large buffers a store's text and model live in: a block of 2 MiB or more
// is mapped by itself, aligned to 2 MiB and marked for huge pages, so that loading or saving a
// large store faults its memory in a few large pages rather than one 4 KiB page at a time.
// Smaller blocks come from the usual heap.
template <class T> struct LargeBlockAllocator {
    using value_type = T;
    static constexpr size_t kHuge = size_t(2) << 20;

    LargeBlockAllocator() = default;
    template <class U> LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept { }

    static size_t Mapped(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) / 2)
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kHuge)
            return std::allocator<T>().allocate(n);
        // Mapped with room to spare, then trimmed to a 2 MiB boundary at both ends.
        const size_t size = Mapped(bytes);
        void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
        if (aligned > start)
            ::munmap(raw, aligned - start);
        if (const size_t tail = start + size + kHuge - (aligned + size); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < kHuge)
            std::allocator<T>().deallocate(p, n);
        else
            ::munmap(p, Mapped(n * sizeof(T)));
    }

    template <class U> bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }
};

using LargeString = std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>>;
template <class T> using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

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
    void Reset(size_t count)
    {
        size_t cap = 16;
        while (cap < count * 2)
            cap <<= 1;
        m_slots.assign(cap, kNone);
        m_mask = cap - 1;
        m_used = 0;
    }
    // Adds item `i` unless its name is not findable or already present.
    template <class NameOf> void Insert(uint32_t i, NameOf nameOf)
    {
        std::string_view name = nameOf(i);
        if (!Findable(name))
            return;
        if ((m_used + 1) * 2 > m_slots.size()) {
            std::vector<uint32_t> old = std::move(m_slots);
            Reset((m_used + 1) * 2);
            for (uint32_t item : old)
                if (item != kNone)
                    Place(item, nameOf(item), nameOf);
        }
        Place(i, name, nameOf);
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
    template <class NameOf> void Place(uint32_t i, std::string_view name, NameOf nameOf)
    {
        size_t h = FoldHash(name) & m_mask;
        while (m_slots[h] != kNone && !FoldEqual(nameOf(m_slots[h]), name))
            h = (h + 1) & m_mask;
        if (m_slots[h] == kNone) {
            m_slots[h] = i;
            ++m_used;
        }
    }

    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
    size_t m_used = 0;
};

// Sections and entries up to this size are searched linearly; larger ones get an index.
constexpr uint32_t kLinearLimit = 8;

struct Entry {
    std::string_view ident;
    std::string_view value; // as lookups see it
};

// Per-entry marks, kept beside the entries (only changes need them).
enum : uint8_t {
    kRemoved = 1,
    kTracked = 2, // in Impl::tracked
    kHasLine = 4, // the next save writes Impl::lines[entry], not ident=value
};

// Saving and reading back is not the same for every value: one save writes `k= x ` for a value
// read from `k=" x "`, and that line reads back as "x". A value changes so when it has blanks at
// its ends or is enclosed in a pair of quotes; an entry whose line would read back as a section
// header ("[a=b]") changes the layout.
bool Unsettled(const Entry& e)
{
    if (IsComment(e.ident))
        return false;
    const std::string_view t = Trim(e.value);
    return t.size() != e.value.size() || (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0])
        || (!e.ident.empty() && e.ident[0] == '[' && !t.empty() && t.back() == ']');
}
bool BecomesHeader(const Entry& e)
{
    const std::string_view t = Trim(e.value);
    return !IsComment(e.ident) && !e.ident.empty() && e.ident[0] == '[' && !t.empty() && t.back() == ']';
}
// The value the entry reads back as after one save.
std::string_view SavedValue(std::string_view value)
{
    std::string_view v = Trim(value);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        v = v.substr(1, v.size() - 2);
    return v;
}

// A section's entries are entries[first .. first + count - 1] as read, then `added` (entry
// numbers appended since the last read or save), in file order; removed ones are skipped.
struct Section {
    std::string_view name;
    uint32_t first = 0;
    uint32_t count = 0;
    std::vector<uint32_t> added;
    bool removed = false;
};

// What one line of the text form is.
struct ParsedLine {
    enum class Kind { Empty, Header, Comment, Entry } kind = Kind::Empty;
    std::string_view name; // Header, Comment: the section's name or the comment line
    Entry entry; // Entry (a comment inside a section is an entry too: see ParseLine)
};

ParsedLine ParseOne(std::string_view raw)
{
    ParsedLine out;
    std::string_view t = Trim(raw);
    if (t.empty())
        return out;
    if (t[0] == ';') {
        out.kind = ParsedLine::Kind::Comment;
        out.name = t;
        out.entry.ident = t;
        return out;
    }
    if (t[0] == '[' && t.back() == ']') {
        out.kind = ParsedLine::Kind::Header;
        out.name = t.substr(1, t.size() - 2);
        return out;
    }
    out.kind = ParsedLine::Kind::Entry;
    if (size_t eq = t.find('='); eq == std::string_view::npos) {
        out.entry.value = t;
    } else {
        out.entry.ident = Trim(t.substr(0, eq));
        std::string_view v = Trim(t.substr(eq + 1));
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
            v = v.substr(1, v.size() - 2);
        out.entry.value = v;
    }
    return out;
}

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
bool ReadWhole(const std::string& path, LargeString& out)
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
        ssize_t n = RetryOnInterrupt([&] { return read(fd, out.data() + used, out.size() - used); });
        if (n < 0) {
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
    LargeString text; // the views below point into this buffer or into `added`
    std::deque<std::string> added; // lines of changes made since the last read or save
    std::vector<Section> sections;
    LargeVector<Entry> entries;
    mutable FoldIndex sectionIndex;
    mutable std::vector<FoldIndex> keyIndex; // per section, built on first lookup
    int batches = 0; // open batches: changes wait for the outermost one's save
    bool unsaved = false; // changes made in a batch and not saved yet
    // A batch gives the file and the lookups exactly what one save per change gives. Entries
    // that one save changes (Unsettled) are stepped once per change; the entries of the last
    // change are saved as written (their line), and as read back from the next change on.
    std::vector<uint32_t> tracked;
    std::vector<uint32_t> lastChange; // entries with a line for the next save only
    std::vector<uint8_t> marks; // per entry; shorter when the last entries have none
    std::unordered_map<uint32_t, std::string_view> pendingLines;
    bool saveNow = false; // a change whose save changes the layout: saved at once, batch or not

    void Clear()
    {
        sections.clear();
        entries.clear();
        added.clear();
        tracked.clear();
        lastChange.clear();
        marks.clear();
        pendingLines.clear();
        sectionIndex = FoldIndex();
        keyIndex.clear();
    }

    void ParseLine(std::string_view raw)
    {
        const ParsedLine line = ParseOne(raw);
        switch (line.kind) {
        case ParsedLine::Kind::Empty:
            return;
        case ParsedLine::Kind::Comment:
            if (sections.empty()) {
                sections.push_back({ line.name, uint32_t(entries.size()), 0, {}, false });
                return;
            }
            break;
        case ParsedLine::Kind::Header:
            sections.push_back({ line.name, uint32_t(entries.size()), 0, {}, false });
            return;
        case ParsedLine::Kind::Entry:
            if (sections.empty())
                return;
            break;
        }
        entries.push_back(line.entry);
        ++sections.back().count;
        if (Unsettled(entries.back()))
            Track(uint32_t(entries.size() - 1));
    }

    bool Has(uint32_t i, uint8_t mark) const { return i < marks.size() && (marks[i] & mark) != 0; }
    void Mark(uint32_t i, uint8_t mark, bool on)
    {
        if (marks.size() <= i)
            marks.resize(entries.size());
        marks[i] = on ? uint8_t(marks[i] | mark) : uint8_t(marks[i] & ~mark);
    }

    void ParseText()
    {
        Clear();
        std::string_view all = text;
        if (all.starts_with(kUtf8Bom))
            all.remove_prefix(kUtf8Bom.size());
        // Room for every line at once: a large store's entries are not copied and faulted in
        // again at every doubling.
        entries.reserve(size_t(std::count(all.begin(), all.end(), '\n')) + 1);
        ForEachLine(all, [this](std::string_view line) { ParseLine(line); });
    }

    // Calls f(entry number) for the live entries of section `s`, in file order.
    template <class F> void ForEntries(uint32_t s, F f) const
    {
        const Section& sec = sections[s];
        for (uint32_t i = sec.first; i < sec.first + sec.count; ++i)
            if (!Has(i, kRemoved))
                f(i);
        for (uint32_t i : sec.added)
            if (!Has(i, kRemoved))
                f(i);
    }

    uint32_t FindSection(std::string_view name) const
    {
        if (!Findable(name))
            return kNone;
        auto nameOf
            = [this](uint32_t i) { return sections[i].removed ? std::string_view() : sections[i].name; };
        if (sections.size() <= kLinearLimit) {
            for (uint32_t i = 0; i < sections.size(); ++i)
                if (!sections[i].removed && FoldEqual(sections[i].name, name))
                    return i;
            return kNone;
        }
        if (!sectionIndex.Built()) {
            sectionIndex.Reset(sections.size());
            for (uint32_t i = 0; i < sections.size(); ++i)
                sectionIndex.Insert(i, nameOf);
        }
        return sectionIndex.Find(name, nameOf);
    }

    // The entry number (into `entries`) of the first `key` in section `s`.
    uint32_t FindKey(uint32_t s, std::string_view key) const
    {
        if (s == kNone || !Findable(key))
            return kNone;
        const Section& sec = sections[s];
        if (sec.count + sec.added.size() <= kLinearLimit) {
            uint32_t found = kNone;
            ForEntries(s, [&](uint32_t i) {
                if (found == kNone && FoldEqual(entries[i].ident, key))
                    found = i;
            });
            return found;
        }
        if (keyIndex.size() != sections.size())
            keyIndex.resize(sections.size());
        auto nameOf = [this](uint32_t i) { return entries[i].ident; };
        FoldIndex& index = keyIndex[s];
        if (!index.Built()) {
            index.Reset(sec.count + sec.added.size());
            ForEntries(s, [&](uint32_t i) { index.Insert(i, nameOf); });
        }
        return index.Find(key, nameOf);
    }

    // The saved form of the model, and where each line starts: with the lines of the changes
    // not saved yet as they were written (`asWritten`), or as lookups see them.
    void Build(LargeString& out, LargeVector<LineSpan>& lines, bool asWritten = true) const
    {
        out.reserve(text.size() + 64 * added.size() + 16);
        lines.reserve(entries.size() + sections.size() + 2);
        auto line = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
            size_t pos = out.size();
            out.append(a).append(b).append(c);
            lines.push_back({ pos, out.size() - pos });
            out.append("\r\n");
        };
        bool first = true;
        bool afterComment = false;
        for (uint32_t s = 0; s < sections.size(); ++s) {
            const Section& sec = sections[s];
            if (sec.removed)
                continue;
            if (!first && !afterComment)
                out.append("\r\n"); // the empty line between sections
            first = false;
            afterComment = IsComment(sec.name);
            if (afterComment)
                line(sec.name);
            else
                line("[", sec.name, "]");
            ForEntries(s, [&](uint32_t i) {
                const Entry& e = entries[i];
                if (asWritten && Has(i, kHasLine))
                    line(pendingLines.at(i));
                else if (IsComment(e.ident))
                    line(e.ident);
                else
                    line(e.ident, "=", e.value);
            });
        }
    }

    // The model becomes what a read of `out` gives: the lines just built are parsed one by one.
    void TakeBuilt(LargeString out, const LargeVector<LineSpan>& lines)
    {
        text = std::move(out);
        Clear();
        entries.reserve(lines.size());
        for (const LineSpan& l : lines)
            ParseLine(std::string_view(text).substr(l.pos, l.len));
    }

    // Writes the model and rebuilds it from the lines just written; the model keeps the
    // changes even when the write fails, and then the error is thrown.
    void Save()
    {
        LargeString out;
        LargeVector<LineSpan> lines;
        Build(out, lines);
        const FileResult saved = ReplaceFileWith(path, out, { LinkRule::Follow, 0600, durability });
        TakeBuilt(std::move(out), lines);
        saveNow = false;
        unsaved = !saved && batches > 0;
        if (!saved)
            throw IniError(path, "cannot save settings file \"" + path + "\": " + saved.Reason);
    }

    // After a change: saved at once, or when the batch saves.
    void Changed()
    {
        if (batches > 0 && !saveNow)
            unsaved = true;
        else
            Save();
    }

    void DropKeyIndex(uint32_t s)
    {
        if (s < keyIndex.size())
            keyIndex[s] = FoldIndex();
    }

    void Track(uint32_t i)
    {
        if (!Has(i, kTracked) && Unsettled(entries[i])) {
            Mark(i, kTracked, true);
            tracked.push_back(i);
        }
    }

    // Before each change: the model becomes what the previous change's save read back, and the
    // next save writes that model (with this change).
    void BeginChange()
    {
        for (uint32_t i : lastChange)
            Mark(i, kHasLine, false);
        lastChange.clear();
        pendingLines.clear();
        std::vector<uint32_t> keep;
        for (uint32_t i : tracked) {
            Entry& e = entries[i];
            if (Has(i, kRemoved)) {
                Mark(i, kTracked, false);
                continue;
            }
            if (BecomesHeader(e)) {
                saveNow = true; // the save reads the line back as a header: as it always did
                keep.push_back(i);
                continue;
            }
            std::string& saved = added.emplace_back();
            saved.append(e.ident).append("=").append(e.value);
            SetLine(i, saved); // written so by this change's save only
            e.value = SavedValue(e.value);
            if (Unsettled(e))
                keep.push_back(i);
            else
                Mark(i, kTracked, false);
        }
        tracked = std::move(keep);
    }

    // The line of a change, kept until the save that writes it; the entry it reads back as, or
    // false when it would read back as something else (a header).
    void SetLine(uint32_t i, std::string_view line)
    {
        pendingLines[i] = line;
        Mark(i, kHasLine, true);
        lastChange.push_back(i);
    }

    bool ChangeLine(std::string_view ident, std::string_view value, Entry& entry, std::string_view& written)
    {
        std::string& line = added.emplace_back();
        if (IsComment(ident))
            line.assign(ident);
        else
            line.append(ident).append("=").append(value);
        const ParsedLine parsed = ParseOne(line);
        entry = parsed.entry;
        written = line;
        return parsed.kind == ParsedLine::Kind::Entry || parsed.kind == ParsedLine::Kind::Comment;
    }

    void SetValue(uint32_t k, std::string_view value)
    {
        BeginChange();
        Entry e;
        std::string_view written;
        if (!ChangeLine(entries[k].ident, value, e, written))
            saveNow = true;
        entries[k].value = e.value;
        SetLine(k, written);
        Track(k);
    }

    void AppendEntry(uint32_t s, std::string_view key, std::string_view value, bool begin = true)
    {
        if (begin)
            BeginChange();
        Entry e;
        std::string_view written;
        if (!ChangeLine(key, value, e, written))
            saveNow = true;
        const auto i = uint32_t(entries.size());
        entries.push_back(e);
        sections[s].added.push_back(i);
        if (s < keyIndex.size() && keyIndex[s].Built())
            keyIndex[s].Insert(i, [this](uint32_t n) { return entries[n].ident; });
        SetLine(i, written);
        Track(i);
    }

    void AppendSection(std::string_view name, std::string_view key, std::string_view value)
    {
        BeginChange();
        std::string& header = added.emplace_back();
        header.append("[").append(name).append("]");
        const std::string_view stored = std::string_view(header).substr(1, name.size());
        const auto s = uint32_t(sections.size());
        sections.push_back({ stored, uint32_t(entries.size()), 0, {}, false });
        if (sectionIndex.Built())
            sectionIndex.Insert(s,
                [this](uint32_t n) { return sections[n].removed ? std::string_view() : sections[n].name; });
        AppendEntry(s, key, value, false);
        // A name that begins with ';' is saved as a comment line, not as a header.
        if (IsComment(name))
            saveNow = true;
    }

    void RemoveEntry(uint32_t s, uint32_t k)
    {
        BeginChange();
        Mark(k, kRemoved, true);
        DropKeyIndex(s);
    }

    void RemoveSection(uint32_t s)
    {
        BeginChange();
        sections[s].removed = true;
        sectionIndex = FoldIndex();
        DropKeyIndex(s);
    }
};

TIniFile::TIniFile(std::string path)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = std::move(path);
    if (ReadWhole(m_impl->path, m_impl->text))
        m_impl->ParseText();
}

TIniFile::TIniFile(std::string path, std::string_view text)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = std::move(path);
    m_impl->text.assign(text);
    m_impl->ParseText();
}

TIniFile::~TIniFile() = default;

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
    if (!section.empty() && !key.empty()) {
        uint32_t s = m_impl->FindSection(section);
        uint32_t k = m_impl->FindKey(s, key);
        if (!value.empty()) {
            if (s == kNone)
                m_impl->AppendSection(section, key, value);
            else if (k == kNone)
                m_impl->AppendEntry(s, key, value);
            else
                m_impl->SetValue(k, value);
            m_impl->Changed();
            return;
        }
        if (k != kNone) {
            m_impl->RemoveEntry(s, k);
            m_impl->Changed();
            return;
        }
    }
    // Nothing changes, and the file is saved all the same (in a batch, with the batch).
    m_impl->BeginChange();
    m_impl->Changed();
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
    m_impl->ForEntries(s, [&](uint32_t i) {
        if (!IsComment(m_impl->entries[i].ident))
            list.emplace_back(m_impl->entries[i].ident);
    });
}

void TIniFile::ListSections(std::vector<std::string>& list) const
{
    list.clear();
    for (const Section& sec : m_impl->sections)
        if (!sec.removed && !IsComment(sec.name))
            list.emplace_back(sec.name);
}

void TIniFile::RemoveSection(std::string_view section)
{
    uint32_t s = m_impl->FindSection(section);
    if (s == kNone)
        return;
    m_impl->RemoveSection(s);
    m_impl->Changed();
}

void TIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    uint32_t s = m_impl->FindSection(section);
    uint32_t k = m_impl->FindKey(s, key);
    if (k == kNone)
        return;
    bool othersAreComments = true;
    m_impl->ForEntries(s, [&](uint32_t i) {
        if (i != k && !IsComment(m_impl->entries[i].ident))
            othersAreComments = false;
    });
    if (othersAreComments)
        m_impl->RemoveSection(s);
    else
        m_impl->RemoveEntry(s, k);
    m_impl->Changed();
}

std::string TIniFile::SavedText() const
{
    LargeString out;
    LargeVector<LineSpan> lines;
    m_impl->Build(out, lines, false);
    return std::string(out.data(), out.size());
}

IniBatch::IniBatch(TIniFile& ini)
    : m_ini(&ini)
{
    ++m_ini->m_impl->batches;
}

IniBatch::~IniBatch()
{
    if (m_ini)
        --m_ini->m_impl->batches;
}

bool IniBatch::Pending() const
{
    return m_ini && m_ini->m_impl->unsaved;
}

void IniBatch::Save()
{
    if (m_ini && m_ini->m_impl->batches == 1 && m_ini->m_impl->unsaved)
        m_ini->m_impl->Save();
}

void IniBatch::Commit()
{
    if (!m_ini)
        return;
    Save();
    --m_ini->m_impl->batches;
    m_ini = nullptr;
}

void TIniFile::SetDurability(Durability durability)
{
    m_impl->durability = durability;
}
