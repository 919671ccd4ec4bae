// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/CellId.h"

#include <gtest/gtest.h>

// One rule, two spellings: the program's own keys without leading zeros, others' keys with them.
// Apart from leading zeros both read the same keys, with the same numbers.
TEST(CellIdRule, LeadingZerosAreTheOnlyDifferenceBetweenTheSyntaxes)
{
    // Each row gives a text, whether the canonical syntax accepts it, whether the leading-zeros
    // syntax accepts it, and the numbers that the leading-zeros read must yield.
    struct Row {
        const char* text;
        bool canonical;
        bool leadingZeros;
        CellIdNumbers numbers;
    };
    // "1-2-3-00" fails the canonical syntax only because of its leading zero, and still reads as
    // cell 0. 4294967296 is one past the 32-bit limit of the first field, and 68719476736 is one
    // past the 36-bit limit of the last field, so both syntaxes reject those rows.
    const Row rows[] = {
        { "222-1-1234-5678", true, true, { 222, 1, 1234, 5678 } },
        { "0-0-0-0", true, true, {} },
        { "4294967295-4294967295-4294967295-68719476735", true, true,
            { 4294967295u, 4294967295u, 4294967295u, 68719476735u } },
        { "222-01-1234-5678", false, true, { 222, 1, 1234, 5678 } },
        { "1-2-3-00", false, true, { 1, 2, 3, 0 } },
        { "000000000000000000001-2-3-000000000000068719476735", false, true, { 1, 2, 3, 68719476735u } },
        { "4294967296-1-1-1", false, false, {} },
        { "1-1-1-68719476736", false, false, {} },
        { "1-2-3", false, false, {} },
        { "1-2-3-4-5", false, false, {} },
        { "1--3-4", false, false, {} },
        { " 1-2-3-4", false, false, {} },
        { "1-2-3-4\n", false, false, {} },
        { "1-2-3-+4", false, false, {} },
        { "", false, false, {} },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(IsValidCellId(r.text), r.canonical);
        EXPECT_EQ(ParseCellId(r.text, CellIdSyntax::Canonical).has_value(), r.canonical);
        const std::optional<CellIdNumbers> read = ParseCellId(r.text, CellIdSyntax::LeadingZeros);
        // ASSERT ends the whole test at the first mismatch, so any later rows go unchecked.
        ASSERT_EQ(read.has_value(), r.leadingZeros);
        // Rows that both syntaxes reject leave their numbers zeroed, and those numbers are never
        // compared.
        if (read) {
            EXPECT_EQ(read->Mcc, r.numbers.Mcc);
            EXPECT_EQ(read->Mnc, r.numbers.Mnc);
            EXPECT_EQ(read->Area, r.numbers.Area);
            EXPECT_EQ(read->Cell, r.numbers.Cell);
        }
    }
}
