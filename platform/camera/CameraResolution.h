// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera's choice of photo size, kept apart from the viewfinder so that tests can call it.
#include <QList>
#include <QSize>

#include <cstdint>
#include <cstdlib>

// The index in `sizes` of the size nearest to `wanted`: the smallest sum of the width and height
// differences, the first one on a tie; -1 when `sizes` is empty. The wanted size comes from the
// settings as typed (any 32-bit value, negative ones included), so the sums are taken in 64 bits.
inline qsizetype ClosestResolution(const QList<QSize>& sizes, QSize wanted)
{
    qsizetype best = -1;
    int64_t bestDistance = INT64_MAX;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int64_t d = std::llabs(int64_t(sizes[i].width()) - wanted.width())
            + std::llabs(int64_t(sizes[i].height()) - wanted.height());
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}
