// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The heavy store used by every benchmark that needs a large settings.ini: 2,000 cells, each
// with a two-line cell note (escaped) and 10 photo entries with notes, about 42,000 lines,
// written as the program writes it (CR LF, one empty line between sections).
#include <string>

namespace bench {

constexpr int HeavyCells = 2000;
constexpr int HeavyPhotosPerCell = 10;

// The name of cell i of the heavy store.
inline std::string HeavyCellName(int i)
{
    return "222-" + std::to_string(1 + i % 3) + "-" + std::to_string(1000 + i / 7) + "-"
        + std::to_string(40000 + i * 13);
}

// The text of the heavy store (or of one of the same shape with `cells` cells); photo entries
// name photoDir + key + ".jpg".
inline std::string HeavyStoreText(const std::string& photoDir, int cells = HeavyCells)
{
    std::string t = "[settings]\r\nstoredir=" + photoDir + "\r\nprefw=320\r\nprefh=240\r\n";
    for (int i = 0; i < cells; ++i) {
        const std::string cell = HeavyCellName(i);
        t += "\r\n[" + cell + "]\r\nmemo=Cell " + std::to_string(i)
            + ": bus stop by the old mill\\nnear the bridge\r\n";
        for (int n = 1; n <= HeavyPhotosPerCell; ++n) {
            const std::string key = cell + "_" + std::to_string(n);
            t += key + "=" + photoDir + key + ".jpg\r\n";
            t += "t_" + key + "=Photo " + std::to_string(n) + " of cell " + std::to_string(i)
                + ", afternoon light\r\n";
        }
    }
    return t;
}

} // namespace bench
