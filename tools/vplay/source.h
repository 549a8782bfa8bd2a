// One file to play, open and described: libsox's input for every format but
// VOC, or a VOC file walked block by block (voc.cpp), handed out as runs of
// sound for libsox to decode and silences.
#pragma once

#include <sox.h>

#include "owners.h"
#include "voc.h"

#include <cstddef>
#include <cstdint>

// Where a VOC file is in its plan: the next piece, and the repeat being played.
struct voc_cursor {
    size_t at = 0;
    size_t repeat = 0; // the next repeat of the plan, or the one being played
    unsigned round = 0;
    bool looping = false;
};

struct source {
    const char* name = nullptr;
    sox_signalinfo_t signal{}; // the format it plays in
    double seconds = -1;       // negative when unknown
    bool damaged = false;      // a VOC file that plays only in part

    // A VOC file: its bytes, its plan and the plain stream of the run playing.
    memory file;
    size_t file_length = 0;
    voc_plan plan;
    voc_cursor cursor;
    memory stream;
    size_t first_sound = 0; // the piece `in` was opened on to learn the format
    bool first_open = false;
    bool started = false; // an input other than VOC has been handed out

    sox_file in; // libsox's input, or the VOC run playing
};

// Opens one file and, unless quiet, says what it is; false after saying why it could not.
bool open_source(const char* name, bool quiet, source& s);

// What plays next: a run of sound to decode from `in`, or `frames` of silence at `rate`.
struct run {
    sox_format_t* in;
    uint64_t frames;
    double rate;
};

enum class next { sound, silence, end, failed };

// The next run, valid until the next call.
next next_run(source& s, run& r);
