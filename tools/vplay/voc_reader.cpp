// Reading a VOC file for the walk: the caller's head, then the input, with
// a few bytes read ahead; a repeat's body from the tape.
#include "voc_reader.h"

namespace voc {

namespace {

// The comparison is made in 64 bits before narrowing. The result never exceeds `a`, so the cast
// loses nothing even where size_t is narrower than a file's length.
size_t least(size_t a, uint64_t b)
{
    return b < a ? static_cast<size_t>(b) : a;
}

// The file's own bytes: the caller's head first.
size_t from_file(reader& r, unsigned char* to, size_t room)
{
    if (r.head_length > 0) {
        const size_t n = least(room, r.head_length);
        __builtin_memcpy(to, r.head, n);
        r.head += n;
        r.head_length -= n;
        return n;
    }
    return r.in.read(r.in.data, to, room);
}

// A chunk goes on the tape whole or not at all. The first that does not fit ends the keeping, so
// that `read_again` refuses rather than play a body with a gap.
void keep(reader& r, const unsigned char* from, size_t n)
{
    if (!r.keeping || r.tape_full || n == 0)
        return;
    if (n > r.tape_room - r.tape_length) {
        r.tape_full = true;
        return;
    }
    __builtin_memcpy(r.tape + r.tape_length, from, n);
    r.tape_length += n;
}

// The bytes looked at and the caller's head belong to the old place, so both are dropped. Only for
// an input that has `seek`.
bool seek_to(reader& r, uint64_t offset)
{
    r.ahead_at = r.ahead_end = 0;
    r.head_length = 0;
    r.offset = offset;
    return r.in.seek(r.in.data, offset);
}

} // namespace

void start_reading(reader& r, const input& in, const unsigned char* head, size_t length, unsigned char* tape,
                   size_t tape_room)
{
    r = reader();
    r.in = in;
    r.head = head;
    r.head_length = length;
    r.tape = tape;
    r.tape_room = tape != nullptr ? tape_room : 0;
}

size_t read_some(reader& r, unsigned char* to, size_t room)
{
    size_t n = 0;
    if (r.replaying) {
        n = least(room, r.tape_length - r.tape_at);
        __builtin_memcpy(to, r.tape + r.tape_at, n);
        r.tape_at += n;
        // Replaying ends with the tape's last byte, so one read never spans tape and file: asked
        // for 10 with 4 left on the tape, it gives 4.
        r.replaying = r.tape_at < r.tape_length;
    } else {
        if (r.ahead_at < r.ahead_end) {
            n = least(room, r.ahead_end - r.ahead_at);
            __builtin_memcpy(to, r.ahead + r.ahead_at, n);
            r.ahead_at += n;
        } else
            n = from_file(r, to, room);
        // Bytes looked at ahead are kept only here, as they are taken, so none lands on the tape
        // twice.
        keep(r, to, n);
    }
    r.offset += n;
    return n;
}

size_t read_all(reader& r, unsigned char* to, size_t n)
{
    size_t got = 0;
    for (size_t more = 1; got < n && more > 0; got += more)
        more = read_some(r, to + got, n - got);
    return got;
}

size_t look_ahead(reader& r, unsigned char* to, size_t n)
{
    size_t got = 0;
    if (r.replaying) {
        got = least(n, r.tape_length - r.tape_at);
        __builtin_memcpy(to, r.tape + r.tape_at, got);
    }
    // Moved to the front, the unread bytes leave all the free room behind them for the loop below.
    // In a replay they follow the tape's last byte.
    if (r.ahead_at > 0) {
        __builtin_memmove(r.ahead, r.ahead + r.ahead_at, r.ahead_end - r.ahead_at);
        r.ahead_end -= r.ahead_at;
        r.ahead_at = 0;
    }
    for (size_t more = 1; got + r.ahead_end < n && more > 0; r.ahead_end += more)
        more = from_file(r, r.ahead + r.ahead_end, least(LOOK_AHEAD - r.ahead_end, n - got - r.ahead_end));
    const size_t from_ahead = least(n - got, r.ahead_end);
    __builtin_memcpy(to + got, r.ahead, from_ahead);
    return got + from_ahead;
}

bool skip(reader& r, uint64_t n)
{
    // A stream has to read what it passes over, which also puts it on the tape while keeping.
    if (r.in.seek != nullptr && !r.replaying && n > r.ahead_end - r.ahead_at)
        return seek_to(r, r.offset + n);
    unsigned char scratch[4096];
    while (n > 0) {
        const size_t got = read_some(r, scratch, least(sizeof scratch, n));
        if (got == 0)
            return false;
        n -= got;
    }
    return true;
}

bool knows_end(const reader& r)
{
    return r.in.seek != nullptr && !r.replaying;
}

uint64_t bytes_left(const reader& r)
{
    // `offset` leaves out bytes only looked at, so these still count as left.
    return r.in.size - r.offset;
}

void keep_from_here(reader& r)
{
    r.keeping = r.in.seek == nullptr;
    r.tape_length = 0;
    r.tape_full = false;
}

void stop_keeping(reader& r)
{
    r.keeping = false;
}

bool read_again(reader& r, uint64_t at)
{
    if (r.in.seek != nullptr) {
        seek_to(r, at);
        return true;
    }
    if (r.tape_full)
        return false;
    // With nothing kept, reading simply goes on from the input.
    r.replaying = r.tape_length > 0;
    r.tape_at = 0;
    r.offset = at;
    return true;
}

} // namespace voc
