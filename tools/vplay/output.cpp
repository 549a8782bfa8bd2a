// Choosing the output. Like sox's play, AUDIODRIVER and AUDIODEV choose the
// driver and the device; otherwise the first of the host's own outputs that
// opens is used. "pulseaudio" (libsox's name for it) and "pulse" are our own
// output to the sound server; libsox's drivers serve every other name.
#include "output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct table_entry {
    const char* driver;
    const output* out;
};

// The host's own sound output comes first.
#ifdef _WIN32
constexpr table_entry DEFAULTS[] = {{"waveaudio", &out_sox}};
constexpr const char* DEFAULT_LIST = "waveaudio";
#else
constexpr table_entry DEFAULTS[] = {{"pulseaudio", &out_pulse}, {"alsa", &out_sox}, {"oss", &out_sox}};
constexpr const char* DEFAULT_LIST = "pulseaudio, alsa, oss";
#endif
constexpr size_t DEFAULT_COUNT = sizeof DEFAULTS / sizeof DEFAULTS[0];

// Our own outputs by AUDIODRIVER's name; libsox's drivers serve every other.
const output* output_named([[maybe_unused]] const char* driver)
{
#ifndef _WIN32
    if (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0)
        return &out_pulse;
#endif
    return &out_sox;
}

const char* environment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Starts the next output of the default list that can serve; false when none is left.
bool start_next_default(destination& d)
{
    while (d.next_default < DEFAULT_COUNT) {
        const table_entry& e = DEFAULTS[d.next_default++];
        if (const char* device = e.out->start(e.driver, d.device, true)) {
            d.out = e.out;
            std::snprintf(d.name, sizeof d.name, "%s (%s)", device, e.driver);
            return true;
        }
    }
    d.out = nullptr;
    return false;
}

} // namespace

bool choose_destination(destination& d)
{
    d.driver = environment("AUDIODRIVER");
    d.device = environment("AUDIODEV");
    if (d.driver == nullptr) {
        start_next_default(d);
        return true;
    }
    d.chosen = true;
    d.out = output_named(d.driver);
    const char* device = d.out->start(d.driver, d.device, false);
    if (device == nullptr)
        return false;
    std::snprintf(d.name, sizeof d.name, "%s (%s)", device, d.driver);
    return true;
}

bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick)
{
    if (d.chosen) {
        if (d.out->open(title, format, tick))
            return true;
        d.out->close();
        d.out = nullptr;
    } else {
        for (; d.out != nullptr; start_next_default(d)) {
            const sox_signalinfo_t wanted = format;
            if (d.out->open(title, format, tick))
                return true;
            format = wanted;
            d.out->close();
        }
        std::snprintf(d.name, sizeof d.name, "%s (tried %s)", d.device != nullptr ? d.device : "default", DEFAULT_LIST);
    }
    std::fprintf(stderr, "vplay: no audio device could be opened: %s\n", d.name);
    return false;
}
