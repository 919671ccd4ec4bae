// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the tag block into 100 small (640x480) and 20 large (about 4 MB) camera-like JPEGs:
// WriteTagBlock with and without its syncs, against the exiv2 and exiftool programs writing the
// same description (one process per set of files, their fastest use), against copying the files
// (the floor), and against a plain atomic rewrite of the same tagged bytes with the same syncs
// (temporary file, write, fsync, rename, fsync of the folder): the cost of the safe writer's
// checks. Whole-set wall time, median of the runs.
// Then the way `ormelin-tool tag` is used, one process per photo: the tool against a process of
// this program's own that does the plain atomic rewrite of the same tagged bytes (read from a
// prepared copy) with the same syncs.
//   exif_write_bench [runs] [--processes]   files go to $TMPDIR/ormelin_exif_write_bench;
//   --processes: only the one-process-per-photo comparison
#include "ExifBenchFiles.h"
#include "exif/PhotoTag.h"
#include "exif/Xmp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `prepare` (not timed) then `work` (timed), `runs` times; the median in milliseconds.
double Time(int runs, const std::function<void()>& prepare, const std::function<void(int)>& work)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        prepare();
        ::sync(); // no dirty data of the preparation or an earlier run is written back meanwhile
        const auto t0 = std::chrono::steady_clock::now();
        work(r);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return Median(ms);
}

void Shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.substr(0, 200).c_str());
        std::exit(1);
    }
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

std::vector<uint8_t> Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The plain atomic rewrite: what any careful program does to replace a file, without the checks.
void PlainRewrite(const std::string& target, const std::vector<uint8_t>& bytes)
{
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0
        || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        std::exit(1);
    const int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        std::exit(1);
    ::close(dir);
}

// Runs `argv` as a child process and waits for it; exits when it fails.
void Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0
        || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
}

