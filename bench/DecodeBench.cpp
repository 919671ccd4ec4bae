// Preview loads into the main screen's box (105 x 72) of a 4000 x 3000 and a 12000 x 9000 JPEG,
// side by side with `djpeg -scale 1/8` of the same files, and the peak memory of those loads;
// full-size decoding of the 4000 x 3000 JPEG against `djpeg -rgb565 -bmp`, the peak memory of
// one full load, and the refusal of a file with hundreds of scans over a large picture.
//
//   build/default/bin/media_decode_bench [rounds]
//
// Timing: rounds alternate between our LoadFile (one decoder reused, as a screen does) and a
// djpeg process writing its BMP to /dev/null; the medians are compared. Memory: a new process of
// this program resets its peak-RSS mark after start-up, runs one load, and reports the growth.
#include "media/PreviewDecoder.h"

#include "tests/fixtures/JpegImageFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A /proc/self/status field in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::char_traits<char>::length(field));
    return -1;
}

enum class Djpeg { Bmp565, Ppm, EighthPpm };

// Runs djpeg once, as `djpeg -rgb565 -bmp`, `djpeg -ppm` or `djpeg -scale 1/8 -ppm`; returns
// wall time in ms and its peak RSS in KiB.
bool RunDjpeg(const std::string& file, double& ms, long& maxRssKiB, Djpeg kind = Djpeg::Bmp565)
{
    const char* bmp[] = { "djpeg", "-rgb565", "-bmp", "-outfile", "/dev/null", file.c_str(), nullptr };
    const char* plain[] = { "djpeg", "-ppm", "-outfile", "/dev/null", file.c_str(), nullptr };
    const char* eighth[]
        = { "djpeg", "-scale", "1/8", "-ppm", "-outfile", "/dev/null", file.c_str(), nullptr };
    const char** argv = kind == Djpeg::Bmp565 ? bmp : kind == Djpeg::Ppm ? plain : eighth;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    maxRssKiB = usage.ru_maxrss;
    return true;
}

// The main screen's preview box, outer size.
const QSize kMainBox(105, 72);

// In this fresh process: the peak-RSS growth of a first load, then of a second load of the
// same file that replaces the first picture, in KiB, printed as two numbers; `boxed`: loads
// into the main screen's box.
int MeasureOneLoad(const char* file, bool boxed)
{
    PreviewDecoder decoder;
    if (boxed)
        decoder.SetBox(kMainBox, 1);
    long growth[2] = {};
    for (long& g : growth) {
        const long before = StatusKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak-RSS mark
        if (!decoder.LoadFile(QString::fromLocal8Bit(file)))
            return 1;
        g = StatusKiB("VmHWM:") - before;
    }
    std::printf("%ld %ld\n", growth[0], growth[1]);
    return 0;
}

