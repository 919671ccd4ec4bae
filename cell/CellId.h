#pragma once
// The cell key: a CellId is four unsigned decimal numbers joined by "-" (MCC-MNC-LAC-CID).
#include <string_view>

// The CellId of a query the radio layer did not answer. With the empty text (no radio layer at
// all) it means that no cell is known.
inline constexpr std::string_view kNoCell = "0-0-0-0";

// True when `cell` names no cell: empty or kNoCell.
inline bool IsNoCell(std::string_view cell)
{
    return cell.empty() || cell == kNoCell;
}
