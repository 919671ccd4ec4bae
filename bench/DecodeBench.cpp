// SPDX-License-Identifier: GPL-3.0-or-later
// Preview loads into the main screen's box (105 x 72) and the slide show's (229 x 152) of
// photo-like 4000 x 3000 and 12000 x 9000 JPEGs, baseline and progressive, side by side with
// `djpeg -scale 1/8` of the same files, with the memory of those loads; full-size decoding of the
// 4000 x 3000 baseline JPEG against `djpeg -rgb565 -bmp`; the stored hostile file of many scans
// over a large frame, and a made-up one of many scans just within the scan budget.
//
//   build/default/bin/media_decode_bench [rounds]
//
// Timing: rounds alternate between our LoadFile (one decoder reused, as a screen does) and a
// djpeg process writing to /dev/null; each round gives a ratio, and the median, least and
// largest ratios are printed. Memory: a new process of this program resets its peak-RSS mark
// after start-up and a warm-up load of two small JPEGs (code pages, libraries' first use), runs
// the load, and reports the peak growth and the resident growth (private memory) it leaves.
// djpeg's peak is its own: a separate run under peak_rss (built beside this program), whose
// child inherits that small helper's peak mark rather than this program's; `peak_rss true` is
// printed beside it as the floor.
#include "media/PreviewDecoder.h"

#include "tests/fixtures/JpegImageFixture.h"

#include <QBuffer>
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

// Median, least and largest of the per-round ratios ours[i] / theirs[i].
struct Ratios {
    double median, least, largest;
};
Ratios RoundRatios(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i)
        r.push_back(ours[i] / theirs[i]);
    return { Median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()) };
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

// Runs `argv` as a child and waits for it: wall time in ms.
bool Run(const std::vector<const char*>& args, double& ms)
{
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

// The child's output on standard output (up to 95 bytes), or empty when it failed.
std::string Output(const std::vector<const char*>& args)
{
    std::vector<const char*> argv = args;
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const bool started
        = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char text[96] = {};
    const ssize_t n = started ? read(fds[0], text, sizeof text - 1) : -1;
    close(fds[0]);
    int status = 0;
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || n <= 0)
        return {};
    return text;
}

// The peak RSS in KiB of `argv` run alone (under peak_rss); -1 on failure.
long PeakRssKiB(std::vector<const char*> argv)
{
    static const std::string helper = QFileInfo(QStringLiteral("/proc/self/exe"))
                                          .symLinkTarget()
                                          .section(QLatin1Char('/'), 0, -2)
                                          .append(QStringLiteral("/peak_rss"))
                                          .toStdString();
    argv.insert(argv.begin(), helper.c_str());
    const std::string text = Output(argv);
    return text.empty() ? -1 : std::atol(text.c_str());
}

enum class Djpeg { Bmp565, Ppm, EighthPpm };

std::vector<const char*> DjpegArguments(const std::string& file, Djpeg kind)
{
    if (kind == Djpeg::Bmp565)
        return { "djpeg", "-rgb565", "-bmp", "-outfile", "/dev/null", file.c_str() };
    if (kind == Djpeg::Ppm)
        return { "djpeg", "-ppm", "-outfile", "/dev/null", file.c_str() };
    return { "djpeg", "-scale", "1/8", "-ppm", "-outfile", "/dev/null", file.c_str() };
}

bool RunDjpeg(const std::string& file, double& ms, Djpeg kind)
{
    return Run(DjpegArguments(file, kind), ms);
}
long DjpegPeakKiB(const std::string& file, Djpeg kind)
{
    return PeakRssKiB(DjpegArguments(file, kind));
}

// In this fresh process: the peak-RSS growth of a first load and of a second load of the same
// file that replaces the first picture, and the growth of private resident memory from before
// the first to after the second, in KiB, printed as three numbers. `box`: "main", "slide" or
// "none".
int MeasureOneLoad(const char* box, const char* file)
{
    PreviewDecoder decoder;
    if (std::string(box) == "main")
        decoder.SetBox(QSize(105, 72), 1);
    else if (std::string(box) == "slide")
        decoder.SetBox(QSize(229, 152), 1);
    for (const JpegKind kind : { JpegKind::Baseline, JpegKind::Progressive }) { // the warm-up
        QByteArray small = EncodeJpeg(PhotoLikeImage(64, 48), kind);
        QBuffer stream(&small);
        stream.open(QIODevice::ReadOnly);
        decoder.LoadStream(stream, -1);
    }
    decoder.Clear();
    const long start = StatusKiB("RssAnon:");
    long growth[2] = {};
    for (long& g : growth) {
        const long before = StatusKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak-RSS mark
        decoder.LoadFile(QString::fromLocal8Bit(file));
        g = StatusKiB("VmHWM:") - before;
    }
    std::printf("%ld %ld %ld\n", growth[0], growth[1], StatusKiB("RssAnon:") - start);
    return 0;
}