// Peak memory growth of a first and a replacing load, measured in a new process of this program
// so that no memory freed by earlier loads is reused (-1 on failure).
bool LoadPeakKiB(const char* self, const std::string& file, long& first, long& replacing, bool boxed = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = { self, boxed ? "--measure-boxed-load" : "--measure-load", file.c_str(), nullptr };
    pid_t pid = 0;
    const bool started
        = posix_spawn(&pid, self, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char text[64] = {};
    const ssize_t n = started ? read(fds[0], text, sizeof text - 1) : -1;
    close(fds[0]);
    if (started)
        waitpid(pid, nullptr, 0);
    return n > 0 && std::sscanf(text, "%ld %ld", &first, &replacing) == 2;
}

// The preview loads into the main screen's box, against `djpeg -scale 1/8 -ppm`.
bool PreviewLoads(const QTemporaryDir& dir, int rounds)
{
    for (const QSize size : { QSize(4000, 3000), QSize(12000, 9000) }) {
        const QString path
            = dir.filePath(QStringLiteral("preview-%1x%2.jpg").arg(size.width()).arg(size.height()));
        {
            const QByteArray jpeg = EncodePhotoLikeJpeg(size.width(), size.height(), 90);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
                return false;
        }
        const std::string file = QFile::encodeName(path).toStdString();
        PreviewDecoder decoder;
        decoder.SetBox(kMainBox, 1);
        double ms = 0;
        long rss = 0, djpegRss = 0;
        if (!decoder.LoadFile(path) || !RunDjpeg(file, ms, djpegRss, Djpeg::EighthPpm)) {
            std::fprintf(stderr, "preview warm-up failed (is djpeg installed?)\n");
            return false;
        }
        std::vector<double> ours, theirs;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            if (!decoder.LoadFile(path))
                return false;
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!RunDjpeg(file, ms, rss, Djpeg::EighthPpm))
                return false;
            theirs.push_back(ms);
        }
        const double a = Median(ours), b = Median(theirs);
        const QImage& picture = decoder.Picture();
        std::printf("preview of %d x %d (%lld bytes) into the %d x %d box, median of %d: LoadFile %.2f ms, "
                    "djpeg -scale 1/8 %.2f ms, ratio %.3f (target <= 1.3)\n",
            size.width(), size.height(), static_cast<long long>(QFileInfo(path).size()), kMainBox.width(),
            kMainBox.height(), rounds, a, b, a / b);
        long first = -1, replacing = -1;
        if (!LoadPeakKiB("/proc/self/exe", file, first, replacing, true))
            return false;
        std::printf(
            "  picture %d x %d, %lld bytes of pixels (target < 2 MB); peak memory of a first load +%ld KiB "
            "(read buffer %lld KiB), of a replacing load +%ld KiB; djpeg -scale 1/8 peak RSS %ld KiB\n",
            picture.width(), picture.height(), static_cast<long long>(picture.sizeInBytes()), first,
            static_cast<long long>(QFileInfo(path).size() / 1024), replacing, djpegRss);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--measure-load")
        return MeasureOneLoad(argv[2], false);
    if (argc == 3 && std::string(argv[1]) == "--measure-boxed-load")
        return MeasureOneLoad(argv[2], true);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir dir;
    if (!PreviewLoads(dir, rounds))
        return 1;
    const QString path = dir.filePath("photo-4000x3000.jpg");
    {
        const QByteArray jpeg = EncodeJpeg(PhotoLikeImage(4000, 3000), JpegKind::Baseline, 90);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
            return 1;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    const qint64 fileSize = QFileInfo(path).size();
    std::printf("fixture: 4000 x 3000 baseline JPEG, %lld bytes\n", static_cast<long long>(fileSize));

    PreviewDecoder decoder;
    double djpegMs = 0;
    long djpegRss = 0;
    if (!decoder.LoadFile(path) || !RunDjpeg(file, djpegMs, djpegRss)) { // warm-up, and checks both work
        std::fprintf(stderr, "warm-up failed (is djpeg installed?)\n");
        return 1;
    }
    std::vector<double> ours, theirs, ppm;
    long ppmRss = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!decoder.LoadFile(path))
            return 1;
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!RunDjpeg(file, djpegMs, djpegRss))
            return 1;
        theirs.push_back(djpegMs);
        if (!RunDjpeg(file, djpegMs, ppmRss, Djpeg::Ppm))
            return 1;
        ppm.push_back(djpegMs);
    }
    const double a = Median(ours), b = Median(theirs);
    std::printf(
        "decode, median of %d: LoadFile %.1f ms, djpeg -rgb565 -bmp %.1f ms, ratio %.3f (target <= 1.15)\n",
        rounds, a, b, a / b);
    // djpeg's BMP writer buffers the whole picture to write it bottom-up; -ppm streams 24-bit rows.
    std::printf("for scale: djpeg -ppm %.1f ms, ratio %.3f\n", Median(ppm), a / Median(ppm));

    long first = -1, replacing = -1;
    if (!LoadPeakKiB("/proc/self/exe", file, first, replacing))
        return 1;
    const long picture = 4000L * 3000 * 2 / 1024, buffer = long(fileSize / 1024);
    std::printf("peak memory of a first load: +%ld KiB (16-bit picture %ld KiB + read buffer %ld KiB; other "
                "%ld KiB)\n",
        first, picture, buffer, first - picture - buffer);
    std::printf(
        "peak memory of a load replacing a picture: +%ld KiB over the held picture and buffer\n", replacing);
    std::printf("djpeg peak RSS (whole process): %ld KiB\n", djpegRss);

    // A file of a few kilobytes whose 499 scans claim an 8192 x 8192 picture: refused before
    // its scans are decoded.
    const QString hostile = dir.filePath("499-scans-8192x8192.jpg");
    {
        const QByteArray jpeg
            = WithFrameSize(EncodeJpeg(QuadrantImage(64, 64), JpegKind::Gray, 90, ManyScans(45)), 8192, 8192);
        QFile f(hostile);
        if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
            return 1;
    }
    std::vector<double> refusals;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (decoder.LoadFile(hostile))
            return 1;
        refusals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("499 scans over 8192 x 8192 (%lld bytes): refused in %.2f ms (median of %d)\n",
        static_cast<long long>(QFileInfo(hostile).size()), Median(refusals), rounds);
    return 0;
}
