// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout of the cell database file, shared by its loader and its reader.
#include <cstdint>

namespace cellschema {
// PRAGMA application_id and user_version of a cell database: a file without them is not one.
inline constexpr std::int32_t kApplicationId = 0x4F524D43; // "ORMC"
inline constexpr int kVersion = 1;

// One row per cell, keyed by our key's four numbers; `radio` is the type of the row kept.
inline constexpr const char* kCreateTable = "CREATE TABLE cells("
                                            "mcc INTEGER NOT NULL, mnc INTEGER NOT NULL,"
                                            " area INTEGER NOT NULL, cell INTEGER NOT NULL,"
                                            " radio TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL,"
                                            " range INTEGER NOT NULL, samples INTEGER NOT NULL,"
                                            " PRIMARY KEY(mcc, mnc, area, cell)) WITHOUT ROWID";
} // namespace cellschema
