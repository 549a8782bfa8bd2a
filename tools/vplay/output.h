// The output table: where decoded sound goes. Each output lives in a file of
// its own behind the operations below; one of them is open at a time.
#pragma once

#include <sox.h>

#include "owners.h"

#include <cstddef>
#include <cstdint>

// What an output calls about every tenth of a second while it waits for the
// device, so that the player can draw its progress line.
struct output_tick {
    void (*call)(void* data);
    void* data;
};

struct output {
    // Readies it for `driver` (AUDIODRIVER's value, or a name from the default
    // list) and `device` (nullptr: the default one), before any file is open.
    // Returns the device as messages name it, or nullptr when it cannot serve
    // them, after a line saying why unless `probing`.
    const char* (*start)(const char* driver, const char* device, bool probing);
    // Opens it, or readies it for the next file, for sound in `format`, which
    // it then sets to the format it takes: what the file is converted to.
    // `title` names what plays; `tick`, if not null, is called while it waits.
    // False when it could not be opened.
    bool (*open)(const char* title, sox_signalinfo_t& format, const output_tick* tick);
    // Samples in that format, whole frames, all channels interleaved.
    bool (*write)(const sox_sample_t* samples, size_t count);
    // Returns when everything written has been heard.
    bool (*drain)();
    // Seconds of what was written that are still to be heard, where known.
    double (*delay)();
    void (*close)();
    // Why the last start, open or write failed, as the driver or the server
    // put it; nullptr when it gave no reason. Valid until the next call.
    const char* (*why)();
};

extern const output out_sox;
extern const output out_append;
#ifndef _WIN32
extern const output out_pulse;
extern const output out_pipewire;
#endif

// The host's default outputs, tried in turn when AUDIODRIVER is unset.
constexpr size_t MOST_DEFAULTS = 4;

// The output the environment chooses, and how messages name it.
struct destination {
    const output* out = nullptr;
    const char* driver = nullptr; // AUDIODRIVER, or the default being tried
    const char* device = nullptr; // AUDIODEV
    const char* shown = nullptr;  // the device as messages name it
    bool chosen = false;          // by AUDIODRIVER, or else one of the default list
    size_t next_default = 0;
    text why_not[MOST_DEFAULTS]; // why each default tried did not open
    bool tried[MOST_DEFAULTS] = {};
};

// False after saying why the environment names no output vplay can use.
bool choose_destination(destination& d);

// Opens the destination for the first file, trying the default list in
// turn; false after saying that none opened.
bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick);

// A sample rounded to `bits` (8 to 32) as libsox's writers round it, the
// top clipped.
inline int32_t rounded_to(sox_sample_t sample, unsigned bits)
{
    if (bits >= 32)
        return sample;
    const int32_t half = int32_t{1} << (31 - bits);
    if (sample > SOX_SAMPLE_MAX - half)
        return (int32_t{1} << (bits - 1)) - 1;
    return (sample + half) >> (32 - bits);
}

// A WAV file counts its bytes in 32 bits: after a header of `header_bytes`,
// at most this many frames of `frame_bytes` fit, its pad byte included.
uint64_t wav_frames_at_most(uint64_t header_bytes, unsigned frame_bytes);
// Why a WAV file takes no more.
extern const char* const WAV_FULL;
