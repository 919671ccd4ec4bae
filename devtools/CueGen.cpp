// SPDX-License-Identifier: GPL-3.0-or-later
// cuegen: synthesises the program's cue sounds.
//
//   cuegen <out-folder>
//
// Writes the eight cues as 16-bit mono PCM WAV files at 22050 Hz. Every sound is built from a few
// decaying partials (bells, marimba-like notes) or a shaped noise burst (clicks), normalised to
// the same loudness and faded out at the end so it never stops with a click.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPeak = 0.5; // -6 dBFS: clear on a phone speaker, not harsh

using Signal = std::vector<double>;

Signal Silence(double seconds)
{
    return Signal(size_t(seconds * kRate), 0.0);
}

// A note of several partials (frequency ratio, relative level) with a short attack and an
// exponential decay of `decay` seconds (time to fall to 1/e).
void AddNote(Signal& s, double at, double freq, double length, double level, double decay,
    std::initializer_list<std::pair<double, double>> partials)
{
    const size_t start = size_t(at * kRate);
    const size_t n = size_t(length * kRate);
    const double attack = 0.004;
    for (size_t i = 0; i < n && start + i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double env = std::min(1.0, t / attack) * std::exp(-t / decay);
        double v = 0;
        for (auto [ratio, amp] : partials) {
            // Upper partials fade faster, as in struck bars and bells.
            v += amp * std::exp(-t * ratio / (decay * 4)) * std::sin(2 * std::numbers::pi * freq * ratio * t);
        }
        s[start + i] += level * env * v;
    }
}

// A burst of noise through a one-pole filter: `bright` near 1 keeps the highs (a click),
// lower values give a duller knock.
void AddNoise(Signal& s, double at, double length, double level, double decay, double bright)
{
    uint32_t seed = 0x2545F491u;
    const size_t start = size_t(at * kRate);
    const size_t n = size_t(length * kRate);
    double low = 0;
    for (size_t i = 0; i < n && start + i < s.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double white = double(seed >> 8) / double(1u << 24) * 2 - 1;
        low += (white - low) * (1 - bright);
        const double t = double(i) / kRate;
        s[start + i] += level * std::exp(-t / decay) * (white - low);
    }
}

const std::initializer_list<std::pair<double, double>> kSine = { { 1.0, 1.0 } };
const std::initializer_list<std::pair<double, double>> kWarm = { { 1.0, 1.0 }, { 2.0, 0.25 }, { 3.0, 0.08 } };
const std::initializer_list<std::pair<double, double>> kMarimba
    = { { 1.0, 1.0 }, { 3.93, 0.18 }, { 9.2, 0.04 } };
const std::initializer_list<std::pair<double, double>> kBell
    = { { 1.0, 1.0 }, { 2.0, 0.35 }, { 2.76, 0.25 }, { 5.4, 0.08 }, { 8.93, 0.03 } };
const std::initializer_list<std::pair<double, double>> kSoftSquare
    = { { 1.0, 1.0 }, { 3.0, 0.22 }, { 5.0, 0.08 } };

double Note(int semitonesFromA4)
{
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

struct Cue {
    std::string name;
    Signal signal;
};

std::vector<Cue> Cues()
{
    std::vector<Cue> cues;

    // Cell query: one clear, round tone.
    Signal beep = Silence(0.18);
    AddNote(beep, 0, Note(15), 0.18, 1.0, 0.08, kWarm); // C6
    cues.push_back({ "beep.WAV", beep });

    // A photo stepped to: a short wooden knock with a bit of snap.
    Signal clack = Silence(0.08);
    AddNoise(clack, 0, 0.08, 0.9, 0.012, 0.35);
    AddNote(clack, 0, 190, 0.08, 0.8, 0.02, kSine);
    AddNote(clack, 0.002, 1250, 0.05, 0.25, 0.008, kSine);
    cues.push_back({ "clack.WAV", clack });

    // Nothing to step to: two soft low notes falling.
    Signal wrong = Silence(0.3);
    AddNote(wrong, 0, Note(-5), 0.14, 1.0, 0.07, kSoftSquare); // E4
    AddNote(wrong, 0.13, Note(-10), 0.17, 1.0, 0.08, kSoftSquare); // B3
    cues.push_back({ "tastoerrato.WAV", wrong });

    // A picture attached: a rising fifth on bells.
    Signal attached = Silence(0.38);
    AddNote(attached, 0, Note(10), 0.38, 0.8, 0.12, kBell); // G5
    AddNote(attached, 0.09, Note(17), 0.29, 0.9, 0.12, kBell); // D6
    cues.push_back({ "inserito.wav", attached });

    // A note recorded: a quick major arpeggio on a marimba.
    Signal noted = Silence(0.45);
    AddNote(noted, 0, Note(15), 0.45, 0.9, 0.09, kMarimba); // C6
    AddNote(noted, 0.08, Note(19), 0.37, 0.9, 0.09, kMarimba); // E6
    AddNote(noted, 0.16, Note(22), 0.29, 1.0, 0.11, kMarimba); // G6
    cues.push_back({ "notainserita.WAV", noted });

    // Slide show started: four rising notes that ring together.
    Signal show = Silence(0.7);
    const int steps[] = { 3, 7, 10, 15 }; // C5 E5 G5 C6
    for (int i = 0; i < 4; ++i)
        AddNote(show, i * 0.09, Note(steps[i]), 0.7 - i * 0.09, 0.7, 0.16, kWarm);
    cues.push_back({ "slideshow.WAV", show });

    // Slide show paused: a tiny tick.
    Signal click = Silence(0.03);
    AddNoise(click, 0, 0.03, 0.7, 0.004, 0.05);
    AddNote(click, 0, 2600, 0.03, 0.35, 0.005, kSine);
    cues.push_back({ "click.WAV", click });

    // A new cell: a two-tone chime, high then low.
    Signal change = Silence(0.62);
    AddNote(change, 0, Note(19), 0.62, 0.9, 0.15, kBell); // E6
    AddNote(change, 0.18, Note(15), 0.44, 0.9, 0.18, kBell); // C6
    cues.push_back({ "cellchange.WAV", change });

    return cues;
}

// Scales to kPeak and fades the last 10 ms out.
void Finish(Signal& s)
{
    double peak = 0;
    for (double v : s)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0 ? kPeak / peak : 0;
    const size_t fade = std::min(s.size(), size_t(0.01 * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        double f = gain;
        if (i >= s.size() - fade)
            f *= double(s.size() - i) / double(fade);
        s[i] *= f;
    }
}

void Put16(std::ofstream& out, uint16_t v)
{
    const char b[2] = { char(v & 0xFF), char(v >> 8) };
    out.write(b, 2);
}

void Put32(std::ofstream& out, uint32_t v)
{
    const char b[4] = { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24) };
    out.write(b, 4);
}

// RIFF/WAVE, one "fmt " chunk (PCM, mono, 16-bit), one "data" chunk; little-endian throughout.
bool WriteWav(const std::string& path, const Signal& s)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint32_t dataBytes = uint32_t(s.size() * 2);
    out.write("RIFF", 4);
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // channels
    Put32(out, kRate);
    Put32(out, kRate * 2); // bytes per second
    Put16(out, 2); // bytes per frame
    Put16(out, 16); // bits per sample
    out.write("data", 4);
    Put32(out, dataBytes);
    for (double v : s)
        Put16(out, uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
    out.close();
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cuegen <out-folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (Cue& c : Cues()) {
        Finish(c.signal);
        const std::string path = folder + "/" + c.name;
        if (!WriteWav(path, c.signal)) {
            std::fprintf(stderr, "cuegen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
