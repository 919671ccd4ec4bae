// SPDX-License-Identifier: GPL-3.0-or-later
// Cues through a real sound server of the test's own (PulseAudio with a null sink), the default
// sound when a file cannot be played or no server answers, and the installed cue files.
#include "media/CuePlayer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts a helper that ends with the test, even when the test dies first.
pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// Counts the default sounds given while it lives.
struct DefaultSoundCounter {
    int count = 0;
    DefaultSoundCounter()
    {
        SetDefaultSound([this] { ++count; });
    }
    ~DefaultSoundCounter() { SetDefaultSound({}); }
};

// A sine tone written by libsndfile in the given container format.
void WriteTone(const fs::path& path, int format, int channels, int rate, double seconds)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto frames = sf_count_t(seconds * rate);
    std::vector<float> samples(size_t(frames) * channels);
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * channels + c] = 0.3f * float(std::sin(2 * M_PI * 660 * double(i) / rate));
    ASSERT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    sf_close(f);
}

fs::path BinDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A PulseAudio server with a null sink on a socket of its own, plus a silent low-latency stream
// that keeps the null sink from rendering seconds ahead (which would delay every cue).
class CueServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/ormelin-cue-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_dir = pattern;
        fs::create_directories(s_dir / "run");
        const std::string socket = (s_dir / "native").string();
        setenv("XDG_RUNTIME_DIR", (s_dir / "run").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (s_dir / "run").c_str(), 1);
        s_server = Spawn({ "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--system=no", "--log-target=stderr", "--log-level=error", "-L", "module-null-sink", "-L",
            "module-native-protocol-unix socket=" + socket + " auth-anonymous=1" });
        ASSERT_GT(s_server, 0) << "cannot start pulseaudio";
        s_address = "unix:" + socket;
        setenv("PULSE_SERVER", s_address.c_str(), 1);
        const auto start = Clock::now();
        while (std::system("pactl info >/dev/null 2>&1") != 0) {
            ASSERT_LT(SecondsSince(start), 15.0) << "the test's sound server did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        s_pacer = Spawn({ "pacat", "--playback", "--raw", "--latency-msec=20", "/dev/zero" });
        ASSERT_GT(s_pacer, 0);
        // Warm up until a short cue comes back promptly: the pacer has then taken hold.
        const fs::path warmUp = s_dir / "warm-up.wav";
        WriteTone(warmUp, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.05);
        for (int i = 0; i < 20; ++i) {
            const auto t = Clock::now();
            ASSERT_TRUE(PlayCueFile(warmUp.string()));
            if (SecondsSince(t) < 0.5)
                break;
        }
    }

    static void TearDownTestSuite()
    {
        Stop(s_pacer);
        Stop(s_server);
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }

    void SetUp() override { setenv("PULSE_SERVER", s_address.c_str(), 1); }

    static inline fs::path s_dir;
    static inline std::string s_address;
    static inline pid_t s_server = -1;
    static inline pid_t s_pacer = -1;
};

// Any PCM or ADPCM WAV plays to its end: the call returns after about the sound's length.
TEST_F(CueServer, PlaysWavFormatsToTheEnd)
{
    struct Row {
        const char* name;
        int format, channels, rate;
        double seconds;
    };
    const Row rows[] = {
        { "pcm16-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.8 },
        { "ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, 0.5 },
        { "ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 8000, 0.5 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, 0.5 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = s_dir / row.name;
        WriteTone(file, row.format, row.channels, row.rate, row.seconds);
        DefaultSoundCounter beeps;
        const auto start = Clock::now();
        EXPECT_TRUE(PlayCueFile(file.string()));
        const double took = SecondsSince(start);
        EXPECT_GE(took, row.seconds - 0.05);
        EXPECT_LT(took, row.seconds + 1.5);
        EXPECT_EQ(beeps.count, 0);
    }
}

// The eight cues are installed beside the executable under their exact names, are short, and
// PlayCue finds them in the sounds folder.
TEST_F(CueServer, InstalledCuesPlay)
{
    int argc = 1;
    char name[] = "media_cue_player_test";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    for (const char* cue : { "beep.WAV", "clack.WAV", "tastoerrato.WAV", "inserito.wav", "notainserita.WAV",
             "slideshow.WAV", "click.WAV", "cellchange.WAV" }) {
        SCOPED_TRACE(cue);
        const fs::path file = BinDir() / "sounds" / cue;
        ASSERT_TRUE(fs::exists(file));
        SF_INFO info {};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        const double seconds = double(info.frames) / info.samplerate;
        EXPECT_GT(seconds, 0.01);
        EXPECT_LT(seconds, 1.0);

        DefaultSoundCounter beeps;
        const auto start = Clock::now();
        PlayCue(cue);
        EXPECT_GE(SecondsSince(start), seconds - 0.05);
        EXPECT_EQ(beeps.count, 0);
    }
}

// A file that cannot be played gives the default sound once and returns at once.
TEST_F(CueServer, UnplayableFileGivesDefaultSound)
{
    const fs::path empty = s_dir / "empty.WAV", text = s_dir / "text.WAV", noFrames = s_dir / "noframes.WAV";
    std::ofstream(empty).close();
    std::ofstream(text) << "this is not a sound";
    WriteTone(noFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.0);
    for (const fs::path& file : { s_dir / "missing.WAV", empty, text, noFrames, s_dir }) {
        SCOPED_TRACE(file.string());
        DefaultSoundCounter beeps;
        const auto start = Clock::now();
        EXPECT_FALSE(PlayCueFile(file.string()));
        EXPECT_LT(SecondsSince(start), 0.5);
        EXPECT_EQ(beeps.count, 1);
    }
}

struct NoServerCase {
    const char* name;
    bool listening; // a socket that accepts but never answers, else nothing at the address
    double limit; // seconds
};

class CueWithoutServer : public ::testing::TestWithParam<NoServerCase> { };

// No server, or one that never answers: the default sound, and no hang.
TEST_P(CueWithoutServer, GivesDefaultSoundWithoutWaiting)
{
    char pattern[] = "/tmp/ormelin-cue-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path cue = dir / "beep.WAV";
    WriteTone(cue, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.3);
    const std::string socketPath = (dir / "socket").string();
    int listener = -1;
    if (GetParam().listening) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 4), 0);
    }
    setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);

    DefaultSoundCounter beeps;
    const auto start = Clock::now();
    EXPECT_FALSE(PlayCueFile(cue.string()));
    EXPECT_LT(SecondsSince(start), GetParam().limit);
    EXPECT_EQ(beeps.count, 1);

    if (listener >= 0)
        close(listener);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Cues, CueWithoutServer,
    ::testing::Values(
        NoServerCase { "NothingAtTheAddress", false, 0.5 }, NoServerCase { "ServerNeverAnswers", true, 3.0 }),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
