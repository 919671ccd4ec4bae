// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the settings reader and writer: any bytes parse, and after a save the object holds
// exactly what a fresh load of the saved file reads. The first byte picks one change so
// that the edit paths are covered too. The same bytes as a note go through the note escape.
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A private folder for the saves, removed when the process ends.
struct ScratchFolder {
    std::string dir;
    ScratchFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ormelin-fuzz-ini-XXXXXX").string();
        dir = mkdtemp(templ.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::string ScratchFile()
{
    static ScratchFolder folder;
    return folder.dir + "/settings.ini";
}

// Everything a caller can see of a model, plus the comments through the saved text.
std::string Describe(const TIniFile& ini)
{
    std::string out = ini.SavedText();
    std::vector<std::string> sections;
    std::vector<std::string> keys;
    ini.ListSections(sections);
    for (const std::string& s : sections) {
        out += "\n#" + s;
        ini.ListKeys(s, keys);
        for (const std::string& k : keys)
            out += "\n" + k + "->" + ini.ReadText(s, k, "<none>");
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = ScratchFile();

    // The note escape never leaves a line break or a zero byte behind, and gives back the note
    // without its zero bytes.
    const std::string stored = EscapeNote(text);
    std::string kept = text;
    std::erase(kept, '\0');
    if (stored.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos
        || UnescapeNote(stored) != kept)
        std::abort();

    TIniFile ini(path, text);
    ini.SetDurability(Durability::Unsynced);
    std::vector<std::string> names;
    ini.ListSections(names);
    const std::string section = names.empty() ? "fuzz" : names.front();
    ini.ListKeys(section, names);
    const std::string key = names.empty() ? "k" : names.front();
    (void)ini.ReadNumber(section, key, 0);
    // A name read from the file may hold a zero byte; writing it is refused, changing nothing.
    const std::string before = Describe(ini);
    const bool writable = (section + key).find('\0') == std::string::npos;
    const auto write = [&](std::string_view value) {
        try {
            ini.WriteText(section, key, value);
        } catch (const IniError&) {
            if (writable || Describe(ini) != before)
                std::abort();
        }
    };

    switch (size == 0 ? 0 : data[0] % 5) {
    case 0:
        ini.WriteText("", "", "");
        break;
    case 1:
        write("\"changed value'");
        break;
    case 2:
        ini.RemoveKey(section, key);
        break;
    case 3:
        ini.RemoveSection(section);
        break;
    case 4:
        write("");
        break;
    }
    if (!std::filesystem::exists(path))
        ini.WriteText("", "", ""); // removals that found nothing do not save

    TIniFile reloaded(path);
    if (Describe(ini) != Describe(reloaded))
        std::abort();
    std::filesystem::remove(path);
    return 0;
}
