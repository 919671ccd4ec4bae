// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cell key: a CellId is four unsigned decimal numbers joined by "-" (MCC-MNC-LAC-CID).
#include <cstdint>
#include <optional>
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

// The four numbers of a key.
struct CellIdNumbers {
    std::uint32_t Mcc = 0;
    std::uint32_t Mnc = 0;
    std::uint32_t Area = 0; // the LAC, or the TAC where the modem gave LAC 0 (LTE, NR)
    std::uint64_t Cell = 0; // up to 36 bits (NR)
};

// How strictly a key's numbers are spelled.
enum class CellIdSyntax {
    // As the program writes keys (section names, photo file names, tag blocks): no leading zeros,
    // so that one cell has one spelling.
    Canonical,
    // As others write them (a cell database, a radio scenario, what a user types): leading zeros
    // allowed, "222-01-..." being "222-1-...".
    LeadingZeros,
};

// The one rule of the key: `text` is four unsigned decimal numbers joined by "-", nothing before
// or after, the first three up to kMaxCellKeyPart, the cell id up to kMaxCellIdNumber, spelled
// as `syntax` says. std::nullopt for anything else.
inline std::optional<CellIdNumbers> ParseCellId(std::string_view text, CellIdSyntax syntax)
{
    std::uint64_t numbers[4] {};
    for (int i = 0; i < 4; ++i) {
        const std::size_t dash = i < 3 ? text.find('-') : text.size();
        if (dash == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = text.substr(0, dash);
        if (part.empty() || (syntax == CellIdSyntax::Canonical && part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        const std::uint64_t largest = i == 3 ? kMaxCellIdNumber : kMaxCellKeyPart;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            numbers[i] = numbers[i] * 10 + std::uint64_t(c - '0');
            if (numbers[i] > largest)
                return std::nullopt;
        }
        text.remove_prefix(i < 3 ? dash + 1 : dash);
    }
    return CellIdNumbers { std::uint32_t(numbers[0]), std::uint32_t(numbers[1]), std::uint32_t(numbers[2]),
        numbers[3] };
}

// True when `text` is a key as the program writes it (CellIdSyntax::Canonical): the cells a
// photo's tag may name, since a cell becomes a section name and part of a file name.
inline bool IsValidCellId(std::string_view text)
{
    return ParseCellId(text, CellIdSyntax::Canonical).has_value();
}
