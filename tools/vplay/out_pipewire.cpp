// Our output straight to PipeWire, for a desktop whose PulseAudio server is
// PipeWire's: one hop fewer than through that server, so a short clip ends
// sooner. libpipewire is loaded only when this output is tried. Sound goes
// into a ring that the graph's cycles empty on PipeWire's own thread; the
// end is padded with silence to a whole buffer, since PipeWire drops a short
// last one, and drained, so that the last sample is heard.
#include "output.h"

#include "dynamic_library.h"
#include "owners.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// libpipewire's calls through its interfaces (pw_loop_iterate and the like)
// are macros made of GNU statement expressions.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace {

// libpipewire's functions that this output calls, through one table filled
// when the library is loaded: pw.stream_new is pw_stream_new.
#define PIPEWIRE_FUNCTIONS(F)                                                                                          \
    F(init)                                                                                                            \
    F(main_loop_new)                                                                                                   \
    F(main_loop_destroy)                                                                                               \
    F(main_loop_get_loop)                                                                                              \
    F(context_new)                                                                                                     \
    F(context_destroy)                                                                                                 \
    F(context_connect)                                                                                                 \
    F(core_disconnect)                                                                                                 \
    F(properties_new)                                                                                                  \
    F(properties_set)                                                                                                  \
    F(stream_new)                                                                                                      \
    F(stream_destroy)                                                                                                  \
    F(stream_add_listener)                                                                                             \
    F(stream_connect)                                                                                                  \
    F(stream_update_properties)                                                                                        \
    F(stream_dequeue_buffer)                                                                                           \
    F(stream_queue_buffer)                                                                                             \
    F(stream_flush)                                                                                                    \
    F(stream_get_time_n)

struct {
// A member's name cannot stand in parentheses.
#define DECLARE(name) decltype(&::pw_##name) name; // NOLINT(bugprone-macro-parentheses)
    PIPEWIRE_FUNCTIONS(DECLARE)
#undef DECLARE
} pw;

dynamic_library libpipewire;

// Loads libpipewire once, for every output made after. (A flag, not a
// static made by a call, whose guard would bring in the C++ runtime.)
bool libpipewire_loaded()
{
    static int loaded = -1;
#define FIND(name) &&libpipewire.find("pw_" #name, pw.name)
    if (loaded < 0) {
        loaded = libpipewire.load("libpipewire-0.3.so.0") PIPEWIRE_FUNCTIONS(FIND) ? 1 : 0;
        if (loaded == 1)
            pw.init(nullptr, nullptr);
    }
#undef FIND
    return loaded == 1;
}