struct LoadMemory {
    long first = -1, replacing = -1, kept = -1;
};

// The memory of loads in a new process of this program, so that no memory freed by earlier
// loads is reused.
bool MeasureLoadMemory(const char* box, const std::string& file, LoadMemory& memory)
{
    const std::string text = Output({ "/proc/self/exe", "--measure-load", box, file.c_str() });
    return std::sscanf(text.c_str(), "%ld %ld %ld", &memory.first, &memory.replacing, &memory.kept) == 3;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The photo-like picture as a progressive JPEG (libjpeg's standard script), row by row.
QByteArray EncodeProgressivePhoto(int width, int height, int quality)
{
    unsigned seed = 1;
    const std::vector<unsigned char> bytes = fixture::CompressJpeg(
        width, height, 3, JCS_RGB, quality, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); },
        [&](int y, JSAMPLE* line) { PhotoLikeRow(width, height, y, seed, line); });
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The preview loads, against `djpeg -scale 1/8 -ppm`.
bool PreviewLoads(const QTemporaryDir& dir, int rounds)
{
    const long floorRss = PeakRssKiB({ "true" });
    if (floorRss < 0) {
        std::fprintf(stderr, "peak_rss is missing beside this program\n");
        return false;
    }
    double ms = 0;
    std::printf("preview loads, %d rounds each; ratio = LoadFile / djpeg -scale 1/8 -ppm of the same file, "
                "per round: median (least-largest)\n",
        rounds);
    struct Box {
        const char* name;
        QSize size;
    };
    for (const QSize size : { QSize(4000, 3000), QSize(12000, 9000) })
        for (const bool progressive : { false, true }) {
            const QString path = dir.filePath(QStringLiteral("preview-%1x%2-%3.jpg")
                                                  .arg(size.width())
                                                  .arg(size.height())
                                                  .arg(progressive ? "progressive" : "baseline"));
            if (!WriteFile(path,
                    progressive ? EncodeProgressivePhoto(size.width(), size.height(), 90)
                                : EncodePhotoLikeJpeg(size.width(), size.height(), 90)))
                return false;
            const std::string file = QFile::encodeName(path).toStdString();
            std::printf("%d x %d %s, %lld bytes:\n", size.width(), size.height(),
                progressive ? "progressive" : "baseline", static_cast<long long>(QFileInfo(path).size()));
            for (const Box box : { Box { "main", QSize(105, 72) }, Box { "slide", QSize(229, 152) } }) {
                PreviewDecoder decoder;
                decoder.SetBox(box.size, 1);
                const long djpegRss = DjpegPeakKiB(file, Djpeg::EighthPpm);
                if (!decoder.LoadFile(path) || djpegRss < 0) {
                    std::fprintf(stderr, "preview warm-up failed (is djpeg installed?)\n");
                    return false;
                }
                std::vector<double> ours, theirs;
                for (int i = 0; i < rounds; ++i) {
                    const auto start = Clock::now();
                    if (!decoder.LoadFile(path))
                        return false;
                    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (!RunDjpeg(file, ms, Djpeg::EighthPpm))
                        return false;
                    theirs.push_back(ms);
                }
                const Ratios r = RoundRatios(ours, theirs);
                const QImage& picture = decoder.Picture();
                LoadMemory memory;
                if (!MeasureLoadMemory(box.name, file, memory))
                    return false;
                const long pictureKiB = long(picture.sizeInBytes() / 1024);
                std::printf(
                    "  %s box %d x %d: LoadFile %.2f ms, djpeg %.2f ms, ratio %.3f (%.3f-%.3f) (target %s)\n"
                    "    picture %d x %d (%ld KiB); peak +%ld KiB first load, +%ld KiB replacing; "
                    "kept +%ld KiB (target <= %ld); djpeg peak RSS %ld KiB (peak_rss true %ld)\n",
                    box.name, box.size.width(), box.size.height(), Median(ours), Median(theirs), r.median,
                    r.least, r.largest, progressive ? "<= 0.2" : "as before", picture.width(),
                    picture.height(), pictureKiB, memory.first, memory.replacing, memory.kept,
                    pictureKiB + 1024, djpegRss, floorRss);
            }
        }
    return true;
}

// Full-size decoding against djpeg, and its memory.
bool FullSize(const QTemporaryDir& dir, int rounds)
{
    const QString path = dir.filePath("photo-4000x3000.jpg");
    if (!WriteFile(path, EncodeJpeg(PhotoLikeImage(4000, 3000), JpegKind::Baseline, 90)))
        return false;
    const std::string file = QFile::encodeName(path).toStdString();
    std::printf(
        "full size: 4000 x 3000 baseline JPEG, %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));
    PreviewDecoder decoder;
    double ms = 0;
    const long djpegRss = DjpegPeakKiB(file, Djpeg::Bmp565), ppmRss = DjpegPeakKiB(file, Djpeg::Ppm);
    if (!decoder.LoadFile(path) || djpegRss < 0 || ppmRss < 0)
        return false;
    std::vector<double> ours, theirs, ppm;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!decoder.LoadFile(path))
            return false;
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!RunDjpeg(file, ms, Djpeg::Bmp565))
            return false;
        theirs.push_back(ms);
        if (!RunDjpeg(file, ms, Djpeg::Ppm))
            return false;
        ppm.push_back(ms);
    }
    const Ratios r = RoundRatios(ours, theirs);
    std::printf("  LoadFile %.1f ms, djpeg -rgb565 -bmp %.1f ms, ratio %.3f (%.3f-%.3f) (target <= 1.15)\n",
        Median(ours), Median(theirs), r.median, r.least, r.largest);
    // djpeg's BMP writer buffers the whole picture to write it bottom-up; -ppm streams 24-bit rows.
    std::printf("  for scale: djpeg -ppm %.1f ms, ratio %.3f\n", Median(ppm), Median(ours) / Median(ppm));
    LoadMemory memory;
    if (!MeasureLoadMemory("none", file, memory))
        return false;
    std::printf(
        "  peak memory of a first load +%ld KiB (16-bit picture %ld KiB), of a replacing load +%ld KiB "
        "over the held picture; djpeg peak RSS: -rgb565 -bmp %ld KiB, -ppm %ld KiB\n",
        memory.first, 4000L * 3000 * 2 / 1024, memory.replacing, djpegRss, ppmRss);
    return true;
}

