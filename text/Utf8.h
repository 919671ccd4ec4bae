// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 as the core reads and writes it: well-formed means no overlong forms, no surrogates
// (U+D800..U+DFFF) and nothing above U+10FFFF. A malformed sequence counts as one bad byte, so a
// reader steps past it one byte at a time.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// The length (1..4) of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is
// none (also for an empty `s`).
std::size_t Utf8Length(std::string_view s);

// Decodes the character at `s[i]` (i < s.size()): returns its code point and moves `i` past it,
// or returns -1 and moves `i` one byte on when the bytes there are not well-formed UTF-8.
long NextCodePoint(std::string_view s, std::size_t& i);

// Appends `cp` (a code point, not a surrogate, at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Whether all of `s` is well-formed UTF-8.
bool IsUtf8(std::string_view s);

// `s` with each byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view s);

// `s` with the ASCII letters A-Z as a-z and every other byte as it is, so UTF-8 stays UTF-8: the
// case-insensitive names of the store (section and key names) compare by this.
std::string AsciiLower(std::string_view s);

// Whether EscapeControls keeps line ends: a whole file's text (LF and CR LF) or one field.
enum class LineEnds { Escape, Keep };

// `s` as it may go to a terminal: no byte of it starts an escape sequence. Tab, LF and CR become
// "\t", "\n", "\r" (LF and CR LF kept as they are with LineEnds::Keep), the other C0 controls and
// DEL "\xHH", the C1 controls U+0080..U+009F "\u00HH", and a byte that is not well-formed UTF-8
// "\xHH". Everything else is kept.
std::string EscapeControls(std::string_view s, LineEnds lineEnds = LineEnds::Escape);
