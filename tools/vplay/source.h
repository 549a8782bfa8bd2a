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
    // A source is made in the room its caller lends (source_room), never on
    // the heap; this keeps the C++ library's own delete, which the deleting
    // destructor would name, out of vplay's start-up.
    static void operator delete(void*) {}

    // The next run, valid until the next call; at a fault, `why`.
    virtual next next_run(run& r, reason& why) = 0;
    // After a run of sound has played: what went wrong decoding it, if
    // anything worth a line of its own; `played_any` when any of the file was heard.
    virtual bool decoding_fault(const run&, bool /*played_any*/, reason& /*why*/) { return false; }
};

// Where a source is made: room the caller lends, so that playing a file asks
// for no memory of its own, and running out of it stays libsox's to say.
struct source_room {
    alignas(std::max_align_t) unsigned char bytes[72 * 1024];
};

// Ends a source where it was made.
struct end_source {
    void operator()(source* s) const { s->~source(); }
};
using source_ptr = std::unique_ptr<source, end_source>;

// Opens one file and, unless quiet, says what it is. nullptr when it cannot
// play, and `why`; a file that plays only in part says its fault in `why`
// too, which is otherwise left empty.
source_ptr open_source(const char* name, bool quiet, source_room& room, reason& why);
