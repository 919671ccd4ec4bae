// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JSON text from the core's strings.
#include <string>
#include <string_view>

// `s` as a JSON string, quotes included: '"' and '\' escaped, the control characters below U+0020
// as \n, \r, \t or \u00XX, every other character as it is, and each byte that is not part of
// well-formed UTF-8 (text/Utf8.h) as U+FFFD, so that the result is always valid JSON.
std::string JsonString(std::string_view s);
