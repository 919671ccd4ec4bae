// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CuePlayer.h"

#include "ormelin/DynamicLibrary.h"
#include "paths/AppPaths.h"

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

// The sound libraries are loaded on the first cue, not at start-up, by their run-time names; a
// system without them beeps instead. Only the functions used here are looked up.
struct SoundApi {
    decltype(&pa_mainloop_new) mainloop_new = nullptr;
    decltype(&pa_mainloop_free) mainloop_free = nullptr;
    decltype(&pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&pa_mainloop_prepare) mainloop_prepare = nullptr;
    decltype(&pa_mainloop_poll) mainloop_poll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloop_dispatch = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_get_server) context_get_server = nullptr;
    decltype(&pa_sample_spec_valid) sample_spec_valid = nullptr;
    decltype(&pa_usec_to_bytes) usec_to_bytes = nullptr;
    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_drain) simple_drain = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
    decltype(&sf_open) file_open = nullptr;
    decltype(&sf_readf_short) file_readf_short = nullptr;
    decltype(&sf_close) file_close = nullptr;
    bool ok = false;
};

SoundApi LoadSoundApi()
{
    // Kept loaded for the rest of the process.
    ormelin::DynamicLibrary pulse("libpulse.so.0");
    ormelin::DynamicLibrary simple("libpulse-simple.so.0");
    ormelin::DynamicLibrary sndfile("libsndfile.so.1");
    SoundApi a;
    a.ok = pulse.Bind("pa_mainloop_new", a.mainloop_new) && pulse.Bind("pa_mainloop_free", a.mainloop_free)
        && pulse.Bind("pa_mainloop_get_api", a.mainloop_get_api)
        && pulse.Bind("pa_mainloop_prepare", a.mainloop_prepare)
        && pulse.Bind("pa_mainloop_poll", a.mainloop_poll)
        && pulse.Bind("pa_mainloop_dispatch", a.mainloop_dispatch)
        && pulse.Bind("pa_context_new", a.context_new) && pulse.Bind("pa_context_connect", a.context_connect)
        && pulse.Bind("pa_context_disconnect", a.context_disconnect)
        && pulse.Bind("pa_context_unref", a.context_unref)
        && pulse.Bind("pa_context_get_state", a.context_get_state)
        && pulse.Bind("pa_context_get_server", a.context_get_server)
        && pulse.Bind("pa_sample_spec_valid", a.sample_spec_valid)
        && pulse.Bind("pa_usec_to_bytes", a.usec_to_bytes) && simple.Bind("pa_simple_new", a.simple_new)
        && simple.Bind("pa_simple_write", a.simple_write) && simple.Bind("pa_simple_drain", a.simple_drain)
        && simple.Bind("pa_simple_free", a.simple_free) && sndfile.Bind("sf_open", a.file_open)
        && sndfile.Bind("sf_readf_short", a.file_readf_short) && sndfile.Bind("sf_close", a.file_close);
    if (a.ok) {
        pulse.Keep();
        simple.Keep();
        sndfile.Keep();
    }
    return a;
}

const SoundApi& Sound()
{
    static const SoundApi api = LoadSoundApi();
    return api;
}

void DefaultSound()
{
    if (g_defaultSound)
        g_defaultSound();
    else if (QGuiApplication::instance())
        QApplication::beep();
}

struct MainloopDeleter {
    void operator()(pa_mainloop* m) const { Sound().mainloop_free(m); }
};
struct ContextDeleter {
    void operator()(pa_context* c) const
    {
        Sound().context_disconnect(c);
        Sound().context_unref(c);
    }
};
struct SimpleDeleter {
    void operator()(pa_simple* s) const { Sound().simple_free(s); }
};
struct SndfileDeleter {
    void operator()(SNDFILE* f) const { Sound().file_close(f); }
};

// The address of the sound server that answers within kConnectTimeout, without starting one.
// (The simple API would wait without a limit and might start a server of its own.)
std::optional<std::string> FindServer()
{
    const SoundApi& pa = Sound();
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa.mainloop_new());
    if (!loop)
        return std::nullopt;
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa.context_new(pa.mainloop_get_api(loop.get()), "Ormelin"));
    if (!context || pa.context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    for (;;) {
        const pa_context_state_t state = pa.context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            const char* server = pa.context_get_server(context.get());
            return server ? std::optional<std::string>(server) : std::nullopt;
        }
        if (!PA_CONTEXT_IS_GOOD(state))
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (pa.mainloop_prepare(loop.get(), int(left.count())) < 0 || pa.mainloop_poll(loop.get()) < 0
            || pa.mainloop_dispatch(loop.get()) < 0)
            return std::nullopt;
    }
}

// Streams the whole file to the server and waits until it has been heard.
bool Play(const std::string& path)
{
    const SoundApi& pa = Sound();
    if (!pa.ok)
        return false;
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndfileDeleter> file(pa.file_open(path.c_str(), SFM_READ, &info));
    if (!file)
        return false;
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = info.samplerate > 0 ? uint32_t(info.samplerate) : 0;
    spec.channels = info.channels > 0 && info.channels <= int(PA_CHANNELS_MAX) ? uint8_t(info.channels) : 0;
    if (!pa.sample_spec_valid(&spec) || info.frames <= 0)
        return false;

    // Decode the first piece before touching the server: a file that does not decode beeps.
    std::vector<short> buffer(size_t(kChunkFrames) * spec.channels);
    sf_count_t got = pa.file_readf_short(file.get(), buffer.data(), kChunkFrames);
    if (got <= 0)
        return false;

    const std::optional<std::string> server = FindServer();
    if (!server)
        return false;
    // A short buffer: the cue starts at once and the drain ends soon after the last sample.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa.usec_to_bytes(kLatency.count(), &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    std::unique_ptr<pa_simple, SimpleDeleter> stream(pa.simple_new(
        server->c_str(), "Ormelin", PA_STREAM_PLAYBACK, nullptr, "cue", &spec, nullptr, &attr, &error));
    if (!stream)
        return false;
    while (got > 0) {
        if (pa.simple_write(stream.get(), buffer.data(), size_t(got) * spec.channels * sizeof(short), &error)
            < 0)
            return false;
        got = pa.file_readf_short(file.get(), buffer.data(), kChunkFrames);
    }
    return pa.simple_drain(stream.get(), &error) >= 0;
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
