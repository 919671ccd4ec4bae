// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cell key: a CellId is four unsigned decimal numbers joined by "-" (MCC-MNC-LAC-CID).
#include <cstdint>
#include <string_view>

// The CellId of a query the radio layer did not answer. With the empty text (no radio layer at
// all) it means that no cell is known.
inline constexpr std::string_view kNoCell = "0-0-0-0";

// True when `cell` names no cell: empty or kNoCell.
inline bool IsNoCell(std::string_view cell)
{
    return cell.empty() || cell == kNoCell;
}

// The largest numbers a key holds: a 5G NR cell id takes 36 bits; the country, network and area
// codes fit 32 (an NR tracking area code takes 24).
inline constexpr std::uint64_t kMaxCellIdNumber = (std::uint64_t(1) << 36) - 1;
inline constexpr std::uint64_t kMaxCellKeyPart = 0xFFFFFFFFu;
