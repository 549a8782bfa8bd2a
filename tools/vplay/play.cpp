// Playing: each file's runs of sound decoded by libsox, converted where the
// output takes another format, and written to the output, with a progress
// line at a terminal.
#include "play.h"

#include "complaint.h"
#include "host.h"
#include "output.h"
#include "owners.h"
#include "source.h"
#include "sox_owners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const char* now_playing = nullptr; // the file play_files is on

struct clock_text {
    char text[32];
    explicit clock_text(double seconds)
    {
        const int minutes = static_cast<int>(seconds / 60);
        std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - minutes * 60);
    }
};

// One file on its way to the output.
struct playing {
    output* out;
    sox_signalinfo_t format; // what the output takes
    uint64_t written;        // samples of this file
    double total;            // seconds
    bool show_progress;
    double last_drawn;
    bool output_failed; // it takes no more, for this file or any later one
};

void draw_progress(playing& p, bool final)
{
    if (!p.show_progress)
        return;
    const double now = now_seconds();
    if (!final && now - p.last_drawn < 0.1)
        return;
    p.last_drawn = now;
    const double rate = p.format.rate * p.format.channels;
    double heard = rate > 0 ? static_cast<double>(p.written) / rate : 0;
    if (!final)
        heard -= p.out->delay();
    std::fprintf(stderr, "\r  %s / %s", clock_text(heard > 0 ? heard : 0).text, clock_text(p.total).text);
    std::fflush(stderr);
}

void tick(void* p)
{
    draw_progress(*static_cast<playing*>(p), false);
}

// What stays queued while the next file is readied, so that it follows
// without a gap; the output's own target is shorter.
constexpr double KEEP_QUEUED_SECONDS = 0.15;

// Ends the progress line of the file before, if one is on show: once it is
// heard, all but what keeps the sound going, so that the line and the next
// file's name follow the sound, not the decoding ahead of it.
void end_line(playing& p)
{
    if (!p.show_progress)
        return;
    const double left = p.out->delay();
    // However the output goes, the wait ends once that much time has passed.
    const double give_up = now_seconds() + left + 1;
    for (double d = left; d > KEEP_QUEUED_SECONDS && now_seconds() < give_up; d = p.out->delay()) {
        sleep_seconds(0.02);
        draw_progress(p, false);
    }
    draw_progress(p, true);
    std::fputc('\n', stderr);
    p.show_progress = false;
}

bool write_out(playing& p, const sox_sample_t* samples, size_t count)
{
    if (!p.out->put(samples, count)) {
        p.output_failed = true;
        return false;
    }
    p.written += count;
    draw_progress(p, false);
    return true;
}

// vplay's own effects, the first and the last of every chain, keep what they
// work on as their private data.
template <typename T>
T& worked_on(const sox_effect_t* effect)
{
    return **static_cast<T**>(effect->priv);
}

// The first effect of every chain: reads the run, whole frames at a time.
// vplay's own, as the last is: finding libsox's walks all of libsox's
// effects, and touching them costs more than the reading of a short clip.
int read_drain(sox_effect_t* effect, sox_sample_t* out, size_t* out_samples)
{
    sox_format_t& in = worked_on<sox_format_t>(effect);
    *out_samples -= *out_samples % effect->out_signal.channels;
    *out_samples = sox_read(&in, out, *out_samples);
    return *out_samples != 0 ? SOX_SUCCESS : SOX_EOF;
}

const sox_effect_handler_t* read_effect()
{
    static const sox_effect_handler_t handler = {"read",  nullptr,    SOX_EFF_MCHAN, nullptr, nullptr,
                                                 nullptr, read_drain, nullptr,       nullptr, sizeof(void*)};
    return &handler;
}

// The last effect of every chain: hands the samples to the output, skipping
// the empty blocks libsox passes on (a server refuses an empty write).
int write_flow(sox_effect_t* effect, const sox_sample_t* in, sox_sample_t*, size_t* in_samples, size_t* out_samples)
{
    playing& p = worked_on<playing>(effect);
    *out_samples = 0;
    if (*in_samples == 0)
        return SOX_SUCCESS;
    return write_out(p, in, *in_samples) ? SOX_SUCCESS : SOX_EOF;
}

const sox_effect_handler_t* write_effect()
{
    static const sox_effect_handler_t handler = {"write",    nullptr, SOX_EFF_MCHAN, nullptr, nullptr,
                                                 write_flow, nullptr, nullptr,       nullptr, sizeof(void*)};
    return &handler;
}

// Adds an effect: one of libsox's, with its default options, or one of
// vplay's own, working on `what`.
template <typename T = void>
void add_effect(sox_effects_chain_t* chain, const sox_effect_handler_t* handler, sox_signalinfo_t* signal,
                const sox_signalinfo_t* out_signal, T* what = nullptr)
{
    sox_effect_t* e = sox_create_effect(handler);
    sox_effect_options(e, 0, nullptr);
    if (what != nullptr)
        *static_cast<T**>(e->priv) = what;
    sox_add_effect(chain, e, signal, out_signal);
    // The chain holds a copy of the effect, and its private data.
    free_memory(e);
}

