// SPDX-License-Identifier: GPL-3.0-or-later
// The cell tower record of ril.h, packed by radio layers and read by the program. C++ only.
#ifndef ORMELIN_CELL_RECORD_H
#define ORMELIN_CELL_RECORD_H

#include "ormelin/ril.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// A cell with its whole id: a 5G NR cell id takes 36 bits.
struct WideCell {
    uint32_t mcc = 0;
    uint32_t mnc = 0;
    uint32_t lac = 0; // or the TAC: 24 bits on 5G
    uint64_t cid = 0;
    bool operator==(const WideCell&) const = default;
};

// True when `cid` is an id that modems report when they know nothing: it names no cell.
constexpr bool IsUnknownCellId(uint64_t cid)
{
    return cid == 0 || cid == 0xFFFF || cid == 0xFFFFFFF || cid == 0xFFFFFFFF || cid == 0xFFFFFFFFFull;
}

// The serving cell and the neighbouring cells a layer reports.
struct CellReport {
    WideCell serving;
    std::vector<WideCell> neighbours;
};

namespace cell_record_detail {
    inline void Put(CellRecord& record, size_t at, uint32_t value)
    {
        for (size_t b = 0; b < 4; ++b)
            record[at + b] = static_cast<unsigned char>((value >> (8 * b)) & 0xFF);
    }
    inline uint32_t Get(const unsigned char* bytes, size_t at)
    {
        const unsigned char* p = bytes + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
} // namespace cell_record_detail

// The extended record of ril.h: the serving cell's whole id and up to
// RIL_CELLTOWERINFO_MAX_NEIGHBOURS neighbours (the first ones; those with unknown ids are left
// out).
inline CellRecord PackCellReport(const CellReport& report)
{
    using cell_record_detail::Put;
    CellRecord record {};
    Put(record, 0, RIL_CELLTOWERINFO_EXTENDED_MAGIC);
    Put(record, RIL_CELLTOWERINFO_MCC, report.serving.mcc);
    Put(record, RIL_CELLTOWERINFO_MNC, report.serving.mnc);
    Put(record, RIL_CELLTOWERINFO_LAC, report.serving.lac);
    Put(record, RIL_CELLTOWERINFO_CID, uint32_t(report.serving.cid));
    Put(record, RIL_CELLTOWERINFO_CID_HIGH, uint32_t(report.serving.cid >> 32));
    uint32_t count = 0;
    for (const WideCell& n : report.neighbours) {
        if (count == RIL_CELLTOWERINFO_MAX_NEIGHBOURS)
            break;
        if (IsUnknownCellId(n.cid))
            continue;
        const size_t at = RIL_CELLTOWERINFO_NEIGHBOUR_FIRST + count * RIL_CELLTOWERINFO_NEIGHBOUR_SIZE;
        Put(record, at, n.mcc);
        Put(record, at + 4, n.mnc);
        Put(record, at + 8, n.lac);
        Put(record, at + 12, uint32_t(n.cid));
        Put(record, at + 16, uint32_t(n.cid >> 32));
        ++count;
    }
    Put(record, RIL_CELLTOWERINFO_NEIGHBOURS, count);
    return record;
}

// The serving and neighbouring cells of a record of `size` bytes at `data`, plain or extended
// (a neighbour with MCC 0 gets the serving cell's MCC and MNC); std::nullopt when it is too short
// to hold the serving cell.
inline std::optional<CellReport> UnpackCellReport(const void* data, size_t size)
{
    using cell_record_detail::Get;
    if (data == nullptr || size < RIL_CELLTOWERINFO_CID + 4)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    CellReport report;
    report.serving = { Get(bytes, RIL_CELLTOWERINFO_MCC), Get(bytes, RIL_CELLTOWERINFO_MNC),
        Get(bytes, RIL_CELLTOWERINFO_LAC), Get(bytes, RIL_CELLTOWERINFO_CID) };
    if (size < RIL_CELLTOWERINFO_SIZE || Get(bytes, 0) != RIL_CELLTOWERINFO_EXTENDED_MAGIC)
        return report;
    report.serving.cid |= uint64_t(Get(bytes, RIL_CELLTOWERINFO_CID_HIGH)) << 32;
    const uint32_t count
        = std::min(Get(bytes, RIL_CELLTOWERINFO_NEIGHBOURS), RIL_CELLTOWERINFO_MAX_NEIGHBOURS);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = RIL_CELLTOWERINFO_NEIGHBOUR_FIRST + i * RIL_CELLTOWERINFO_NEIGHBOUR_SIZE;
        WideCell n { Get(bytes, at), Get(bytes, at + 4), Get(bytes, at + 8),
            Get(bytes, at + 12) | uint64_t(Get(bytes, at + 16)) << 32 };
        if (n.mcc == 0) {
            n.mcc = report.serving.mcc;
            n.mnc = report.serving.mnc;
        }
        if (!IsUnknownCellId(n.cid))
            report.neighbours.push_back(n);
    }
    return report;
}

} // namespace ormelin

#endif
