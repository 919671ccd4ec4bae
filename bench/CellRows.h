// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Made-up rows of a cell database CSV in the shape of the whole world's export: every mobile
// country code from 200 to 749, a few networks each, random areas and cells (cell numbers as
// wide as the radio type's: 16 bits for GSM, 28 for UMTS and LTE, 36 for NR), positions
// anywhere, in random order; about 1% of the rows repeat a cell listed earlier (possibly far
// earlier) under another radio type with other samples. The same `seed` gives the same rows.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace cellrows {

inline constexpr const char* kHeader
    = "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal\n";

struct Key {
    unsigned mcc, mnc, area;
    unsigned long long cell;
};

// Calls `line(text, size)` with each of `rows` data lines (without the header), and `key(k)`
// with the key of every line.
template <typename Line, typename KeyOf> void Generate(long rows, unsigned seed, Line line, KeyOf key)
{
    std::mt19937_64 rng(seed);
    const char* radios[] = { "GSM", "UMTS", "LTE", "LTE", "NR" };
    constexpr std::size_t kRecent = std::size_t(1) << 20; // earlier keys a repeat is drawn from
    std::vector<Key> recent;
    recent.reserve(kRecent);
    char text[256];
    for (long i = 0; i < rows; ++i) {
        const char* radio = radios[rng() % 5];
        Key k {};
        if (!recent.empty() && rng() % 100 == 0) {
            k = recent[rng() % recent.size()];
            radio = k.cell < 65536 ? "UMTS" : "GSM";
        } else {
            k.mcc = 200 + unsigned(rng() % 550);
            k.mnc = 1 + unsigned(rng() % 12);
            k.area = 1 + unsigned(rng() % 65000);
            const unsigned long long wide = radio[0] == 'G' ? 65535ull
                : radio[0] == 'N'                           ? 68719476735ull
                                                            : 268435455ull;
            k.cell = rng() % wide;
            if (recent.size() < kRecent)
                recent.push_back(k);
            else
                recent[rng() % kRecent] = k;
        }
        const double lon = -180.0 + double(rng() % 360000000) / 1e6;
        const double lat = -60.0 + double(rng() % 140000000) / 1e6;
        const unsigned range = 100 + unsigned(rng() % 20000);
        const unsigned samples = 1 + unsigned(rng() % 500);
        const long created = 1300000000 + long(rng() % 400000000);
        const int n = std::snprintf(text, sizeof text, "%s,%u,%u,%u,%llu,0,%.6f,%.6f,%u,%u,1,%ld,%ld,0\n",
            radio, k.mcc, k.mnc, k.area, k.cell, lon, lat, range, samples, created, created + 86400);
        line(text, std::size_t(n));
        key(k);
    }
}

} // namespace cellrows
