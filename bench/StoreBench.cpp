// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the settings store, side by side with inih and with the floor of reading the
// file and splitting it into lines. Run: build/default/bin/store_bench
//
// The heavy store: 2,000 cells, each with a cell note and 10 photo entries with a photo
// note (about 44,000 lines, 3.6 MB). Extra cells: one with 3,999 photo entries (a full cell)
// and one with 100 photos whose files exist.
#include "bench/HeavyStore.h"
#include "files/AtomicFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

struct Fixture {
    std::string dir;
    std::string heavy; // the heavy store
    std::string withFull; // heavy store + a cell of 3,999 entries
    std::string withLive; // heavy store + a cell of 100 live photos
    std::string fullCell = "222-88-9999-1";
    std::string liveCell = "222-88-9999-2";
    std::string photoDir;
};
Fixture g;

std::string CellName(int i)
{
    return bench::HeavyCellName(i);
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void Setup()
{
    std::string templ = (std::filesystem::temp_directory_path() / "ormelin-bench-XXXXXX").string();
    g.dir = mkdtemp(templ.data());
    g.photoDir = g.dir + "/shoots/";
    std::filesystem::create_directory(g.photoDir);
    const std::string heavy = bench::HeavyStoreText(g.photoDir);
    g.heavy = g.dir + "/heavy.ini";
    Write(g.heavy, heavy);

    std::string full = heavy + "\r\n[" + g.fullCell + "]\r\n";
    for (int n = 1; n <= 3999; ++n)
        full += g.fullCell + "_" + std::to_string(n) + "=" + g.photoDir + g.fullCell + "_" + std::to_string(n)
            + ".jpg\r\n";
    g.withFull = g.dir + "/full.ini";
    Write(g.withFull, full);

    std::string live = heavy + "\r\n[" + g.liveCell + "]\r\nmemo=live\r\n";
    for (int n = 1; n <= 100; ++n) {
        const std::string key = g.liveCell + "_" + std::to_string(n);
        live += key + "=" + g.photoDir + key + ".jpg\r\nt_" + key + "=note " + std::to_string(n) + "\r\n";
        Write(g.photoDir + key + ".jpg", "jpeg");
    }
    g.withLive = g.dir + "/live.ini";
    Write(g.withLive, live);
}

using Triple = std::tuple<std::string, std::string, std::string>;

int CollectTriple(void* user, const char* section, const char* name, const char* value)
{
    static_cast<std::vector<Triple>*>(user)->emplace_back(section, name, value);
    return 1;
}

void BM_Load_TIniFile(benchmark::State& state)
{
    for (auto _ : state) {
        TIniFile ini(g.heavy);
        benchmark::DoNotOptimize(&ini);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(g.heavy)));
}
BENCHMARK(BM_Load_TIniFile)->Unit(benchmark::kMillisecond);

void BM_Load_inih(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Triple> list;
        list.reserve(50000); // spares inih the growth of the list
        if (ini_parse(g.heavy.c_str(), CollectTriple, &list) != 0)
            state.SkipWithError("inih failed");
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(g.heavy)));
}
BENCHMARK(BM_Load_inih)->Unit(benchmark::kMillisecond);

// The floor: read the whole file and split it into lines (CR LF, CR or LF).
void BM_Load_Floor(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        FILE* f = std::fopen(g.heavy.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        text.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        size_t got = std::fread(text.data(), 1, text.size(), f);
        std::fclose(f);
        text.resize(got);
        std::vector<std::string_view> lines;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = lf ? lf : end;
            auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
            const char* q = cr ? cr : stop;
            lines.emplace_back(p, size_t(q - p));
            q += (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : (q < end ? 1 : 0);
            p = q;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(g.heavy)));
}
BENCHMARK(BM_Load_Floor)->Unit(benchmark::kMillisecond);

// One WriteText on the loaded heavy store: the whole file rewritten, with and without fsync.
void BM_WriteText(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const std::string path = g.dir + "/write.ini";
    std::filesystem::copy_file(g.heavy, path, std::filesystem::copy_options::overwrite_existing);
    TIniFile ini(path);
    ini.SetDurability(sync ? Durability::Synced : Durability::Unsynced);
    const std::string cell = CellName(1000);
    int i = 0;
    for (auto _ : state)
        ini.WriteText(cell, "memo", (i++ & 1) ? "first text" : "second text");
    state.SetLabel(sync ? "synced" : "no sync");
}
BENCHMARK(BM_WriteText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The reference for BM_WriteText: a plain atomic rewrite of the same bytes (temporary file,
// write, fsync, rename, fsync of the folder; no syncs with 0), without the writer's checks and
// without the model's work.
void BM_PlainRewrite(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const std::string path = g.dir + "/plain.ini";
    const std::string temp = path + ".tmp";
    const std::string text = TIniFile(g.heavy, Slurp(g.heavy)).SavedText();
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())
            || (sync && ::fsync(fd) != 0) || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("plain rewrite failed");
            break;
        }
        if (sync) {
            const int dir = ::open(g.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dir);
            ::close(dir);
        }
    }
    state.SetLabel(sync ? "synced" : "no sync");
}
BENCHMARK(BM_PlainRewrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The program's writer alone on the same bytes (what a save costs beyond building the text).
void BM_AtomicFile(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const std::string path = g.dir + "/atomic.ini";
    const std::string text = TIniFile(g.heavy, Slurp(g.heavy)).SavedText();
    for (auto _ : state) {
        if (!ReplaceFileWith(
                path, text, { LinkRule::Follow, 0600, sync ? Durability::Synced : Durability::Unsynced })) {
            state.SkipWithError("atomic rewrite failed");
            break;
        }
    }
    state.SetLabel(sync ? "synced" : "no sync");
}
BENCHMARK(BM_AtomicFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ClaimPhotoKey in a full cell: 3,999 lookups and no free slot. `cold` includes the load of
// the store and the first lookups that build the indexes, as a handler does it.
void BM_ClaimPhotoKey_FullCell(benchmark::State& state)
{
    const std::string path = g.photoDir + "new.jpg";
    if (state.range(0) == 0) {
        TIniFile ini(g.withFull);
        for (auto _ : state)
            benchmark::DoNotOptimize(ClaimPhotoKey(ini, g.fullCell, path));
        state.SetLabel("loaded store");
    } else {
        for (auto _ : state) {
            TIniFile ini(g.withFull);
            benchmark::DoNotOptimize(ClaimPhotoKey(ini, g.fullCell, path));
        }
        state.SetLabel("load + claim");
    }
}
BENCHMARK(BM_ClaimPhotoKey_FullCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// NextPhotoKey over a cell of 100 live photos in the heavy store (it loads the store itself).
void BM_NextPhotoKey_100Live(benchmark::State& state)
{
    const std::string current = g.photoDir + g.liveCell + "_50.jpg";
    for (auto _ : state)
        benchmark::DoNotOptimize(NextPhotoKey(g.withLive, g.liveCell, current));
}
BENCHMARK(BM_NextPhotoKey_100Live)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Setup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g.dir, ec);
    return 0;
}
