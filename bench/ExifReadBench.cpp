// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the ImageDescription of 1,000 camera-like 640x480 JPEGs (half of them tagged):
// TExif::ReadExif against libexif and libexiv2 doing the same in-process, and against the floor
// of opening each file, reading its first 64 KiB and closing it. Prints the ratios at the end.
//   exif_read_bench [google-benchmark flags]      files go to $TMPDIR/ormelin_exif_read_bench
#include "ExifBenchFiles.h"
#include "exif/Exif.h"
#include "exif/TagBlock.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <filesystem>
#include <libexif/exif-data.h>
#include <map>
#include <string_view>
#include <unistd.h>

namespace {

// Filled once by main before any benchmark runs; the readers loop over it and Summary divides by
// its size to get per-file times.
std::vector<std::string> g_files;

// Every reader must find the 500 tagged descriptions, or its time means nothing.
void CheckFound(benchmark::State& state, int found)
{
    // Exactly half must match, because MakeCameraFiles tags only the even-numbered files; 1000
    // files means 500.
    if (found != int(g_files.size() / 2))
        state.SkipWithError(("found " + std::to_string(found) + " tagged descriptions").c_str());
    // Counts one item per file per iteration, so the reported rate is files per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_files.size()));
}

bool Tagged(const char* text)
{
    // A description counts as tagged when kTagBlockStart appears anywhere in it, not only at its
    // start.
    return std::string_view(text).find(kTagBlockStart) != std::string_view::npos;
}

void Floor(benchmark::State& state)
{
    // One read of at most 64 KiB per file; passing its result to DoNotOptimize keeps the compiler
    // from dropping the read.
    std::vector<char> buf(64 << 10);
    for (auto _ : state) {
        for (const std::string& f : g_files) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
            ::close(fd);
        }
    }
    // Floor parses nothing, so it reports the expected count itself, which keeps it from being
    // skipped and still sets its item count.
    CheckFound(state, int(g_files.size() / 2));
}

void ReadExif(benchmark::State& state)
{
    int found = 0;
    for (auto _ : state) {
        // Reset on every pass so that CheckFound sees the count of the last pass alone, not a
        // total over all iterations.
        found = 0;
        // One TExif serves every file of a pass.
        TExif x;
        for (const std::string& f : g_files) {
            x.ReadExif(f);
            found += Tagged(x.ImageDescription.c_str());
        }
    }
    CheckFound(state, found);
}

void Libexif(benchmark::State& state)
{
    int found = 0;
    char value[1024];
    for (auto _ : state) {
        found = 0;
        for (const std::string& f : g_files) {
            ExifData* d = exif_data_new_from_file(f.c_str());
            // A file libexif cannot load adds nothing to `found`.
            if (!d)
                continue;
            // Only IFD 0 is searched; exif_entry_get_value writes the text into `value`, truncated
            // to its 1024 bytes.
            if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_IMAGE_DESCRIPTION))
                found += Tagged(exif_entry_get_value(e, value, sizeof value));
            exif_data_unref(d);
        }
    }
    CheckFound(state, found);
}

void Libexiv2(benchmark::State& state)
{
    int found = 0;
    const Exiv2::ExifKey key("Exif.Image.ImageDescription");
    for (auto _ : state) {
        found = 0;
        for (const std::string& f : g_files) {
            // The returned unique pointer frees the image at the end of each loop step.
            auto image = Exiv2::ImageFactory::open(f);
            image->readMetadata();
            const Exiv2::ExifData& data = image->exifData();
            const auto it = data.findKey(key);
            if (it != data.end())
                found += Tagged(it->toString().c_str());
        }
    }
    CheckFound(state, found);
}

// Keeps the median time per file of each benchmark for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Only the median row of the five repetitions is kept; for example, a median of 25 ms over
        // 1000 files is stored as 0.025 ms per file.
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                perFile[r.run_name.function_name] = r.GetAdjustedRealTime() / double(g_files.size());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perFile; // in the benchmark's time unit (ms) per file
};

} // namespace

int main(int argc, char** argv)
{
    const auto dir = std::filesystem::temp_directory_path() / "ormelin_exif_read_bench";
    g_files = MakeCameraFiles(dir.string(), 1000, 640, 480, 85, true);
    // Silences Exiv2's log messages so that they do not mix with the console report.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    using Fn = void (*)(benchmark::State&);
    for (auto [name, fn] : { std::pair<const char*, Fn> { "floor_open_read64k_close", Floor },
             { "ReadExif", ReadExif }, { "libexif", Libexif }, { "libexiv2", Libexiv2 } })
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    // Runs after registration so that flags such as a benchmark filter apply to the registered
    // benchmarks; a filtered-out benchmark leaves no entry in perFile, which the count check below
    // relies on.
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    // The floor's per-file time is the divisor for every ratio printed below.
    const double floor = summary.perFile["floor_open_read64k_close"];
    std::printf("\nper file (median of 5 runs over %zu files):\n", g_files.size());
    // Multiplying by 1000 turns milliseconds per file into microseconds.
    for (const char* name : { "floor_open_read64k_close", "ReadExif", "libexif", "libexiv2" })
        if (summary.perFile.count(name))
            std::printf("  %-26s %8.2f us  %6.2fx floor\n", name, summary.perFile[name] * 1000,
                summary.perFile[name] / floor);
    return 0;
}
