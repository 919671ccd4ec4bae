#pragma once
// TIniFile: reader and writer of settings.ini.
// The whole file is read and parsed when the object is created; every change
// (WriteText, WriteNumber, RemoveSection, RemoveKey) rewrites the whole file at once.
// Text is 8-bit (UTF-8 on Linux) and passed through unchanged.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Raised when the file exists but cannot be read, or when a save fails.
// what() names the file; the previous file on disk is left as it was.
class IniError : public std::runtime_error {
public:
    IniError(std::string path, const std::string& message)
        : std::runtime_error(message)
        , m_path(std::move(path))
    {
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class TIniFile {
public:
    // Reads and parses `path`; a missing file gives an empty model. Throws IniError
    // when the file exists but cannot be read.
    explicit TIniFile(std::string path);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& Path() const;

    std::string ReadText(std::string_view section, std::string_view key, std::string_view def) const;
    // An empty value removes the key. Throws IniError when the save fails.
    void WriteText(std::string_view section, std::string_view key, std::string_view value);
    int32_t ReadNumber(std::string_view section, std::string_view key, int32_t def) const;
    void WriteNumber(std::string_view section, std::string_view key, int32_t value);
    void ListKeys(std::string_view section, std::vector<std::string>& list) const;
    void ListSections(std::vector<std::string>& list) const;
    void RemoveSection(std::string_view section);
    void RemoveKey(std::string_view section, std::string_view key);

private:
    struct Impl;
    Impl* m_impl;
};
