// Our output to the desktop's sound server (PulseAudio, and PipeWire through
// pipewire-pulse), on libpulse's asynchronous API, made for short clips: the
// connection is made while the first file is read, the target length is
// small, all the server takes is written at once, and the end is drained
// with the server's own completion, so the last sample is heard. libpulse is
// loaded only when this output is tried, so that every other output starts
// without its libraries.
#include "output.h"

#include "dynamic_library.h"
#include "owners.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// libpulse's functions that this output calls, through one table filled when
// the library is loaded: pa.mainloop_new is pa_mainloop_new.
#define PULSE_FUNCTIONS(F)                                                                                             \
    F(mainloop_new)                                                                                                    \
    F(mainloop_free)                                                                                                   \
    F(mainloop_get_api)                                                                                                \
    F(mainloop_prepare)                                                                                                \
    F(mainloop_poll)                                                                                                   \
    F(mainloop_dispatch)                                                                                               \
    F(mainloop_iterate)                                                                                                \
    F(context_new)                                                                                                     \
    F(context_connect)                                                                                                 \
    F(context_disconnect)                                                                                              \
    F(context_unref)                                                                                                   \
    F(context_get_state)                                                                                               \
    F(context_get_server_info)                                                                                         \
    F(context_get_sink_info_by_name)                                                                                   \
    F(context_errno)                                                                                                   \
    F(stream_new)                                                                                                      \
    F(stream_connect_playback)                                                                                         \
    F(stream_disconnect)                                                                                               \
    F(stream_unref)                                                                                                    \
    F(stream_get_state)                                                                                                \
    F(stream_get_buffer_attr)                                                                                          \
    F(stream_set_name)                                                                                                 \
    F(stream_get_timing_info)                                                                                          \
    F(stream_begin_write)                                                                                              \
    F(stream_cancel_write)                                                                                             \
    F(stream_write)                                                                                                    \
    F(stream_drain)                                                                                                    \
    F(stream_get_latency)                                                                                              \
    F(operation_unref)                                                                                                 \
    F(strerror)                                                                                                        \
    F(xfree)                                                                                                           \
    F(utf8_filter)                                                                                                     \
    F(channel_map_init_extend)                                                                                         \
    F(usec_to_bytes)                                                                                                   \
    F(bytes_to_usec)                                                                                                   \
    F(sample_spec_valid)                                                                                               \
    F(sample_spec_equal)                                                                                               \
    F(sample_size)                                                                                                     \
    F(frame_size)

struct {
// A member's name cannot stand in parentheses.
#define DECLARE(name) decltype(&::pa_##name) name; // NOLINT(bugprone-macro-parentheses)
    PULSE_FUNCTIONS(DECLARE)
#undef DECLARE
} pa;

dynamic_library libpulse;

// Loads libpulse once, for every output made after. (A flag, not a static
// made by a call, whose guard would bring in the C++ runtime.)
bool libpulse_loaded()
{
    static int loaded = -1;
#define FIND(name) &&libpulse.find("pa_" #name, pa.name)
    if (loaded < 0)
        loaded = libpulse.load("libpulse.so.0") PULSE_FUNCTIONS(FIND) ? 1 : 0;
#undef FIND
    return loaded == 1;
}

// What the stream asks the server to keep queued. PulseAudio's sink then runs
// in short blocks while a clip plays, so its tail comes out at once; no
// target lost sound under load, since all of a clip is written at once. A
// clip at the sink's own rate ends soonest at 10 ms, one the server resamples
// at 20 ms (shorter targets measured slower there). PipeWire gains nothing
// from a short one, which would shorten the whole graph's cycle while the
// clip plays, so it is asked for a target its default cycle already serves.
constexpr pa_usec_t TARGET_USEC = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t SINK_RATE_TARGET_USEC = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t PIPEWIRE_TARGET_USEC = 100 * PA_USEC_PER_MSEC;
// How often a wait wakes to report its progress.
constexpr int TICK_USEC = 100 * 1000;

