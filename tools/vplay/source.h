// One file to play, open and described: read once, from its start. A VOC
// file is walked block by block as it plays (voc_walk.cpp), handed out as
// runs of sound for libsox to decode (voc_stream.cpp) and silences; any
// other file is libsox's.
#pragma once

#include <sox.h>

#include "host.h"
#include "owners.h"
#include "voc_stream.h"
#include "voc_walk.h"

#include <cstddef>
#include <cstdint>

struct source {
    const char* name = nullptr;
    sox_signalinfo_t signal{}; // the format it plays in
    double seconds = -1;       // negative when unknown
    bool damaged = false;      // a VOC file that plays only in part

    int fd = -1;
    bool regular = false; // a file that can seek
    uint64_t size = 0;
    unsigned char head[voc::SIGNATURE_LENGTH] = {}; // its first bytes, read to tell its kind
    size_t head_length = 0;
    bool head_given = false; // handed on to libsox

    // A VOC file: its walk, with a tape for a stream's repeats, the piece met
    // before playing (a stream's), the run's plain stream, and whether the
    // file's fault is told.
    bool voc = false;
    voc::input file{};
    voc::walk walk;
    memory tape;
    bool held = false;
    voc::step held_step{};
    voc::piece held_piece{};
    voc::plain_stream plain;
    bool told = false;
    unsigned char block[voc::STREAM_ROOM] = {}; // what the feed writes next

    bool started = false; // an input other than VOC has been handed out
    feed bytes{};         // the thread that makes what libsox reads
    sox_file in;          // libsox's input, or the VOC run playing

    source() = default;
    source(const source&) = delete;
    source& operator=(const source&) = delete;
    ~source();
};

// Opens one file and, unless quiet, says what it is; false after saying why it could not.
bool open_source(const char* name, bool quiet, source& s);

// What plays next: a run of sound to decode from `in`, or `frames` of silence at `rate`.
struct run {
    sox_format_t* in;
    uint64_t frames;
    double rate;
};

enum class next { sound, silence, end };

// The next run, valid until the next call; a run libsox cannot take is
// left out, in a line of its own.
next next_run(source& s, run& r);

// After a file other than VOC has played: the fault libsox met decoding it,
// if any, in a line of its own; true when there was one.
bool tell_decoding_fault(source& s, const sox_format_t* in, bool played_any);
