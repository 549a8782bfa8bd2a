// Where the sound of one file comes from: its runs of sound for libsox to
// decode, and silences. A VOC file is walked block by block as it plays
// (source_voc.cpp); any other file is libsox's (source_sox.cpp).
#pragma once

#include <sox.h>

#include "complaint.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// What plays next: a run of sound to decode from `in`, or `frames` of silence at `rate`.
struct run {
    sox_format_t* in;
    uint64_t frames;
    double rate;
};

// `fault`: something went wrong that is to be told, and the file goes on.
enum class next { sound, silence, fault, end };

struct source {
    const char* name = nullptr; // the file as messages name it
    sox_signalinfo_t signal{};  // the format it plays in
    double seconds = -1;        // negative when unknown
    bool damaged = false;       // it plays only in part

    source() = default;
    source(const source&) = delete;
    source& operator=(const source&) = delete;
    // Closes the file, and the run playing.
    virtual ~source() = default;

    // The next run, valid until the next call; at a fault, `why`.
    virtual next next_run(run& r, reason& why) = 0;
    // After a run of sound has played: what went wrong decoding it, if
    // anything worth a line of its own; `played_any` when any of the file was heard.
    virtual bool decoding_fault(const run&, bool /*played_any*/, reason& /*why*/) { return false; }
};

using source_ptr = std::unique_ptr<source>;

// Opens one file and, unless quiet, says what it is. nullptr when it cannot
// play, and `why`; a file that plays only in part says its fault in `why`
// too, which is otherwise left empty.
source_ptr open_source(const char* name, bool quiet, reason& why);