// Whether a PipeWire server's socket is where libpipewire looks for it: a
// look at the file system, so that where there is none, as on most PulseAudio
// desktops, nothing more is asked.
bool pipewire_socket_exists()
{
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0')
        dir = std::getenv("XDG_RUNTIME_DIR");
    const char* name = std::getenv("PIPEWIRE_REMOTE");
    if (name == nullptr || *name == '\0')
        name = "pipewire-0";
    char path[sizeof(sockaddr_un::sun_path)];
    const int n = name[0] == '/'   ? std::snprintf(path, sizeof path, "%s", name)
                  : dir != nullptr ? std::snprintf(path, sizeof path, "%s/%s", dir, name)
                                   : -1;
    struct stat st {};
    return n > 0 && static_cast<size_t>(n) < sizeof path && stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether the PulseAudio server that libpulse would reach is PipeWire's:
// only then is PipeWire the desktop's sound server (it also runs beside
// PulseAudio, for screens and cameras). The process on the socket's other
// end tells.
bool pulse_server_is_pipewire()
{
    char path[sizeof(sockaddr_un::sun_path)];
    const char* server = std::getenv("PULSE_SERVER");
    const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    int n = -1;
    if (server != nullptr && *server != '\0') {
        if (std::strncmp(server, "unix:", 5) == 0)
            server += 5;
        if (*server == '/' && std::strchr(server, ' ') == nullptr)
            n = std::snprintf(path, sizeof path, "%s", server);
    } else if (runtime != nullptr && *runtime != '\0')
        n = std::snprintf(path, sizeof path, "%s/native", runtime);
    else if (xdg != nullptr && *xdg != '\0')
        n = std::snprintf(path, sizeof path, "%s/pulse/native", xdg);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, static_cast<size_t>(n) + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool answered = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(s);
    if (!answered)
        return false;
    char comm_path[32], comm[32] = "";
    std::snprintf(comm_path, sizeof comm_path, "/proc/%d/comm", static_cast<int>(peer.pid));
    FILE* f = std::fopen(comm_path, "re");
    if (f == nullptr)
        return false;
    const bool read = std::fgets(comm, sizeof comm, f) != nullptr;
    std::fclose(f);
    return read && std::strncmp(comm, "pipewire", 8) == 0;
}

void end_loop(pw_main_loop* m)
{
    pw_loop_leave(pw.main_loop_get_loop(m));
    pw.main_loop_destroy(m);
}

void end_context(pw_context* c)
{
    pw.context_destroy(c);
}

void end_core(pw_core* c)
{
    pw.core_disconnect(c);
}

void end_stream(pw_stream* s)
{
    pw.stream_destroy(s);
}

using loop_ptr = std::unique_ptr<pw_main_loop, released_by<end_loop>>;
using context_ptr = std::unique_ptr<pw_context, released_by<end_context>>;
using core_ptr = std::unique_ptr<pw_core, released_by<end_core>>;
using stream_ptr = std::unique_ptr<pw_stream, released_by<end_stream>>;

// Sound on its way to the graph: written here by vplay's thread, read by
// PipeWire's. A power of two, as the ring wants.
constexpr uint32_t RING_BYTES = 1u << 20;
// PipeWire 0.3.65 drops a short last buffer, so the last one is padded with
// silence to its whole length, after what its resampler holds back
// (pipewire_held_frames); more would cost a whole cycle more as often as it
// spills into another buffer.
// How long the session manager may take to link a new stream to a sink.
constexpr double LINK_TIMEOUT_S = 10;
// How often a wait wakes to report its progress.
constexpr int TICK_MS = 100;

double now_s()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The connection to the server and what the graph's thread shares with
// vplay's: the stream, its ring and what each side has reached. It is its
// own piece so that a drained stream can be left to the end of the process
// with everything its thread may still look at.
struct connection {
    connection() = default;

    ~connection()
    {
        end_stream();
        core.reset();
        context.reset();
        loop.reset();
    }

    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // A stream closed by us is no failure: it hears no more of its own state.
    void end_stream()
    {
        if (stream != nullptr)
            spa_hook_remove(&stream_listener);
        stream.reset();
    }

    void fail(const char* why)
    {
        if (failure == nullptr)
            failure = copy_of(why);
        failed = true;
    }

    // Destroyed last to first: the stream before the connection, all before the loop.
    loop_ptr loop;
    context_ptr context;
    core_ptr core;
    stream_ptr stream;
    spa_hook core_listener{};
    spa_hook stream_listener{};
    spa_source* wake = nullptr; // signalled by the graph's thread when it has taken sound
    spa_audio_info_raw format{};
    uint32_t frame_bytes = 0;
    double opened_at = 0; // when the stream was asked for
    text failure;         // what the server said went wrong
    spa_ringbuffer ring{};
    std::atomic<bool> ending{false};  // all of the sound is in the ring
    std::atomic<bool> flushed{false}; // and all of it handed to the graph
    std::atomic<bool> drained{false}; // and played
    std::atomic<bool> linked{false};  // the stream runs in the graph
    std::atomic<bool> failed{false};
    // Not cleared: only what is written is read.
    std::unique_ptr<unsigned char[]> ring_data = std::make_unique_for_overwrite<unsigned char[]>(RING_BYTES);
};

void core_error(void* data, uint32_t id, int, int, const char* message)
{
    if (id == PW_ID_CORE)
        static_cast<connection*>(data)->fail(message);
}

const pw_core_events CORE_EVENTS = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = core_error;
    return e;
}();

void state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    connection& c = *static_cast<connection*>(data);
    if (state == PW_STREAM_STATE_STREAMING)
        c.linked = true;
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        c.fail(error != nullptr ? error : "the stream was disconnected");
}

