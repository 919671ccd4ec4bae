// Placeholder so that the tree builds; replaced by the store rules.
#include "store/CellStore.h"

#include "store/IniFile.h"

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
std::string NextPhotoKey(const std::string&, const std::string&, const std::string&) { return {}; }
std::optional<std::string> ClaimPhotoKey(const TIniFile&, const std::string& cell, const std::string&)
{
    return cell + "_1";
}
std::optional<std::string> LookupPhotoKey(const TIniFile&, const std::string&, const std::string&)
{
    return std::nullopt;
}
std::optional<std::string> NewPhotoName(const std::string&, const std::string& cell, const std::string&)
{
    return cell + "_1";
}
std::string EscapeNote(std::string_view note) { return std::string(note); }
std::string UnescapeNote(std::string_view stored) { return std::string(stored); }
std::string ReadNote(const TIniFile& ini, std::string_view section, std::string_view key)
{
    return UnescapeNote(ini.ReadText(section, key, ""));
}
void WriteNote(TIniFile& ini, std::string_view section, std::string_view key, std::string_view note)
{
    ini.WriteText(section, key, EscapeNote(note));
}
StoreSettings ReadStoreSettings(const std::string&, const std::string& appDir)
{
    StoreSettings s;
    s.StoreDir = appDir + "shoots/";
    return s;
}
