// SPDX-License-Identifier: GPL-3.0-or-later
// The Picture action's store work on a chosen 12000 x 9000 camera JPEG: reserving the photo's
// name in the store folder, writing the tagged copy, flushing it and recording it in a small
// store (load, note read, synced save), as the main screen does after the file chooser. Side by
// side with `djpeg -scale 1/8` of the same file (what a viewer does to show it) followed by `cp`
// of it into the same folder, each as its own process; alternating rounds, medians and the
// median of the per-round ratios.
//   picture_store_bench [rounds]          files go to $TMPDIR/ormelin_picture_store_bench
#include "exif/PhotoTag.h"
#include "files/NewFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"
#include "tests/fixtures/JpegFixture.h"
#include "tests/fixtures/JpegImageFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kCell = "222-1-1234-5678";

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `args` as a child and waits for it; false when it cannot start or fails.
bool Run(std::vector<const char*> args)
{
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The action's store work, from the chosen file to its recorded entry; the stored photo's path.
std::string PictureStoreWork(const std::string& source, const std::string& folder, const std::string& store)
{
    PhotoReservation reserved = ReservePhotoPath(folder, kCell, ".jpg");
    if (!reserved)
        return {};
    const TaggedCopy copied
        = WriteTaggedCopy("a cell note", {}, kCell, source, reserved.File.get(), reserved.Path);
    if (!copied || !copied.Tag) {
        DiscardReservation(reserved);
        return {};
    }
    const std::string photo = reserved.Path;
    reserved.File.reset();
    TIniFile ini(store);
    ReadCellNote(ini, kCell);
    FlushFile(photo);
    return RecordPhotoEntry(ini, kCell, photo) ? photo : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/ormelin_picture_store_bench";
    const std::string folder = base + "/store/", store = base + "/settings.ini";
    const std::string source = base + "/chosen.jpg", copy = base + "/store/copy.jpg";
    fs::create_directories(folder);
    if (!fs::exists(source)) {
        std::printf("making a 12000 x 9000 camera JPEG...\n");
        const QByteArray picture = EncodePhotoLikeJpeg(12000, 9000, 90);
        const fixture::Bytes file
            = fixture::Assemble({ fixture::Jfif(), fixture::ExifSegment(fixture::CameraExif(false)) },
                fixture::Bytes(picture.begin(), picture.end()));
        fixture::WriteFile(source, file);
    }
    std::printf("picture store work on %s (%.1f MB), %d rounds; ratio = ours / (djpeg -scale 1/8 + cp)\n",
        source.c_str(), double(fs::file_size(source)) / 1e6, rounds);
    std::vector<double> ours, theirs, ratios;
    for (int round = -1; round < rounds; ++round) { // round -1 warms the page cache
        fs::remove(store);
        Clock::time_point start = Clock::now();
        const std::string photo = PictureStoreWork(source, folder, store);
        const double us = MsSince(start);
        if (photo.empty()) {
            std::fprintf(stderr, "the store work failed\n");
            return 1;
        }
        fs::remove(photo);
        start = Clock::now();
        if (!Run({ "djpeg", "-scale", "1/8", "-ppm", "-outfile", "/dev/null", source.c_str() })
            || !Run({ "cp", source.c_str(), copy.c_str() })) {
            std::fprintf(stderr, "djpeg or cp failed (is libjpeg-turbo-progs installed?)\n");
            return 1;
        }
        const double them = MsSince(start);
        fs::remove(copy);
        if (round < 0)
            continue;
        ours.push_back(us);
        theirs.push_back(them);
        ratios.push_back(us / them);
    }
    std::printf("  ours %.1f ms, djpeg -scale 1/8 + cp %.1f ms, ratio %.2f (%.2f-%.2f) (target <= 3)\n",
        Median(ours), Median(theirs), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