// On the graph's thread, once a cycle: the next buffer from the ring, whole.
void process(void* data)
{
    connection& c = *static_cast<connection*>(data);
    // The end is known before the ring is looked at: all the sound came first.
    const bool ending = c.ending;
    uint32_t index = 0;
    const int32_t filled = spa_ringbuffer_get_read_index(&c.ring, &index);
    if ((filled <= 0 && !ending) || c.flushed)
        return;
    pw_buffer* b = pw.stream_dequeue_buffer(c.stream.get());
    if (b == nullptr)
        return;
    spa_data& d = b->buffer->datas[0];
    if (d.data == nullptr) {
        pw.stream_queue_buffer(c.stream.get(), b);
        return;
    }
    const uint32_t frame = c.frame_bytes;
    uint32_t frames = d.maxsize / frame;
    if (b->requested > 0 && b->requested < frames)
        frames = static_cast<uint32_t>(b->requested);
    const uint32_t available = filled > 0 ? static_cast<uint32_t>(filled) / frame : 0;
    const uint32_t taken = available < frames ? available : frames;
    spa_ringbuffer_read_data(&c.ring, c.ring_data.get(), RING_BYTES, index & (RING_BYTES - 1), d.data, taken * frame);
    spa_ringbuffer_read_update(&c.ring, static_cast<int32_t>(index + taken * frame));
    // What the ring lacks is silence: at the end, and should vplay fall behind.
    std::memset(static_cast<unsigned char*>(d.data) + size_t{taken} * frame, 0, size_t{frames - taken} * frame);
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<int32_t>(frame);
    d.chunk->size = frames * frame;
    pw.stream_queue_buffer(c.stream.get(), b);
    if (ending && taken == available) {
        c.flushed = true;
        pw.stream_flush(c.stream.get(), true);
    }
    pw_loop_signal_event(pw.main_loop_get_loop(c.loop.get()), c.wake);
}

void drained(void* data)
{
    static_cast<connection*>(data)->drained = true;
}

const pw_stream_events STREAM_EVENTS = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = state_changed;
    e.process = process;
    e.drained = drained;
    return e;
}();

void woken(void*, uint64_t) {}

// The channels in the order WAV files keep them.
constexpr uint32_t POSITIONS[] = {
    SPA_AUDIO_CHANNEL_FL,  SPA_AUDIO_CHANNEL_FR,  SPA_AUDIO_CHANNEL_FC,  SPA_AUDIO_CHANNEL_LFE, SPA_AUDIO_CHANNEL_RL,
    SPA_AUDIO_CHANNEL_RR,  SPA_AUDIO_CHANNEL_FLC, SPA_AUDIO_CHANNEL_FRC, SPA_AUDIO_CHANNEL_RC,  SPA_AUDIO_CHANNEL_SL,
    SPA_AUDIO_CHANNEL_SR,  SPA_AUDIO_CHANNEL_TC,  SPA_AUDIO_CHANNEL_TFL, SPA_AUDIO_CHANNEL_TFC, SPA_AUDIO_CHANNEL_TFR,
    SPA_AUDIO_CHANNEL_TRL, SPA_AUDIO_CHANNEL_TRC, SPA_AUDIO_CHANNEL_TRR};

// PipeWire's format for sound in `format`: 16-bit where that loses nothing;
// the rate 0 when there is none it plays.
spa_audio_info_raw format_for(const sox_signalinfo_t& format)
{
    spa_audio_info_raw info{};
    info.format = format.precision <= 16 ? SPA_AUDIO_FORMAT_S16 : SPA_AUDIO_FORMAT_S32;
    info.rate = format.rate >= 1 && format.rate < 1e7 ? static_cast<uint32_t>(std::lround(format.rate)) : 0;
    info.channels = format.channels >= 1 && format.channels <= SPA_AUDIO_MAX_CHANNELS ? format.channels : 0;
    for (uint32_t i = 0; i < info.channels; ++i)
        info.position[i] = info.channels == 1                         ? uint32_t{SPA_AUDIO_CHANNEL_MONO}
                           : i < sizeof POSITIONS / sizeof *POSITIONS ? POSITIONS[i]
                                                                      : uint32_t{SPA_AUDIO_CHANNEL_AUX0} + i;
    return info;
}

bool same_format(const spa_audio_info_raw& a, const spa_audio_info_raw& b)
{
    return a.format == b.format && a.rate == b.rate && a.channels == b.channels;
}

