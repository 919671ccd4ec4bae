// SPDX-License-Identifier: GPL-3.0-or-later
// `ormelin-tool show` on 1,000 camera-like JPEGs (half of them tagged, block and XMP packet) against
// `exiftool -ImageDescription` on the same files: one process each, all files on its command
// line, output to /dev/null. Prints the median of the runs and the ratio.
#include "ExifBenchFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Runs `argv` with stdout and stderr to /dev/null; the wall time in milliseconds, -1 on failure.
double TimeRun(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    const std::string tool = (self.parent_path() / "ormelin-tool").string();
    const std::string folder
        = (std::filesystem::temp_directory_path() / "ormelin_tool_show_bench_xmp").string();
    const std::vector<std::string> files = MakeCameraFiles(folder, 1000, 640, 480, 85, true);

    struct Subject {
        const char* name;
        std::vector<std::string> argv;
        std::vector<double> times;
    };
    std::vector<Subject> subjects = {
        { "ormelin-tool show", { tool, "show" }, {} },
        { "ormelin-tool show --json", { tool, "show", "--json" }, {} },
        { "exiftool -ImageDescription", { "exiftool", "-ImageDescription" }, {} },
    };
    for (Subject& s : subjects)
        s.argv.insert(s.argv.end(), files.begin(), files.end());
    // Warm the page cache once, then alternate the subjects run by run.
    for (Subject& s : subjects) {
        if (TimeRun(s.argv) < 0) {
            std::fprintf(stderr, "%s failed (is it installed?)\n", s.name);
            return 1;
        }
    }
    for (int r = 0; r < runs; ++r) {
        for (Subject& s : subjects)
            s.times.push_back(TimeRun(s.argv));
    }
    const double reference = Median(subjects.back().times);
    std::printf("%zu files, median of %d runs, one process each\n", files.size(), runs);
    for (const Subject& s : subjects)
        std::printf(
            "%-28s %9.1f ms  %6.3fx exiftool\n", s.name, Median(s.times), Median(s.times) / reference);
    return 0;
}