// libsox's rate effect holds all that one read of its input makes at the new
// rate, so its memory grows with the ratio: a larger one is converted in even
// steps of at most this much each.
constexpr double RATE_STEP = 16;

void add_rate_conversion(sox_effects_chain_t* chain, sox_signalinfo_t& signal, const sox_signalinfo_t& to)
{
    const double from = signal.rate;
    const double ratio = to.rate / from;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(std::log(ratio)) / std::log(RATE_STEP) - 1e-9)));
    for (int i = 1; i <= steps; ++i) {
        sox_signalinfo_t step = to;
        step.rate = i == steps ? to.rate : from * std::pow(ratio, static_cast<double>(i) / steps);
        add_effect(chain, sox_find_effect("rate"), &signal, &step);
    }
}

// Flows one run into the output, converting rate and channels to the
// output's format.
bool flow(sox_format_t* in, playing& p)
{
    sox_chain chain(sox_create_effects_chain(&in->encoding, &in->encoding));
    sox_signalinfo_t signal = in->signal;
    add_effect(chain.get(), read_effect(), &signal, &in->signal, in);
    if (signal.rate != p.format.rate)
        add_rate_conversion(chain.get(), signal, p.format);
    if (signal.channels != p.format.channels)
        add_effect(chain.get(), sox_find_effect("channels"), &signal, &p.format);
    add_effect(chain.get(), write_effect(), &signal, &p.format, &p);
    return sox_flow_effects(chain.get(), nullptr, nullptr) == SOX_SUCCESS;
}

// A VOC file's silence, `frames` at `rate`, in the output's rate.
bool write_silence(uint64_t frames, double rate, playing& p)
{
    static sox_sample_t zeros[4096];
    const size_t whole_frames = sizeof zeros / sizeof zeros[0] / p.format.channels * p.format.channels;
    uint64_t samples =
        static_cast<uint64_t>(std::llround(static_cast<double>(frames) * p.format.rate / rate)) * p.format.channels;
    while (samples > 0) {
        const size_t n = samples < whole_frames ? static_cast<size_t>(samples) : whole_frames;
        if (!write_out(p, zeros, n))
            return false;
        samples -= n;
    }
    return true;
}

// "vplay: a.voc: playing failed on default (pulseaudio): Connection terminated"
void say_failed(const char* name, const destination& d)
{
    const char* why = d.out->why();
    complain(name, reason_of("playing failed on %s (%s)%s%s", d.shown, d.driver, why != nullptr ? ": " : "",
                             why != nullptr ? why : "")
                       .text);
}

// Plays one open file; false when it failed, or when a damaged VOC file
// played only in part.
bool play_source(source& s, const destination& d, playing& p)
{
    bool played = true;
    run r{};
    reason why;
    for (next n = s.next_run(r, why); played && n != next::end; n = s.next_run(r, why)) {
        switch (n) {
        case next::sound:
            played = flow(r.in, p);
            if (played && s.decoding_fault(r, p.written > 0, why))
                complain(s.name, why.text);
            break;
        case next::silence:
            played = write_silence(r.frames, r.rate, p);
            break;
        case next::fault:
            complain(s.name, why.text);
            break;
        case next::end:
            break;
        }
    }
    if (!played) {
        end_line(p);
        say_failed(s.name, d);
        return false;
    }
    return !s.damaged;
}

} // namespace

const char* file_playing()
{
    return now_playing;
}

int play_files(char** names, int count, bool quiet)
{
    destination d;
    if (!choose_destination(d))
        return count;
    const bool show_progress = !quiet && is_terminal(stderr);
    int failed = 0;
    bool opened = false;
    const char* last = nullptr; // the last file played, if it played well
    playing p{};                // the file whose progress line is on show
    const output_tick ticks = {tick, &p};
    const output_tick* waiting = show_progress ? &ticks : nullptr;
    for (int i = 0; i < count; ++i) {
        end_line(p);
        reason why;
        const source_ptr file = open_source(names[i], quiet, why);
        if (*why.text != '\0')
            complain(names[i], why.text);
        if (file == nullptr) {
            ++failed;
            continue;
        }
        source& s = *file;
        p = {d.out.get(), s.signal, 0, s.seconds < 0 ? 0 : s.seconds, show_progress, -1, false};
        if (!opened) {
            opened = open_destination(d, s.name, p.format, waiting);
            if (!opened)
                return failed + count - i;
            p.out = d.out.get();
        } else if (!d.out->begin(s.name, p.format, waiting)) {
            p.show_progress = false;
            say_failed(s.name, d);
            ++failed;
            continue;
        }
        now_playing = s.name;
        last = play_source(s, d, p) ? s.name : nullptr;
        now_playing = nullptr;
        if (last == nullptr)
            ++failed;
        // An output that took no more (a full file, a lost server) takes no later file either.
        if (p.output_failed) {
            failed += count - i - 1;
            break;
        }
    }
    if (opened) {
        const bool drained = d.out->drain();
        end_line(p);
        if (!drained && last != nullptr) {
            say_failed(last, d);
            ++failed;
        }
        d.out->finish();
    }
    return failed;
}
