#include "media/CuePlayer.h"

#include "media/AppPaths.h"

#include <QApplication>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

// How long a sound server may take to accept us before we give up and beep. A server that is
// not there refuses at once; this only bounds one that hangs.
constexpr std::chrono::milliseconds kConnectTimeout { 1500 };
constexpr int kChunkFrames = 4096;
constexpr std::chrono::microseconds kLatency { 50000 };

std::function<void()> g_defaultSound;

void DefaultSound()
{
    if (g_defaultSound)
        g_defaultSound();
    else if (QGuiApplication::instance())
        QApplication::beep();
}

struct MainloopDeleter {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
    void operator()(pa_context* c) const
    {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct SimpleDeleter {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
struct SndfileDeleter {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The address of the sound server that answers within kConnectTimeout, without starting one.
// (The simple API would wait without a limit and might start a server of its own.)
std::optional<std::string> FindServer()
{
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return std::nullopt;
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Ormelin"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            const char* server = pa_context_get_server(context.get());
            return server ? std::optional<std::string>(server) : std::nullopt;
        }
        if (!PA_CONTEXT_IS_GOOD(state))
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (pa_mainloop_prepare(loop.get(), int(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0
            || pa_mainloop_dispatch(loop.get()) < 0)
            return std::nullopt;
    }
}

// Streams the whole file to the server and waits until it has been heard.
bool Play(const std::string& path)
{
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndfileDeleter> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return false;
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = info.samplerate > 0 ? uint32_t(info.samplerate) : 0;
    spec.channels = info.channels > 0 && info.channels <= int(PA_CHANNELS_MAX) ? uint8_t(info.channels) : 0;
    if (!pa_sample_spec_valid(&spec) || info.frames <= 0)
        return false;

    // Decode the first piece before touching the server: a file that does not decode beeps.
    std::vector<short> buffer(size_t(kChunkFrames) * spec.channels);
    sf_count_t got = sf_readf_short(file.get(), buffer.data(), kChunkFrames);
    if (got <= 0)
        return false;

    const std::optional<std::string> server = FindServer();
    if (!server)
        return false;
    // A short buffer: the cue starts at once and the drain ends soon after the last sample.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kLatency.count(), &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    std::unique_ptr<pa_simple, SimpleDeleter> stream(pa_simple_new(
        server->c_str(), "Ormelin", PA_STREAM_PLAYBACK, nullptr, "cue", &spec, nullptr, &attr, &error));
    if (!stream)
        return false;
    while (got > 0) {
        if (pa_simple_write(stream.get(), buffer.data(), size_t(got) * spec.channels * sizeof(short), &error)
            < 0)
            return false;
        got = sf_readf_short(file.get(), buffer.data(), kChunkFrames);
    }
    return pa_simple_drain(stream.get(), &error) >= 0;
}

} // namespace

bool PlayCueFile(const std::string& path)
{
    if (Play(path))
        return true;
    DefaultSound();
    return false;
}

void PlayCue(const std::string& name)
{
    PlayCueFile(SoundsDir() + name);
}

void SetDefaultSound(std::function<void()> sound)
{
    g_defaultSound = std::move(sound);
}
