// The cell tower record of ril.h, packed by radio layers and read by the program. C++ only.
#ifndef ORMELIN_CELL_RECORD_H
#define ORMELIN_CELL_RECORD_H

#include "ormelin/ril.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ormelin {

// MCC, MNC, LAC (TAC on LTE and 5G), CID.
using CellNumbers = std::array<uint32_t, 4>;
using CellRecord = std::array<unsigned char, RIL_CELLTOWERINFO_SIZE>;

// Where the four numbers stand in the record. A function, not an inline variable: an inline
// variable would be a unique symbol that keeps a radio library from ever being unloaded.
constexpr size_t CellRecordOffset(size_t field)
{
    return RIL_CELLTOWERINFO_MCC + 4 * field; // MCC, MNC, LAC, CID follow each other
}
static_assert(RIL_CELLTOWERINFO_MNC == RIL_CELLTOWERINFO_MCC + 4
    && RIL_CELLTOWERINFO_LAC == RIL_CELLTOWERINFO_MCC + 8
    && RIL_CELLTOWERINFO_CID == RIL_CELLTOWERINFO_MCC + 12);

// The 140-byte record for `cell`, every other byte zero.
inline CellRecord PackCellRecord(const CellNumbers& cell)
{
    CellRecord record {};
    for (size_t i = 0; i < cell.size(); ++i)
        for (size_t b = 0; b < 4; ++b)
            record[CellRecordOffset(i) + b] = static_cast<unsigned char>((cell[i] >> (8 * b)) & 0xFF);
    return record;
}

// The numbers of a record of `size` bytes at `data`; std::nullopt when it is too short to hold them.
inline std::optional<CellNumbers> UnpackCellRecord(const void* data, size_t size)
{
    if (data == nullptr || size < RIL_CELLTOWERINFO_CID + 4)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    CellNumbers cell {};
    for (size_t i = 0; i < cell.size(); ++i) {
        const unsigned char* p = bytes + CellRecordOffset(i);
        cell[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return cell;
}

} // namespace ormelin

#endif