void end_loop(pa_mainloop* m)
{
    pa.mainloop_free(m);
}

void end_context(pa_context* c)
{
    pa.context_disconnect(c);
    pa.context_unref(c);
}

void end_stream(pa_stream* s)
{
    pa.stream_disconnect(s);
    pa.stream_unref(s);
}

void end_text(char* t)
{
    pa.xfree(t);
}

void end_operation(pa_operation* o)
{
    pa.operation_unref(o);
}

using mainloop_ptr = std::unique_ptr<pa_mainloop, released_by<end_loop>>;
using context_ptr = std::unique_ptr<pa_context, released_by<end_context>>;
using stream_ptr = std::unique_ptr<pa_stream, released_by<end_stream>>;
using text_ptr = std::unique_ptr<char, released_by<end_text>>;
using operation_ptr = std::unique_ptr<pa_operation, released_by<end_operation>>;

// The stream's name, which volume controls show: the file's name, made UTF-8.
text_ptr stream_name(const char* title)
{
    const char* slash = std::strrchr(title, '/');
    return text_ptr(pa.utf8_filter(slash != nullptr ? slash + 1 : title));
}

// The server's format for sound in `format`: 16-bit where that loses nothing.
pa_sample_spec sample_format_for(const sox_signalinfo_t& format)
{
    pa_sample_spec sample_format;
    sample_format.format = format.precision <= 16 ? PA_SAMPLE_S16NE : PA_SAMPLE_S32NE;
    sample_format.rate =
        format.rate > 0 && format.rate < UINT32_MAX ? static_cast<uint32_t>(std::lround(format.rate)) : 0;
    sample_format.channels = static_cast<uint8_t>(format.channels <= PA_CHANNELS_MAX ? format.channels : 0);
    return sample_format;
}

class pulse_out final : public output {
public:
    const char* start(const char*, const char* device, bool) override;
    bool begin(const char* title, sox_signalinfo_t& format, const output_tick* tick) override;
    bool put(const sox_sample_t* samples, size_t count) override;
    bool drain() override;
    double delay() override;
    void finish() override;
    const char* why() override;

private:
    bool wait_once();
    static void server_said(pa_context*, const pa_server_info* info, void* data);
    static void sink_said(pa_context*, const pa_sink_info* info, int, void* data);
    static void drained(pa_stream*, int success, void* result) { *static_cast<int*>(result) = success ? 1 : 0; }
    bool connected();
    bool open_stream(const char* title);
    size_t room();

    // Destroyed last to first: the stream before its context, both before the loop.
    mainloop_ptr loop_;
    context_ptr context_;
    stream_ptr stream_;
    const char* sink_ = nullptr; // nullptr: the server's default
    const output_tick* tick_ = nullptr;
    int on_pipewire_ = -1;     // -1 until the server has said what it is
    uint32_t server_rate_ = 0; // its default sink's rate, 0 if not said
    int sink_found_ = -1;      // -1 until the server has said whether the named sink is there
    pa_sample_spec sample_format_{};
    size_t max_length_ = 0;
    uint64_t written_ = 0; // bytes, on this stream
    size_t clips_ = 0;     // samples clipped, as libsox counts them
};

const char* pulse_out::start(const char*, const char* device, bool)
{
    stream_.reset();
    context_.reset();
    loop_.reset();
    // A library that does not load, like a server that does not answer,
    // shows when the first file opens the output.
    if (libpulse_loaded())
        loop_.reset(pa.mainloop_new());
    if (loop_ != nullptr)
        context_.reset(pa.context_new(pa.mainloop_get_api(loop_.get()), "vplay"));
    if (context_ != nullptr)
        pa.context_connect(context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr);
    sink_ = device;
    tick_ = nullptr;
    on_pipewire_ = -1;
    server_rate_ = 0;
    sink_found_ = -1;
    return device != nullptr ? device : "default";
}

