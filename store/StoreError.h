// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exception of the core's ini files (settings.ini, places.ini) where their callers cannot go
// on: raised by TIniFile (store/IniFile.h) and the places book (places/PlaceBook.h).
#include <stdexcept>
#include <string>
#include <utility>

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