// 45 scans of 64 x 64 colour pixels in a `side` x `side` frame, each AC scan a full band
// refined bit by bit (the stored hostile file at 8192 x 8192).
QByteArray ManyColourScans(int side)
{
    std::vector<jpeg_scan_info> scans;
    const auto add = [&](int first, int count, int ss, int se, int ah, int al) {
        jpeg_scan_info scan {};
        scan.comps_in_scan = count;
        for (int i = 0; i < count; ++i)
            scan.component_index[i] = first + i;
        scan.Ss = ss, scan.Se = se, scan.Ah = ah, scan.Al = al;
        scans.push_back(scan);
    };
    const auto band = [&](int component, int ss, int se) {
        add(component, 1, ss, se, 0, 10);
        for (int bit = 10; bit > 0; --bit)
            add(component, 1, ss, se, bit, bit - 1);
    };
    add(0, 3, 0, 0, 0, 0);
    band(0, 1, 5), band(0, 6, 63), band(1, 1, 63), band(2, 1, 63);
    const std::vector<unsigned char> bytes = fixture::CompressJpeg(
        64, 64, 3, JCS_RGB, 90,
        [&](jpeg_compress_struct& c) {
            for (int i = 0; i < 3; ++i)
                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
            c.scan_info = scans.data();
            c.num_scans = int(scans.size());
            c.optimize_coding = TRUE;
        },
        [](int y, JSAMPLE* row) {
            for (int x = 0; x < 64; ++x)
                row[3 * x] = JSAMPLE(x * 4), row[3 * x + 1] = JSAMPLE(y * 4),
                        row[3 * x + 2] = JSAMPLE((x ^ y) * 4);
        });
    return WithFrameSize(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), side, side);
}

// Hostile files: how long a load takes and how much memory it needs, with its outcome.
bool Hostile(const QTemporaryDir& dir, int rounds)
{
    // 47 million blocks of scan work (just under the earlier budget): the stored file; 2.9
    // million, just within today's, which libjpeg decodes whole when no box asks for less.
    const QString made = dir.filePath("45-scans-2000x2000.jpg");
    if (!WriteFile(made, ManyColourScans(2000)))
        return false;
    struct File {
        QString path;
        const char* what;
    };
    for (const File& f :
        { File { QStringLiteral(ORMELIN_HOSTILE_JPEG), "stored: 45 scans, 8192 x 8192 colour" },
            File { made, "45 scans, 2000 x 2000 colour" } })
        for (const char* box : { "main", "none" }) {
            PreviewDecoder decoder;
            if (std::string(box) == "main")
                decoder.SetBox(QSize(105, 72), 1);
            std::vector<double> times;
            bool ok = false;
            for (int i = 0; i < rounds; ++i) {
                const auto start = Clock::now();
                ok = decoder.LoadFile(f.path);
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            LoadMemory memory;
            if (!MeasureLoadMemory(box, QFile::encodeName(f.path).toStdString(), memory))
                return false;
            std::printf(
                "hostile, %s (%lld bytes), %s box: %s in %.2f ms (median), peak +%ld KiB (target: well "
                "under 1 s, 64 MiB)\n",
                f.what, static_cast<long long>(QFileInfo(f.path).size()), box, ok ? "shown" : "refused",
                Median(times), memory.first);
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--measure-load")
        return MeasureOneLoad(argv[2], argv[3]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir dir;
    return PreviewLoads(dir, rounds) && FullSize(dir, rounds) && Hostile(dir, rounds) ? 0 : 1;
}
