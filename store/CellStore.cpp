#include "store/CellStore.h"

#include "store/IniFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace {

// Numbers of photo keys are 1..kKeyLimit-1; reaching kKeyLimit means full / not found.
constexpr int kKeyLimit = 4000;
// Numbers of photo file names are 1..kNameLimit.
constexpr int kNameLimit = 4000;
constexpr char kEscape = '\\';

// True when `path` names an existing file; a folder does not count. Only an answer that
// says the path is not there counts as missing, so a photo on a folder that cannot be
// looked at just now (no permission, I/O error) is not taken for a dead entry.
bool FileExists(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    return !(errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP);
}

// True when anything at all is at `path` (file, folder, link, dangling link...), or when
// that cannot be told: such a name is never given to a new photo.
bool NameTaken(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return true;
    return !(errno == ENOENT || errno == ENOTDIR);
}

std::string PhotoKey(const std::string& cell, int n)
{
    return cell + "_" + std::to_string(n);
}

} // namespace

KeyKind ClassifyKey(std::string_view key)
{
    if (key.empty())
        return KeyKind::Empty;
    if (key[0] == 't')
        return KeyKind::PhotoNote;
    if (key[0] == 'm')
        return KeyKind::CellNote;
    return KeyKind::Photo;
}

std::optional<std::string> ClaimPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path)
{
    for (int n = 1; n < kKeyLimit; ++n) {
        std::string key = PhotoKey(cell, n);
        std::string value = ini.ReadText(cell, key, "");
        if (value.empty() || value == path)
            return key;
    }
    return std::nullopt;
}

std::optional<std::string> LookupPhotoKey(
    const TIniFile& ini, const std::string& cell, const std::string& path)
{
    for (int n = 1; n < kKeyLimit; ++n) {
        std::string key = PhotoKey(cell, n);
        if (ini.ReadText(cell, key, "") == path)
            return key;
    }
    return std::nullopt;
}

std::optional<std::string> NewPhotoName(
    const std::string& folder, const std::string& cell, const std::string& extension)
{
    for (int m = 1; m <= kNameLimit; ++m) {
        std::string name = PhotoKey(cell, m);
        if (!NameTaken(folder + name + extension))
            return name;
    }
    return std::nullopt;
}

std::string NextPhotoKey(const std::string& storePath, const std::string& cell, const std::string& current)
{
    TIniFile ini(storePath);
    std::vector<std::string> keys;
    ini.ListKeys(cell, keys);
    if (keys.empty())
        return {};

    auto value = [&](const std::string& key) { return ini.ReadText(cell, key, ""); };
    auto live = [&](const std::string& key) {
        return ClassifyKey(key) == KeyKind::Photo && FileExists(value(key));
    };

    std::string result;
    if (!current.empty()) {
        const size_t count = keys.size();
        size_t p = count - 1;
        for (size_t j = 0; j < count; ++j) {
            if (value(keys[j]) == current) {
                p = j;
                break;
            }
        }
        // The first live key after p is the result; later keys naming the same file go.
        auto scan = [&](size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) {
                if (!live(keys[j]))
                    continue;
                if (result.empty())
                    result = keys[j];
                else if (value(keys[j]) == value(result))
                    ini.RemoveKey(cell, keys[j]);
            }
        };
        scan(p + 1, count);
        if (result.empty() && p > 0)
            scan(0, p); // wrap around to the start of the section
    } else {
        for (const std::string& key : keys) {
            if (live(key)) {
                result = key;
                break;
            }
        }
    }

    // Dead entries go with their notes; so do the notes of duplicates removed above.
    for (const std::string& key : keys) {
        if (ClassifyKey(key) == KeyKind::Photo && !FileExists(value(key))) {
            ini.RemoveKey(cell, key);
            ini.RemoveKey(cell, "t_" + key);
        }
    }
    return result;
}

std::string EscapeNote(std::string_view note)
{
    std::string out;
    out.reserve(note.size());
    for (char c : note) {
        switch (c) {
        case kEscape:
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeNote(std::string_view stored)
{
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        if (c == kEscape && i + 1 < stored.size()) {
            char next = stored[i + 1];
            if (next == kEscape || next == 'n' || next == 'r') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : kEscape;
                ++i;
                continue;
            }
        }
        out += c; // an escape character before anything else stands for itself
    }
    return out;
}

std::string ReadNote(const TIniFile& ini, std::string_view section, std::string_view key)
{
    return UnescapeNote(ini.ReadText(section, key, ""));
}

void WriteNote(TIniFile& ini, std::string_view section, std::string_view key, std::string_view note)
{
    ini.WriteText(section, key, EscapeNote(note));
}

StoreSettings ReadStoreSettings(const std::string& storePath, const std::string& appDir)
{
    TIniFile ini(storePath);
    StoreSettings s;
    std::string dir = ini.ReadText("settings", "storedir", "");
    struct stat st;
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        s.StoreDir = dir;
    else
        s.StoreDir = appDir + "shoots/";
    s.PreferredWidth = ini.ReadNumber("settings", "prefw", 320);
    s.PreferredHeight = ini.ReadNumber("settings", "prefh", 240);
    return s;
}
