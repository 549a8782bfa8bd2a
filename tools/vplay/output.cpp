// Choosing the output. Like sox's play, AUDIODRIVER and AUDIODEV choose the
// driver and the device; otherwise the first of the host's own outputs that
// opens is used. "pulseaudio" (libsox's name for it) and "pulse" are our own
// output to the sound server; libsox's drivers serve every other name, and
// AUDIODEV=+FILE adds to the end of a WAV file.
#include "output.h"

#include "complaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How the default list, tried when AUDIODRIVER is unset, has an output.
enum class listed {
    by_name_only,
    by_default,
    // Stepping aside without a reason means it is not for this desktop, and
    // it goes unnamed among the outputs tried.
    by_default_unnamed_when_aside,
};

// One row for each name AUDIODRIVER may give, the default list in its
// order; the last row serves every other name.
struct output_row {
    const char* driver; // nullptr: any other
    std::unique_ptr<output> (*make)();
    listed on_default_list;
    bool names_a_sink; // AUDIODEV names a sink or a device of the host's own sound output
};

// The host's own sound output comes first; when none opens, one more line
// says what the default output needs, or, for a device that was named, how
// to name one. The file it offers instead is named in full and appended to,
// as vplay may run in another directory (VIMMOR's player's) once per clip.
#ifdef _WIN32
constexpr output_row OUTPUTS[] = {
    {"waveaudio", sox_output, listed::by_default, true},
    {nullptr, sox_output, listed::by_name_only, false},
};
constexpr const char* DEFAULT_NEEDS =
    "the default output is the sound device, which must be there and enabled; to write a file instead, "
    "a whole list from vimmor too: set AUDIODRIVER=wav and set AUDIODEV=+%USERPROFILE%\\vplay.wav";
constexpr const char* DEVICE_NEEDS =
    "AUDIODEV names a sound device by its number, 0 for the first, or the start of its name, as the sound "
    "settings show them; set AUDIODEV= to play on the default one";
#else
// PipeWire's own output serves a PipeWire desktop and steps aside silently
// elsewhere, for libpulse. "pulseaudio" (libsox's name for it) and "pulse"
// are our own output to the sound server; libsox's drivers serve every other.
constexpr output_row OUTPUTS[] = {
    {"pipewire", pipewire_output, listed::by_default_unnamed_when_aside, false},
    {"pulseaudio", pulse_output, listed::by_default, true},
    {"pulse", pulse_output, listed::by_name_only, true},
    {"alsa", sox_output, listed::by_default, false},
    {"oss", sox_output, listed::by_default, false},
    {nullptr, sox_output, listed::by_name_only, false},
};
constexpr const char* DEFAULT_NEEDS =
    "the default output needs a sound server (PulseAudio or PipeWire) running; to write a file instead, "
    "a whole list from vimmor too: AUDIODRIVER=wav AUDIODEV=\"+$HOME/vplay.wav\"";
constexpr const char* DEVICE_NEEDS =
    "AUDIODEV names a sink of the sound server (pactl list short sinks lists them) or an ALSA device "
    "(aplay -L); unset it to play on the default one";
#endif
constexpr size_t ROW_COUNT = sizeof OUTPUTS / sizeof OUTPUTS[0];
static_assert(OUTPUTS[ROW_COUNT - 1].driver == nullptr, "the last row serves every other name");
static_assert(std::count_if(OUTPUTS, OUTPUTS + ROW_COUNT, [](const output_row& row) {
                  return row.on_default_list != listed::by_name_only;
              }) <= static_cast<std::ptrdiff_t>(MOST_DEFAULTS));

