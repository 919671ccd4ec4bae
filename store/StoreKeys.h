// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of settings.ini's sections and keys, and what kind of entry a key of a cell is.
#include <cstdint>
#include <string>
#include <string_view>

// Names of the store's layout; only the store core spells them out.
inline constexpr std::string_view kSettingsSection = "settings";
inline constexpr std::string_view kStoreDirKey = "storedir";
inline constexpr std::string_view kPreferredWidthKey = "prefw";
inline constexpr std::string_view kPreferredHeightKey = "prefh";
inline constexpr std::string_view kCellNoteKey = "memo";
inline constexpr std::int32_t kDefaultPreferredWidth = 320;
inline constexpr std::int32_t kDefaultPreferredHeight = 240;

// The key of the note of the photo recorded under `photoKey`: "t_" + photoKey.
std::string PhotoNoteKey(std::string_view photoKey);

// Kind of a key of a cell section: first byte 't' = photo note, 'm' = cell note,
// empty = nothing, anything else = photo key (only the small letters count).
enum class KeyKind { Empty, PhotoNote, CellNote, Photo };
KeyKind ClassifyKey(std::string_view key);