// Each file plays in its own format, which it keeps (the server plays whole
// hertz, a difference no one hears): the same as the last one's goes on in
// the same stream, with no gap; another drains that stream and opens a new one.
bool pulse_out::begin(const char* title, sox_signalinfo_t& format, const output_tick* tick)
{
    tick_ = tick;
    const pa_sample_spec sample_format = sample_format_for(format);
    if (!pa.sample_spec_valid(&sample_format) || !connected())
        return false;
    if (stream_ != nullptr && pa.sample_spec_equal(&sample_format, &sample_format_)) {
        const text_ptr name = stream_name(title);
        if (name != nullptr)
            operation_ptr(pa.stream_set_name(stream_.get(), name.get(), nullptr, nullptr));
        return true;
    }
    if (stream_ != nullptr && !drain())
        return false;
    sample_format_ = sample_format;
    return open_stream(title);
}

// Everything given is written as soon as the server will take it, never only
// what it asks for, so a busy machine cannot starve the stream.
bool pulse_out::put(const sox_sample_t* samples, size_t count)
{
    const size_t width = pa.sample_size(&sample_format_);
    const size_t frame = pa.frame_size(&sample_format_);
    if (frame == 0)
        return false;
    SOX_SAMPLE_LOCALS;
    while (count > 0) {
        size_t bytes = room();
        if (bytes < frame) {
            if (!wait_once())
                return false;
            continue;
        }
        if (bytes > count * width)
            bytes = count * width;
        void* data = nullptr;
        if (pa.stream_begin_write(stream_.get(), &data, &bytes) < 0)
            return false;
        bytes -= bytes % frame;
        if (bytes == 0) {
            pa.stream_cancel_write(stream_.get());
            return false;
        }
        const size_t n = bytes / width;
        if (width == sizeof(sox_sample_t))
            std::memcpy(data, samples, bytes);
        else {
            auto* out = static_cast<int16_t*>(data);
            for (size_t i = 0; i < n; ++i)
                out[i] = SOX_SAMPLE_TO_SIGNED_16BIT(samples[i], clips_);
        }
        if (pa.stream_write(stream_.get(), data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return false;
        written_ += bytes;
        samples += n;
        count -= n;
    }
    return true;
}

// Waits for the server to say the last sample has been played.
bool pulse_out::drain()
{
    if (stream_ == nullptr)
        return true;
    if (on_pipewire_ == 1) {
        // pipewire-pulse feeds the same resampler as our PipeWire output.
        const size_t count = pipewire_held_frames(sample_format_.rate) * sample_format_.channels;
        const std::unique_ptr<sox_sample_t[]> silence = std::make_unique<sox_sample_t[]>(count);
        if (!put(silence.get(), count))
            return false;
    }
    int result = -1;
    const operation_ptr op(pa.stream_drain(stream_.get(), drained, &result));
    if (op == nullptr)
        return false;
    while (result < 0)
        if (!wait_once())
            return false;
    return result == 1;
}

double pulse_out::delay()
{
    if (stream_ == nullptr)
        return 0;
    // What the server has said meanwhile, without waiting for more.
    while (pa.mainloop_iterate(loop_.get(), 0, nullptr) > 0) {
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa.stream_get_latency(stream_.get(), &usec, &negative) < 0)
        // Before the server's first word on timing nothing has been heard.
        return static_cast<double>(pa.bytes_to_usec(written_, &sample_format_)) / PA_USEC_PER_SEC;
    return negative ? 0 : static_cast<double>(usec) / PA_USEC_PER_SEC;
}

void pulse_out::finish()
{
    stream_.reset();
    context_.reset();
    loop_.reset();
}

// The library's reason for not loading, or the server's for the last failure.
const char* pulse_out::why()
{
    if (libpulse.why() != nullptr)
        return libpulse.why();
    const int error = context_ != nullptr ? pa.context_errno(context_.get()) : PA_OK;
    return error != PA_OK ? pa.strerror(error) : nullptr;
}

// One pass of the main loop: sleeps until the server says something, or a
// tick is due; false when the connection is lost.
bool pulse_out::wait_once()
{
    if (pa.mainloop_prepare(loop_.get(), tick_ != nullptr ? TICK_USEC : -1) < 0 || pa.mainloop_poll(loop_.get()) < 0 ||
        pa.mainloop_dispatch(loop_.get()) < 0)
        return false;
    if (tick_ != nullptr)
        tick_->call(tick_->data);
    return PA_CONTEXT_IS_GOOD(pa.context_get_state(context_.get())) &&
           (stream_ == nullptr || PA_STREAM_IS_GOOD(pa.stream_get_state(stream_.get())));
}

void pulse_out::server_said(pa_context*, const pa_server_info* info, void* data)
{
    auto& self = *static_cast<pulse_out*>(data);
    self.on_pipewire_ = info != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr ? 1 : 0;
    self.server_rate_ = info != nullptr ? info->sample_spec.rate : 0;
}

// PipeWire plays a stream for a sink it does not have on its default one:
// a named sink is looked for first, so that one that is not there is an
// error on either server ("No such entity").
void pulse_out::sink_said(pa_context*, const pa_sink_info* info, int, void* data)
{
    auto& self = *static_cast<pulse_out*>(data);
    if (info != nullptr)
        self.sink_found_ = 1;
    else if (self.sink_found_ < 0)
        self.sink_found_ = 0;
}

// Waits until the server answers, has said what it is, and has the named sink.
bool pulse_out::connected()
{
    if (context_ == nullptr)
        return false;
    for (;;) {
        const pa_context_state_t state = pa.context_get_state(context_.get());
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || !wait_once())
            return false;
    }
    if (on_pipewire_ < 0 && operation_ptr(pa.context_get_server_info(context_.get(), server_said, this)) == nullptr)
        on_pipewire_ = 0;
    while (on_pipewire_ < 0)
        if (!wait_once())
            return false;
    if (sink_ != nullptr && sink_found_ < 0 &&
        operation_ptr(pa.context_get_sink_info_by_name(context_.get(), sink_, sink_said, this)) == nullptr)
        sink_found_ = 1; // not asked: the stream finds out
    while (sink_ != nullptr && sink_found_ < 0)
        if (!wait_once())
            return false;
    return sink_ == nullptr || sink_found_ == 1;
}

bool pulse_out::open_stream(const char* title)
{
    pa_channel_map map;
    pa.channel_map_init_extend(&map, sample_format_.channels, PA_CHANNEL_MAP_WAVEEX);
    const text_ptr name = stream_name(title);
    stream_.reset(pa.stream_new(context_.get(), name != nullptr ? name.get() : "vplay", &sample_format_, &map));
    if (stream_ == nullptr)
        return false;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa.usec_to_bytes(on_pipewire_                          ? PIPEWIRE_TARGET_USEC
                                                          : sample_format_.rate == server_rate_ ? SINK_RATE_TARGET_USEC
                                                                                                : TARGET_USEC,
                                                          &sample_format_));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    if (pa.stream_connect_playback(stream_.get(), sink_, &attr, flags, nullptr, nullptr) < 0)
        return false;
    for (;;) {
        const pa_stream_state_t state = pa.stream_get_state(stream_.get());
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || !wait_once())
            return false;
    }
    const pa_buffer_attr* granted = pa.stream_get_buffer_attr(stream_.get());
    max_length_ = granted != nullptr ? granted->maxlength : attr.tlength;
    written_ = 0;
    return true;
}

// What the server will still take: the maximum it queues, less what is queued
// as far as its last word on what it has read says.
size_t pulse_out::room()
{
    const pa_timing_info* t = pa.stream_get_timing_info(stream_.get());
    const uint64_t read =
        t != nullptr && !t->read_index_corrupt && t->read_index > 0 ? static_cast<uint64_t>(t->read_index) : 0;
    const uint64_t queued = written_ > read ? written_ - read : 0;
    return queued < max_length_ ? static_cast<size_t>(max_length_ - queued) : 0;
}

} // namespace

std::unique_ptr<output> pulse_output()
{
    return std::make_unique<pulse_out>();
}
