// Choosing the output. Like sox's play, AUDIODRIVER and AUDIODEV choose the
// driver and the device; otherwise the first of the host's own outputs that
// opens is used. "pulseaudio" (libsox's name for it) and "pulse" are our own
// output to the sound server; libsox's drivers serve every other name, and
// AUDIODEV=+FILE adds to the end of a WAV file.
#include "output.h"

#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct table_entry {
    const char* driver;
    const output* out;
};

// The host's own sound output comes first; when none opens, one more line
// says what the default output needs, or, for a device that was named, how
// to name one. The file it offers instead is named in full and appended to,
// as vplay may run in another directory (VIMMOR's player's) once per clip.
#ifdef _WIN32
constexpr table_entry DEFAULTS[] = {{"waveaudio", &out_sox}};
constexpr const char* DEFAULT_NEEDS =
    "the default output is the sound device, which must be there and enabled; to write a file instead, "
    "a whole list from vimmor too: set AUDIODRIVER=wav and set AUDIODEV=+%USERPROFILE%\\vplay.wav";
constexpr const char* DEVICE_NEEDS =
    "AUDIODEV names a sound device by its number, 0 for the first, or the start of its name, as the sound "
    "settings show them; set AUDIODEV= to play on the default one";
#else
// PipeWire's own output serves a PipeWire desktop and steps aside silently
// elsewhere, for libpulse.
constexpr table_entry DEFAULTS[] = {
    {"pipewire", &out_pipewire}, {"pulseaudio", &out_pulse}, {"alsa", &out_sox}, {"oss", &out_sox}};
constexpr const char* DEFAULT_NEEDS =
    "the default output needs a sound server (PulseAudio or PipeWire) running; to write a file instead, "
    "a whole list from vimmor too: AUDIODRIVER=wav AUDIODEV=\"+$HOME/vplay.wav\"";
constexpr const char* DEVICE_NEEDS =
    "AUDIODEV names a sink of the sound server (pactl list short sinks lists them) or an ALSA device "
    "(aplay -L); unset it to play on the default one";
#endif
constexpr size_t DEFAULT_COUNT = sizeof DEFAULTS / sizeof DEFAULTS[0];
static_assert(DEFAULT_COUNT <= MOST_DEFAULTS);

// Our own outputs by AUDIODRIVER's name; libsox's drivers serve every other.
const output* output_named([[maybe_unused]] const char* driver)
{
#ifndef _WIN32
    if (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0)
        return &out_pulse;
    if (std::strcmp(driver, "pipewire") == 0)
        return &out_pipewire;
#endif
    return &out_sox;
}

const char* environment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// libsox's WAV writer, under any of its names (wav, wavpcm, amb).
bool writes_wav(const char* driver)
{
    const sox_format_handler_t* handler = sox_find_format(driver, sox_false);
    return handler != nullptr && std::strcmp(handler->names[0], "wav") == 0;
}

// AUDIODEV=+FILE: each vplay adds to the end of FILE, so that one after
// another records a list; a file that is missing or empty is written anew.
bool choose_appending(destination& d)
{
    if (d.driver == nullptr || !writes_wav(d.driver)) {
        std::fprintf(stderr, "vplay: AUDIODEV=%s: only a WAV file can be appended to (set AUDIODRIVER=wav)\n",
                     d.device);
        return false;
    }
    if (d.device[1] == '\0') {
        std::fprintf(stderr, "vplay: AUDIODEV=+: no file named to append to\n");
        return false;
    }
    ++d.device;
    d.out = file_size(d.device) > 0 ? &out_append : &out_sox;
    return true;
}

// Starts the next output of the default list that can serve; false when none is left.
bool start_next_default(destination& d)
{
    while (d.next_default < DEFAULT_COUNT) {
        const size_t i = d.next_default++;
        d.driver = DEFAULTS[i].driver;
        d.out = DEFAULTS[i].out;
        d.shown = d.out->start(d.driver, d.device, true);
        d.tried[i] = true;
        if (d.shown != nullptr)
            return true;
        d.why_not[i] = copy_of(d.out->why());
        // One that stepped aside without a reason was not for this desktop.
        d.tried[i] = d.why_not[i] != nullptr || DEFAULTS[i].out != &out_pipewire;
    }
    d.out = nullptr;
    return false;
}

// "pulseaudio: Connection refused; alsa; oss: ...": each default tried, and its reason if it gave one.
void say_tried(const destination& d)
{
    const char* separator = "";
    for (size_t i = 0; i < DEFAULT_COUNT; ++i) {
        if (!d.tried[i])
            continue;
        const char* why = d.why_not[i].get();
        std::fprintf(stderr, "%s%s%s%s", separator, DEFAULTS[i].driver, why != nullptr ? ": " : "",
                     why != nullptr ? why : "");
        separator = "; ";
    }
}

// The host's own sound output, where AUDIODEV names a sink or a device
// (not a file, not another driver's device).
bool names_a_sink(const destination& d)
{
#ifdef _WIN32
    return std::strcmp(d.driver, "waveaudio") == 0;
#else
    return d.out == &out_pulse;
#endif
}

} // namespace

bool choose_destination(destination& d)
{
    d.driver = environment("AUDIODRIVER");
    d.device = environment("AUDIODEV");
    if (d.device != nullptr && d.device[0] == '+' && !choose_appending(d))
        return false;
    if (d.driver == nullptr) {
        start_next_default(d);
        return true;
    }
    d.chosen = true;
    if (d.out == nullptr)
        d.out = output_named(d.driver);
    d.shown = d.out->start(d.driver, d.device, false);
    return d.shown != nullptr;
}

bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick)
{
    if (d.chosen) {
        if (d.out->open(title, format, tick))
            return true;
        const text why = copy_of(d.out->why());
        const bool a_sound_device = d.device != nullptr && names_a_sink(d);
        d.out->close();
        d.out = nullptr;
        std::fprintf(stderr, "vplay: no audio device could be opened: %s (%s)%s%s\n", d.shown, d.driver,
                     why != nullptr ? ": " : "", why != nullptr ? why.get() : "");
        if (a_sound_device)
            std::fprintf(stderr, "vplay: %s\n", DEVICE_NEEDS);
        return false;
    }
    for (; d.out != nullptr; start_next_default(d)) {
        const sox_signalinfo_t wanted = format;
        if (d.out->open(title, format, tick))
            return true;
        format = wanted;
        d.why_not[d.next_default - 1] = copy_of(d.out->why());
        d.out->close();
    }
    std::fprintf(stderr, "vplay: no audio device could be opened: %s (tried ",
                 d.device != nullptr ? d.device : "default");
    say_tried(d);
    std::fprintf(stderr, ")\nvplay: %s\n", d.device != nullptr ? DEVICE_NEEDS : DEFAULT_NEEDS);
    return false;
}

uint64_t wav_frames_at_most(uint64_t header_bytes, unsigned frame_bytes)
{
    // The RIFF chunk's size, the file's length less 8, is the bound; an even
    // one leaves room for the pad byte after an odd length of data.
    constexpr uint64_t RIFF_MAX = 0xffffffff;
    if (frame_bytes == 0 || header_bytes < 8 || header_bytes - 8 >= RIFF_MAX)
        return 0;
    const uint64_t data_max = (RIFF_MAX - (header_bytes - 8)) & ~uint64_t{1};
    return data_max / frame_bytes;
}

const char* const WAV_FULL = "the file is full: a WAV file holds 4 GiB at most";