const output_row& output_named(const char* driver)
{
    const output_row* row = OUTPUTS;
    while (row->driver != nullptr && std::strcmp(row->driver, driver) != 0)
        ++row;
    return *row;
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
// another records a list; the name is checked here, the file looked at once
// the output starts.
bool names_a_file_to_append_to(destination& d)
{
    if (d.driver == nullptr || !writes_wav(d.driver)) {
        complain(reason_of("AUDIODEV=%s", d.device).text, "only a WAV file can be appended to (set AUDIODRIVER=wav)");
        return false;
    }
    if (d.device[1] == '\0') {
        complain("AUDIODEV=+", "no file named to append to");
        return false;
    }
    ++d.device;
    return true;
}

// Starts the next output of the default list that can serve; false when none is left.
bool start_next_default(destination& d)
{
    while (d.next_row < ROW_COUNT) {
        const output_row& row = OUTPUTS[d.next_row++];
        if (row.on_default_list == listed::by_name_only)
            continue;
        d.driver = row.driver;
        d.out.reset(); // one output at a time
        d.out = row.make();
        d.shown = d.out->start(d.driver, d.device, true);
        text why = d.shown != nullptr ? nullptr : copy_of(d.out->why());
        if (d.shown != nullptr || why != nullptr || row.on_default_list != listed::by_default_unnamed_when_aside)
            d.tried[d.tried_count++] = {row.driver, std::move(why)};
        if (d.shown != nullptr)
            return true;
    }
    d.out.reset();
    return false;
}

// "pulseaudio: Connection refused; alsa; oss: ...": each default tried, and its reason if it gave one.
reason tried_list(const destination& d)
{
    reason list;
    size_t length = 0;
    for (size_t i = 0; i < d.tried_count && length < sizeof list.text; ++i) {
        const char* why = d.tried[i].why.get();
        const int n = std::snprintf(list.text + length, sizeof list.text - length, "%s%s%s%s", i > 0 ? "; " : "",
                                    d.tried[i].driver, why != nullptr ? ": " : "", why != nullptr ? why : "");
        length = n > 0 ? length + static_cast<size_t>(n) : length;
    }
    return list;
}

} // namespace

bool choose_destination(destination& d)
{
    d.driver = environment("AUDIODRIVER");
    d.device = environment("AUDIODEV");
    const bool appending = d.device != nullptr && d.device[0] == '+';
    if (appending && !names_a_file_to_append_to(d))
        return false;
    if (d.driver == nullptr) {
        start_next_default(d);
        return true;
    }
    d.chosen = true;
    if (appending) {
        d.out = append_output();
        d.shown = d.out->start(d.driver, d.device, false);
        if (d.shown != nullptr || d.out->why() != nullptr) {
            if (d.shown == nullptr)
                complain(d.device, d.out->why());
            return d.shown != nullptr;
        }
        // A file that is missing or empty is written anew, by the driver.
    }
    const output_row& row = output_named(d.driver);
    d.names_a_sink = row.names_a_sink;
    d.out.reset();
    d.out = row.make();
    d.shown = d.out->start(d.driver, d.device, false);
    if (d.shown == nullptr && d.out->why() != nullptr)
        complain(reason_of("AUDIODRIVER=%s", d.driver).text, d.out->why());
    return d.shown != nullptr;
}

bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick)
{
    constexpr const char* NONE_OPENED = "no audio device could be opened";
    if (d.chosen) {
        if (d.out->begin(title, format, tick))
            return true;
        const char* why = d.out->why();
        complain(
            NONE_OPENED,
            reason_of("%s (%s)%s%s", d.shown, d.driver, why != nullptr ? ": " : "", why != nullptr ? why : "").text);
        if (d.device != nullptr && d.names_a_sink)
            complain(nullptr, DEVICE_NEEDS);
        d.out.reset();
        return false;
    }
    for (; d.out != nullptr; start_next_default(d)) {
        const sox_signalinfo_t wanted = format;
        if (d.out->begin(title, format, tick))
            return true;
        format = wanted;
        d.tried[d.tried_count - 1].why = copy_of(d.out->why());
        d.out->finish();
    }
    complain(NONE_OPENED,
             reason_of("%s (tried %s)", d.device != nullptr ? d.device : "default", tried_list(d).text).text);
    complain(nullptr, d.device != nullptr ? DEVICE_NEEDS : DEFAULT_NEEDS);
    return false;
}

size_t pipewire_held_frames(double rate)
{
    constexpr double HELD_GOING_UP = 24;
    constexpr double HELD_GOING_DOWN_AT_MOST_S = 0.0005;
    return static_cast<size_t>(std::ceil(std::max(HELD_GOING_UP, rate * HELD_GOING_DOWN_AT_MOST_S)));
}