// One process per photo: `ormelin-tool tag` against this program's plain atomic rewrite.
void RunProcesses(const char* label, const std::vector<std::string>& originals, const fs::path& work,
    const std::string& self, int runs)
{
    const std::string tool = (fs::path(self).parent_path() / "ormelin-tool").string();
    fs::create_directories(work / "tagged");
    std::vector<std::string> targets, tagged;
    for (const std::string& o : originals) {
        targets.push_back((work / fs::path(o).filename()).string());
        tagged.push_back((work / "tagged" / fs::path(o).filename()).string());
        const auto bytes = TagJpeg(Slurp(o), "Benchmark note", "photo", "222-1-1234-5678");
        std::ofstream out(tagged.back(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    const auto restore = [&] {
        for (size_t i = 0; i < originals.size(); ++i)
            fs::copy_file(originals[i], targets[i], fs::copy_options::overwrite_existing);
    };
    std::vector<double> toolMs, plainMs, ratios;
    for (int r = 0; r < runs; ++r) {
        // Alternated, so both see the same load.
        plainMs.push_back(Time(1, restore, [&](int) {
            for (size_t i = 0; i < targets.size(); ++i)
                Spawn({ self, "--plain-rewrite", tagged[i], targets[i] });
        }));
        toolMs.push_back(Time(1, restore, [&](int) {
            for (const std::string& t : targets)
                Spawn({ tool, "tag", t, "--cell", "222-1-1234-5678", "--cell-note", "Benchmark note",
                    "--photo-note", "photo" });
        }));
        ratios.push_back(toolMs.back() / plainMs.back());
    }
    const double n = double(originals.size());
    std::printf("\n%s, one process per photo (%zu photos, %d runs)\n", label, originals.size(), runs);
    std::printf("  %-30s %9.1f us/file (median)\n", "ormelin-tool tag (synced)", Median(toolMs) * 1000 / n);
    std::printf(
        "  %-30s %9.1f us/file (median)\n", "plain atomic rewrite process", Median(plainMs) * 1000 / n);
    std::printf("  ormelin-tool tag / plain atomic rewrite process: median %.2fx, min %.2fx, max %.2fx\n",
        Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
}

void RunSet(const char* label, const std::vector<std::string>& originals, const fs::path& work, int runs)
{
    fs::create_directories(work);
    std::vector<std::string> targets;
    uintmax_t bytes = 0;
    for (const std::string& o : originals) {
        targets.push_back((work / fs::path(o).filename()).string());
        bytes += fs::file_size(o);
    }
    const auto restore = [&] {
        for (size_t i = 0; i < originals.size(); ++i)
            fs::copy_file(originals[i], targets[i], fs::copy_options::overwrite_existing);
    };
    const auto note = [](int r) { return "Benchmark note " + std::to_string(r); };
    std::string list;
    for (const std::string& t : targets)
        list += " " + Quote(t);

    struct Result {
        const char* name;
        double ms;
    };
    std::vector<Result> results;
    results.push_back({ "copy (floor)",
        Time(
            runs, [] {},
            [&](int) {
                for (size_t i = 0; i < originals.size(); ++i)
                    fs::copy_file(originals[i], targets[i], fs::copy_options::overwrite_existing);
            }) });
    const auto tagAll = [&](Durability d) {
        return [&, d](int r) {
            for (const std::string& t : targets)
                if (!WriteTagBlock(note(r), "photo", "222-1-1234-5678", t, t, d))
                    std::exit(1);
        };
    };
    results.push_back({ "WriteTagBlock, no sync", Time(runs, restore, tagAll(Durability::Unsynced)) });
    results.push_back({ "WriteTagBlock, retag, no sync",
        Time(
            runs, [] {}, tagAll(Durability::Unsynced)) });
    results.push_back({ "WriteTagBlock (synced)", Time(runs, restore, tagAll(Durability::Synced)) });
    // The same bytes WriteTagBlock (synced) writes, kept in memory beforehand.
    std::vector<std::vector<uint8_t>> taggedBytes;
    for (const std::string& o : originals) {
        const auto withTag = TagJpeg(Slurp(o), note(0), "photo", "222-1-1234-5678");
        if (!withTag)
            std::exit(1);
        taggedBytes.push_back(*withTag);
    }
    results.push_back({ "plain atomic rewrite (synced)", Time(runs, restore, [&](int) {
                           for (size_t i = 0; i < targets.size(); ++i)
                               PlainRewrite(targets[i], taggedBytes[i]);
                       }) });
    const std::string block = MakeTagBlock("Benchmark note", "photo", "222-1-1234-5678");
    results.push_back({ "exiv2 program", Time(runs, restore, [&](int) {
                           Shell("exiv2 -M" + Quote("set Exif.Image.ImageDescription Ascii " + block) + list);
                       }) });
    results.push_back(
        { "exiftool program", Time(runs, restore, [&](int) {
             Shell("exiftool -q -overwrite_original " + Quote("-ImageDescription=" + block) + list);
         }) });

    std::printf("\n%s: %zu files, %.1f MB (median of %d runs, whole set)\n", label, originals.size(),
        double(bytes) / 1e6, runs);
    for (const Result& r : results)
        std::printf("  %-30s %9.1f ms  %9.1f us/file  %7.2fx copy\n", r.name, r.ms,
            r.ms * 1000 / double(originals.size()), r.ms / results[0].ms);
    std::printf(
        "  WriteTagBlock (synced) / plain atomic rewrite (synced): %.2fx\n", results[3].ms / results[4].ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--plain-rewrite") {
        PlainRewrite(argv[3], Slurp(argv[2]));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = fs::temp_directory_path() / "ormelin_exif_write_bench";
    const auto small = MakeCameraFiles((dir / "small").string(), 100, 640, 480, 85, false);
    const auto large = MakeCameraFiles((dir / "large").string(), 20, 3264, 2448, 92, false);
    if (argc < 3 || std::string(argv[2]) != "--processes") {
        RunSet("small 640x480", small, dir / "work_small", runs);
        RunSet("large 3264x2448", large, dir / "work_large", runs);
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    RunProcesses("small 640x480", small, dir / "proc_small", self, runs);
    RunProcesses("large 3264x2448", large, dir / "proc_large", self, runs);
    return 0;
}
