// The output table: where decoded sound goes. Each output lives in a file of
// its own behind the operations below; one of them is made at a time.
#pragma once

#include <sox.h>

#include "owners.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// What an output calls about every tenth of a second while it waits for the
// device, so that the player can draw its progress line.
struct output_tick {
    void (*call)(void* data);
    void* data;
};

// One output, made for one run of vplay; its operations fill why() rather
// than say anything.
struct output {
    virtual ~output() = default;
    // Readies it for `driver` (AUDIODRIVER's value, or a name from the default
    // list) and `device` (nullptr: the default one), before any file is open.
    // Returns the device as messages name it, or nullptr when it cannot
    // serve them; `probing`, it is one of the default list. Stepping aside
    // without a reason, it is not for this machine and the next one is tried.
    virtual const char* start(const char* driver, const char* device, bool probing) = 0;
    // Opens it, or readies it for the next file, for sound in `format`, which
    // it then sets to the format it takes: what the file is converted to.
    // `title` names what plays; `tick`, if not null, is called while it waits.
    // False when it could not be opened.
    virtual bool begin(const char* title, sox_signalinfo_t& format, const output_tick* tick) = 0;
    // Samples in that format, whole frames, all channels interleaved.
    virtual bool put(const sox_sample_t* samples, size_t count) = 0;
    // Returns when everything put has been heard.
    virtual bool drain() = 0;
    // Seconds of what was put that are still to be heard, where known.
    virtual double delay() = 0;
    // Lets go of the device.
    virtual void finish() = 0;
    // Why the last start, begin, put or drain failed, as the driver or the
    // server put it; nullptr when it gave no reason. Valid until the next call.
    virtual const char* why() = 0;
};

// Each output's maker, in the output's own file.
std::unique_ptr<output> sox_output();    // libsox's drivers and file types
std::unique_ptr<output> append_output(); // the end of a WAV file
#ifndef _WIN32
std::unique_ptr<output> pulse_output();    // the sound server, on libpulse
std::unique_ptr<output> pipewire_output(); // PipeWire, straight
#endif

// The host's default outputs, tried in turn when AUDIODRIVER is unset.
constexpr size_t MOST_DEFAULTS = 4;

// A default output tried, and why it did not open if it said.
struct tried_output {
    const char* driver;
    text why;
};

// The output the environment chooses, and how messages name it.
struct destination {
    std::unique_ptr<output> out;
    const char* driver = nullptr; // AUDIODRIVER, or the default being tried
    const char* device = nullptr; // AUDIODEV
    const char* shown = nullptr;  // the device as messages name it
    bool chosen = false;          // by AUDIODRIVER, or else one of the default list
    bool names_a_sink = false;    // AUDIODEV names a sink or a device of the host's own sound output
    size_t next_row = 0;          // of the output table, for the default list
    tried_output tried[MOST_DEFAULTS];
    size_t tried_count = 0;
};

// False after saying why the environment names no output vplay can use.
bool choose_destination(destination& d);

// Opens the destination for the first file, trying the default list in
// turn; false after saying that none opened.
bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick);

// PipeWire's resampler holds back half its filter (24 samples of the clip's
// rate going up, less than 0.5 ms going down), which only more sound pushes
// out: at 8 kHz the last 3 ms, measured lost without it. The frames of
// silence that follow a clip's end on PipeWire, whichever library feeds it.
size_t pipewire_held_frames(double rate);
