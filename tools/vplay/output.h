// The output table: where decoded sound goes. Each output lives in a file of
// its own behind the operations below; one of them is open at a time.
#pragma once

#include <sox.h>

#include <cstddef>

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
};

extern const output out_sox;
#ifndef _WIN32
extern const output out_pulse;
#endif

// The output the environment chooses; `name` is what messages call it.
struct destination {
    const output* out = nullptr;
    const char* driver = nullptr;
    const char* device = nullptr;
    bool chosen = false; // by AUDIODRIVER, or else one of the default list
    size_t next_default = 0;
    char name[256] = "";
};

// False after saying why the environment names no output vplay can use.
bool choose_destination(destination& d);

// Opens the destination for the first file, trying the default list in
// turn; false after saying that none opened.
bool open_destination(destination& d, const char* title, sox_signalinfo_t& format, const output_tick* tick);
