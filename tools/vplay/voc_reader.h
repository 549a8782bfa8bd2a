// A VOC file's bytes for the walk, in order: the head its caller read
// already, then the input; a few bytes looked at before they are read; and
// from a stream, the body of a repeat kept on a tape the caller lends, to be
// read again. Freestanding, for every player's VOC walk.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace voc {

// Where a file's bytes come from, in order. `read` returns fewer than asked
// where it must, and 0 at the end. A file that can `seek` (to an offset from
// its start) says its size; a stream has no `seek`.
struct input {
    size_t (*read)(void* data, unsigned char* to, size_t room);
    bool (*seek)(void* data, uint64_t offset);
    void* data;
    uint64_t size;
};

// The most `look_ahead` shows.
constexpr size_t LOOK_AHEAD = 32;

struct reader {
    input in{};
    uint64_t offset = 0; // in the file, of the next byte read
    const unsigned char* head = nullptr;
    size_t head_length = 0;
    unsigned char ahead[LOOK_AHEAD] = {};
    size_t ahead_at = 0, ahead_end = 0;
    // The tape: the caller's memory, what is kept on it, and where a
    // reading of it again is.
    unsigned char* tape = nullptr;
    size_t tape_room = 0, tape_length = 0, tape_at = 0;
    bool keeping = false, replaying = false, tape_full = false;
};

// Reads from the start of the file, whose first `length` bytes `head` holds
// if the caller has read them already; both `head` and `tape` stay the
// caller's, and must last as long as the reading.
void start_reading(reader& r, const input& in, const unsigned char* head, size_t length, unsigned char* tape,
                   size_t tape_room);

// Up to `room` of the next bytes; 0 at the end of the file.
size_t read_some(reader& r, unsigned char* to, size_t room);
// `n` bytes, fewer only at the end of the file.
size_t read_all(reader& r, unsigned char* to, size_t n);
// Up to `n` (at most LOOK_AHEAD) of the next bytes, left to be read.
size_t look_ahead(reader& r, unsigned char* to, size_t n);
// Passes over `n` bytes; false where the file ends first.
bool skip(reader& r, uint64_t n);

// Whether the bytes left are known: a file that can seek, read from itself.
bool knows_end(const reader& r);
// The bytes left where `knows_end`.
uint64_t bytes_left(const reader& r);

// Keeps what a stream reads from here on, as long as the tape holds it.
void keep_from_here(reader& r);
void stop_keeping(reader& r);
// Reads again from `at`, where the bytes kept began: a file that can seek
// goes back; a stream replays the tape. False where the tape could not hold
// them all.
bool read_again(reader& r, uint64_t at);

} // namespace voc
