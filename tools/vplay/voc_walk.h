// The walk of a VOC file's blocks as they are read: what plays, in what
// order, for how long. It hands out runs of sound, their bytes as they come
// over as many blocks as a run has, and silences, and plays a repeat's body
// again. Rates stay as the file gives them, lengths in frames. Freestanding,
// for every player: no heap (a stream's repeat is kept on the caller's
// tape), no floating point, no library.
#pragma once

#include "voc_format.h"
#include "voc_reader.h"

#include <stddef.h>
#include <stdint.h>

namespace voc {

// A run of sound, or a silence, as the walk meets it.
struct piece {
    bool silent = false;
    unsigned channels = 1;
    unsigned codec = PCM8;
    // The rate: a new-format block's (9) in hertz; else a time constant, a
    // byte of block 1 or 3, or the word of a block 8 (`extended`).
    bool new_format = false;
    bool extended = false;
    unsigned time_constant = 0;
    uint32_t hertz = 0;
    uint64_t frames = 0; // of a silence

    bool operator==(const piece&) const = default;
};

// Frames a run's sound of `length` bytes holds, as libsox decodes them.
uint64_t frames_of(const piece& p, uint64_t length);
// Nanoseconds `frames` of the piece last, to the nearest; the largest
// number where they would not fit.
uint64_t nanoseconds_of(const piece& p, uint64_t frames);

// What can be wrong in a file; the first fault found is kept.
enum class problem : unsigned char {
    none,
    header_cut_short,
    first_block_inside_header,
    first_block_past_end,
    block_header_cut_short,
    block_longer_than_file,
    block_too_short,
    unknown_block,   // `number` is its type
    unknown_coding,  // `number` is the coding
    unplayable_rate, // `sound` is the piece
    continued_unstarted,
    repeat_in_repeat,
    repeat_end_unstarted,
    repeat_past_tape,
    repeat_unended,
};

struct fault {
    problem what = problem::none;
    uint64_t at = 0; // the file's byte where the block starts
    unsigned number = 0;
    piece sound{};

    bool operator==(const fault&) const = default;
};

// The fault in words, without its number or place: "unknown block type".
const char* words_of(problem p);

// How a piece's sound goes on: a block 8's coding waiting for its block 1,
// and the sound a continuation goes on with.
struct sound_context {
    bool extension_waits = false;
    piece extension{};
    bool have_last = false;
    piece last{};
    bool skipping = false; // the sound being continued cannot be played
};

struct walk {
    reader bytes;
    bool ended = false;
    // The block whose header is read, not yet acted on.
    struct {
        bool pending = false;
        unsigned type = END;
        uint64_t at = 0, length = 0;
        bool cut = false; // longer than the file
    } block;
    sound_context context;
    // The run being handed out: its sound left in the block being read, and
    // its bytes so far.
    struct {
        bool open = false;
        piece sound{};
        uint64_t block_left = 0;
        bool maybe_short = false; // a new-format block, perhaps written 8 bytes short
        uint64_t bytes = 0;
    } run;
    // The repeat being played, and the walk as its body starts.
    struct {
        bool open = false;
        uint64_t at = 0, body = 0;
        unsigned times = 0, round = 0;
        bool plays = false; // the body holds a piece
        bool again = false; // its body ended, to be played again
        uint64_t body_length = 0;
        sound_context at_body;
    } repeat;
    uint64_t length = 0; // nanoseconds met so far
    fault first_fault;
};

// Starts a walk at the beginning of the file (voc_reader.h for `head` and
// `tape`). A file that can seek needs no tape.
void start(walk& w, const input& in, const unsigned char* head, size_t length, unsigned char* tape = nullptr,
           size_t tape_room = 0);

// `again`: a repeat's body has ended and plays again at the next call,
// unless `leave_repeat` is called first.
enum class step { sound, silence, again, end };

// What plays next: a run of sound, read with `read_sound`, or a silence;
// what is left unread of the run before is passed over.
step next_piece(walk& w, piece& p);

// Up to `room` more bytes of the run's sound; 0 at the run's end.
size_t read_sound(walk& w, unsigned char* to, size_t room);

// Passes over what is left of the run; its bytes, all told.
uint64_t pass_run(walk& w);

// Goes on past the repeat whose body has ended, its later rounds counted in
// the walk's length but not played.
void leave_repeat(walk& w);

} // namespace voc
