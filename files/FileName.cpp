// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileName.h"

std::string LowerExtension(std::string_view path)
{
    // Searched from the end, a dot before the last slash belongs to a folder: "/a.b/c" has its dot
    // at 3 and its slash at 4, so no extension.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool HasJpegExtension(std::string_view path)
{
    const std::string ext = LowerExtension(path);
    return ext == ".jpg" || ext == ".jpeg";
}

bool IsStorableExtension(std::string_view extension)
{
    for (const char c : extension)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return extension.empty() || extension.back() != ' ';
}

std::string CanonicalFolder(std::string_view folder)
{
    if (folder.empty())
        return {};
    // For "/a//" this is index 1, so the result is "/a" plus one '/'.
    const size_t last = folder.find_last_not_of('/');
    if (last == std::string_view::npos)
        return "/";
    return std::string(folder.substr(0, last + 1)) + "/";
}