const char* file_name(const char* title)
{
    const char* slash = std::strrchr(title, '/');
    return slash != nullptr ? slash + 1 : title;
}

// A drained stream's connection, left for the end of the process.
connection* left_to_exit = nullptr;

class pipewire_out final : public output {
public:
    const char* start(const char*, const char* device, bool probing) override;
    bool begin(const char* title, sox_signalinfo_t& format, const output_tick* tick) override;
    bool put(const sox_sample_t* samples, size_t count) override;
    bool drain() override;
    double delay() override;
    void finish() override;
    const char* why() override;

private:
    bool wait_once();
    bool open_stream(const char* title);
    bool fill_ring(const sox_sample_t* samples, size_t count);

    std::unique_ptr<connection> c_;
    const char* sink_ = nullptr; // nullptr: the default one
    const output_tick* tick_ = nullptr;
    size_t clips_ = 0; // samples clipped, as libsox counts them
};

const char* pipewire_out::start(const char*, const char* device, bool probing)
{
    c_.reset();
    // Of the default list, this output serves only a PipeWire desktop's
    // default sink; a sink named for libpulse is left to libpulse.
    const char* pulse_sink = std::getenv("PULSE_SINK");
    if (probing && (device != nullptr || (pulse_sink != nullptr && *pulse_sink != '\0') || !pipewire_socket_exists() ||
                    !pulse_server_is_pipewire()))
        return nullptr;
    // Chosen by name, a failure shows when the first file opens the output,
    // as libpulse's does.
    const char* shown = device != nullptr ? device : "default";
    if (!libpipewire_loaded())
        return probing ? nullptr : shown;
    c_ = std::make_unique<connection>();
    connection& c = *c_;
    c.loop.reset(pw.main_loop_new(nullptr));
    if (c.loop != nullptr) {
        pw_loop* loop = pw.main_loop_get_loop(c.loop.get());
        pw_loop_enter(loop);
        c.wake = pw_loop_add_event(loop, woken, nullptr);
        c.context.reset(pw.context_new(loop, nullptr, 0));
    }
    if (c.context != nullptr)
        c.core.reset(pw.context_connect(c.context.get(), nullptr, 0));
    if (c.core == nullptr) {
        c.fail(c.context == nullptr ? "no memory" : std::strerror(errno));
        return probing ? nullptr : shown;
    }
    pw_core_add_listener(c.core.get(), &c.core_listener, &CORE_EVENTS, &c);
    sink_ = device;
    tick_ = nullptr;
    return shown;
}

// Each file plays in its own format, as on libpulse: the same as the last
// one's goes on in the same stream, another drains it and opens a new one.
bool pipewire_out::begin(const char* title, sox_signalinfo_t& format, const output_tick* tick)
{
    tick_ = tick;
    const spa_audio_info_raw info = format_for(format);
    if (c_ == nullptr || c_->core == nullptr || info.rate == 0 || info.channels == 0 || c_->failed)
        return false;
    connection& c = *c_;
    if (c.stream != nullptr && same_format(info, c.format)) {
        const spa_dict_item item = {PW_KEY_MEDIA_NAME, file_name(title)};
        const spa_dict dict = {0, 1, &item};
        pw.stream_update_properties(c.stream.get(), &dict);
        return true;
    }
    if (c.stream != nullptr && !drain())
        return false;
    c.end_stream();
    c.format = info;
    c.frame_bytes = info.channels * (info.format == SPA_AUDIO_FORMAT_S16 ? 2 : 4);
    format.precision = info.format == SPA_AUDIO_FORMAT_S16 ? 16 : 32;
    return open_stream(title);
}

bool pipewire_out::put(const sox_sample_t* samples, size_t count)
{
    return c_ != nullptr && c_->stream != nullptr && fill_ring(samples, count);
}

// Waits for the server to say the last sample has been played.
bool pipewire_out::drain()
{
    if (c_ == nullptr || c_->stream == nullptr)
        return true;
    connection& c = *c_;
    const size_t silence = pipewire_held_frames(c.format.rate) * c.format.channels;
    if (!fill_ring(nullptr, silence))
        return false;
    c.ending = true;
    while (!c.drained)
        if (!wait_once())
            return false;
    return true;
}

