// Placeholder so that the tree builds; replaced by the real reader and writer.
#include "store/IniFile.h"

struct TIniFile::Impl {
    std::string path;
};

TIniFile::TIniFile(std::string path)
    : m_impl(new Impl { std::move(path) })
{
}
TIniFile::~TIniFile() { delete m_impl; }
const std::string& TIniFile::Path() const { return m_impl->path; }
std::string TIniFile::ReadText(std::string_view, std::string_view, std::string_view def) const
{
    return std::string(def);
}
void TIniFile::WriteText(std::string_view, std::string_view, std::string_view) { }
int32_t TIniFile::ReadNumber(std::string_view, std::string_view, int32_t def) const { return def; }
void TIniFile::WriteNumber(std::string_view, std::string_view, int32_t) { }
void TIniFile::ListKeys(std::string_view, std::vector<std::string>& list) const { list.clear(); }
void TIniFile::ListSections(std::vector<std::string>& list) const { list.clear(); }
void TIniFile::RemoveSection(std::string_view) { }
void TIniFile::RemoveKey(std::string_view, std::string_view) { }