double pipewire_out::delay()
{
    if (c_ == nullptr || c_->stream == nullptr || c_->format.rate == 0)
        return 0;
    connection& c = *c_;
    uint32_t index = 0;
    const int32_t filled = spa_ringbuffer_get_read_index(&c.ring, &index);
    double seconds = filled > 0 ? static_cast<double>(filled) / c.frame_bytes / c.format.rate : 0;
    pw_time t{};
    if (pw.stream_get_time_n(c.stream.get(), &t, sizeof t) == 0 && t.rate.denom > 0 && t.delay > 0)
        seconds += static_cast<double>(t.delay) * t.rate.num / t.rate.denom;
    return seconds;
}

void pipewire_out::finish()
{
    // Once drained nothing is left to play and vplay ends next: the end of
    // the process closes the connection at once, where tearing the stream
    // down waits on PipeWire's thread and server (2 to 3 ms measured).
    if (c_ != nullptr && c_->drained && left_to_exit == nullptr)
        left_to_exit = c_.release();
    c_.reset();
}

const char* pipewire_out::why()
{
    if (libpipewire.why() != nullptr)
        return libpipewire.why();
    return c_ != nullptr ? c_->failure.get() : nullptr;
}

// One pass of the loop: sleeps until the server or the graph's thread says
// something, or a tick is due; false when the stream has failed, or has not
// been linked to a sink in time.
bool pipewire_out::wait_once()
{
    connection& c = *c_;
    pw_loop_iterate(pw.main_loop_get_loop(c.loop.get()), TICK_MS);
    if (tick_ != nullptr)
        tick_->call(tick_->data);
    if (!c.linked && now_s() - c.opened_at > LINK_TIMEOUT_S)
        c.fail("the session manager linked the stream to no sink");
    return !c.failed;
}

bool pipewire_out::open_stream(const char* title)
{
    connection& c = *c_;
    pw_properties* props =
        pw.properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
                          PW_KEY_APP_NAME, "vplay", PW_KEY_NODE_NAME, "vplay", nullptr);
    if (props == nullptr)
        return false;
    if (sink_ != nullptr)
        pw.properties_set(props, PW_KEY_TARGET_OBJECT, sink_);
    c.stream.reset(pw.stream_new(c.core.get(), file_name(title), props));
    if (c.stream == nullptr)
        return false;
    c.stream_listener = {};
    pw.stream_add_listener(c.stream.get(), &c.stream_listener, &STREAM_EVENTS, &c);
    spa_ringbuffer_init(&c.ring);
    c.ending = false;
    c.flushed = false;
    c.drained = false;
    c.linked = false;
    c.opened_at = now_s();
    unsigned char pod[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &c.format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    return params[0] != nullptr &&
           pw.stream_connect(c.stream.get(), PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) >= 0;
}

// Copies samples into the ring as room opens, waiting for the graph's thread
// to take some when it is full; `samples` nullptr puts in silence.
bool pipewire_out::fill_ring(const sox_sample_t* samples, size_t count)
{
    connection& c = *c_;
    const bool wide = c.format.format != SPA_AUDIO_FORMAT_S16;
    const size_t width = wide ? 4 : 2;
    SOX_SAMPLE_LOCALS;
    while (count > 0) {
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_write_index(&c.ring, &index);
        size_t room = (RING_BYTES - static_cast<uint32_t>(filled)) / width;
        if (room == 0) {
            if (!wait_once())
                return false;
            continue;
        }
        room -= room % c.format.channels;
        const size_t n = room < count ? room : count;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at = (index + static_cast<uint32_t>(i * width)) & (RING_BYTES - 1);
            const sox_sample_t sample = samples == nullptr ? 0 : samples[i];
            if (wide)
                std::memcpy(c.ring_data.get() + at, &sample, 4);
            else {
                const int16_t v16 = SOX_SAMPLE_TO_SIGNED_16BIT(sample, clips_);
                std::memcpy(c.ring_data.get() + at, &v16, 2);
            }
        }
        spa_ringbuffer_write_update(&c.ring, static_cast<int32_t>(index + n * width));
        if (samples != nullptr)
            samples += n;
        count -= n;
    }
    return !c.failed;
}

} // namespace

std::unique_ptr<output> pipewire_output()
{
    return std::make_unique<pipewire_out>();
}
