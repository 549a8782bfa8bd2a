// Walking a VOC file's blocks as they are read: sound, continuation, silence,
// marker, text, repeat, extended and new-format blocks, as Creative's file
// format describes them.
#include "voc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voc {

namespace {

constexpr char SIGNATURE[] = "Creative Voice File\x1a";
constexpr size_t HEADER_LENGTH = 0x1a;
constexpr unsigned ENDLESS = 0xffff;

enum block : unsigned {
    END = 0,
    SOUND = 1,
    CONTINUATION = 2,
    SILENCE = 3,
    MARKER = 4,
    TEXT = 5,
    REPEAT = 6,
    REPEAT_END = 7,
    EXTENDED = 8,
    NEW_FORMAT = 9,
};

using bytes = const unsigned char*;

unsigned word_at(bytes s, size_t at)
{
    return static_cast<unsigned>(s[at]) | static_cast<unsigned>(s[at + 1]) << 8;
}

uint32_t dword_at(bytes s, size_t at)
{
    return word_at(s, at) | static_cast<uint32_t>(word_at(s, at + 2)) << 16;
}

// Rates as the sound card derives them from a time constant.
double rate_of_byte(unsigned time_constant)
{
    return 1000000.0 / (256 - time_constant);
}

double rate_of_word(unsigned time_constant, unsigned channels)
{
    return 256000000.0 / (65536 - time_constant) / channels;
}

bool known_codec(unsigned c)
{
    return c <= PCM16 || c == ALAW || c == MULAW;
}

bool is_adpcm(unsigned c)
{
    return c == ADPCM4 || c == ADPCM3 || c == ADPCM2;
}

size_t least(size_t a, uint64_t b)
{
    return b < a ? static_cast<size_t>(b) : a;
}

void fault(walk& w, const char* what, uint64_t at)
{
    if (w.damage[0] == '\0')
        std::snprintf(w.damage, sizeof w.damage, "%s at byte %llu", what, static_cast<unsigned long long>(at));
}

// --- Reading: the caller's head, then the input; a repeat's body from the tape.

size_t raw(walk& w, unsigned char* to, size_t room)
{
    if (w.head_length > 0) {
        const size_t n = least(room, w.head_length);
        std::memcpy(to, w.head, n);
        w.head += n;
        w.head_length -= n;
        return n;
    }
    return w.in.read(w.in.data, to, room);
}

// What a stream's repeat will play again.
void record(walk& w, bytes from, size_t n)
{
    if (!w.recording || w.tape_full || n == 0)
        return;
    if (w.tape_length + n > w.tape_room) {
        // Grown as the body is read, up to what a repeat keeps.
        size_t room = w.tape_room == 0 ? 4096 : 2 * w.tape_room;
        while (room < w.tape_length + n && room < TAPE)
            room *= 2;
        void* grown = room <= TAPE ? std::realloc(w.tape.get(), room) : nullptr;
        if (grown == nullptr || w.tape_length + n > room) {
            w.tape_full = true;
            return;
        }
        (void)w.tape.release();
        w.tape.reset(static_cast<unsigned char*>(grown));
        w.tape_room = room;
    }
    std::memcpy(w.tape.get() + w.tape_length, from, n);
    w.tape_length += n;
}

size_t take(walk& w, unsigned char* to, size_t room)
{
    size_t n = 0;
    if (w.replaying) {
        n = least(room, w.tape_length - w.tape_at);
        std::memcpy(to, w.tape.get() + w.tape_at, n);
        w.tape_at += n;
        w.replaying = w.tape_at < w.tape_length;
    } else {
        if (w.ahead_at < w.ahead_end) {
            n = least(room, w.ahead_end - w.ahead_at);
            std::memcpy(to, w.ahead + w.ahead_at, n);
            w.ahead_at += n;
        } else
            n = raw(w, to, room);
        record(w, to, n);
    }
    w.offset += n;
    return n;
}

// Takes `n` bytes, fewer only at the end of the file.
size_t take_all(walk& w, unsigned char* to, size_t n)
{
    size_t got = 0;
    for (size_t more = 1; got < n && more > 0; got += more)
        more = take(w, to + got, n - got);
    return got;
}

// Up to `n` (at most the lookahead's size) of the bytes the walk takes next, left for it.
size_t peek(walk& w, unsigned char* to, size_t n)
{
    size_t got = 0;
    if (w.replaying) {
        got = least(n, w.tape_length - w.tape_at);
        std::memcpy(to, w.tape.get() + w.tape_at, got);
    }
    if (w.ahead_at > 0) {
        std::memmove(w.ahead, w.ahead + w.ahead_at, w.ahead_end - w.ahead_at);
        w.ahead_end -= w.ahead_at;
        w.ahead_at = 0;
    }
    for (size_t more = 1; got + w.ahead_end < n && more > 0; w.ahead_end += more)
        more = raw(w, w.ahead + w.ahead_end, least(sizeof w.ahead - w.ahead_end, n - got - w.ahead_end));
    const size_t from_ahead = least(n - got, w.ahead_end);
    std::memcpy(to + got, w.ahead, from_ahead);
    return got + from_ahead;
}

// Moves the walk on to `offset` of a file that can seek.
bool seek(walk& w, uint64_t offset)
{
    w.ahead_at = w.ahead_end = 0;
    w.head_length = 0;
    w.offset = offset;
    return w.in.seek(w.in.data, offset);
}

// Passes over `n` bytes of the block being read; false where the file ends first.
bool skip(walk& w, uint64_t n)
{
    const size_t ahead = w.ahead_end - w.ahead_at;
    if (w.in.seek != nullptr && !w.replaying && n > ahead)
        return seek(w, w.offset + n);
    unsigned char scratch[4096];
    while (n > 0) {
        const size_t got = take(w, scratch, least(sizeof scratch, n));
        if (got == 0) {
            fault(w, "block longer than the file", w.at);
            w.ended = true;
            return false;
        }
        n -= got;
    }
    return true;
}

// The fixed part of the block being read.
bool fields(walk& w, unsigned char* to, size_t n)
{
    if (take_all(w, to, n) == n)
        return true;
    fault(w, "block longer than the file", w.at);
    w.ended = true;
    return false;
}

// --- Blocks.

// The length a block of this type needs before its sound, if any.
uint64_t least_length(unsigned type)
{
    switch (type) {
    case SOUND:
    case MARKER:
    case REPEAT:
        return 2;
    case SILENCE:
        return 3;
    case EXTENDED:
        return 4;
    case NEW_FORMAT:
        return 12;
    default:
        return 0;
    }
}

// sox writes a new-format block's length 8 short of its sound: such a block
// reaches exactly to the end block at the file's end. Where an end block
// follows the length as written, that is the end, and what comes after it is
// no sound. `distance` is from here to the end of the block as written.
bool short_by_sox(walk& w, size_t distance)
{
    unsigned char rest[24];
    const size_t got = peek(w, rest, distance + 10);
    return got == distance + 9 && rest[distance + 8] == END && rest[distance] != END;
}

// Reads the next block's header; false at the end of the walk.
bool read_header(walk& w)
{
    if (w.pending)
        return true;
    if (w.ended)
        return false;
    unsigned char h[4];
    w.at = w.offset;
    if (take_all(w, h, 1) == 0 || h[0] == END) {
        w.ended = true;
        return false;
    }
    if (take_all(w, h + 1, 3) != 3) {
        fault(w, "block header cut short", w.at);
        w.ended = true;
        return false;
    }
    w.type = h[0];
    w.length = word_at(h, 1) | static_cast<uint64_t>(h[3]) << 16;
    if (w.type == NEW_FORMAT && w.length < least_length(NEW_FORMAT) && short_by_sox(w, w.length))
        w.length += 8;
    // A file that can seek shows a cut block at once; a stream where it ends.
    w.cut = w.in.seek != nullptr && !w.replaying && w.length > w.in.size - w.offset;
    if (w.cut) {
        fault(w, "block longer than the file", w.at);
        w.length = w.in.size - w.offset;
    }
    w.pending = true;
    return true;
}

// Takes the block whose header is read; false if it is too short for its
// type, and passed over.
bool take_block(walk& w)
{
    w.pending = false;
    if (w.length >= least_length(w.type))
        return true;
    if (!w.cut)
        fault(w, "block too short for its type", w.at);
    if (skip(w, w.length) && w.cut)
        w.ended = true;
    return false;
}

// Passes over the rest of the block; a block cut short ends the walk.
void finish_block(walk& w, uint64_t rest)
{
    if (skip(w, rest) && w.cut)
        w.ended = true;
}

void extended_block(walk& w)
{
    unsigned char f[4];
    if (!fields(w, f, 4))
        return;
    w.extended = {true, word_at(f, 0), f[2], f[3] != 0 ? 2u : 1u};
    finish_block(w, w.length - 4);
}

void count(walk& w, double seconds)
{
    w.seconds += seconds;
    if (w.in_repeat)
        w.body_seconds += seconds;
}

// The run ends: in a survey, its length counts.
void end_run(walk& w)
{
    w.in_run = false;
    w.block_left = 0;
    w.carry_length = 0;
    const uint64_t frames = frames_of(w.run, w.run_bytes);
    if (!w.survey)
        return;
    count(w, static_cast<double>(frames) / w.run.rate);
    if (frames > 0 && !w.sounded) {
        w.sounded = true;
        w.first_sound = w.run;
    }
}

void unknown_block(walk& w)
{
    if (w.damage[0] == '\0') {
        char what[32];
        std::snprintf(what, sizeof what, "unknown block type %u", w.type);
        fault(w, what, w.at);
    }
    finish_block(w, w.length);
}

// At the end of a block of the run's sound: the next block of it, past the
// blocks that hold none; false where the run ends.
bool run_block(walk& w)
{
    if (w.sox_short) {
        w.sox_short = false;
        if (short_by_sox(w, 0)) {
            w.block_left = 8;
            return true;
        }
    }
    if (w.cut)
        w.ended = true;
    while (read_header(w)) {
        switch (w.type) {
        case CONTINUATION:
            take_block(w);
            w.block_left = w.length;
            return true;
        case MARKER:
        case TEXT:
            if (take_block(w))
                finish_block(w, w.length);
            break;
        case EXTENDED:
            if (take_block(w))
                extended_block(w);
            break;
        case SOUND:
        case SILENCE:
        case REPEAT:
        case REPEAT_END:
        case NEW_FORMAT:
            return false; // for next()
        default:
            take_block(w);
            unknown_block(w);
        }
    }
    return false;
}

// Passes over what is left of the run.
void pass_run(walk& w)
{
    do {
        const uint64_t n = w.block_left;
        w.block_left = 0;
        if (!skip(w, n))
            break;
        w.run_bytes += n;
    } while (run_block(w));
    end_run(w);
}

// A run of sound starts, or its coding cannot be played; true when it plays.
bool start_run(walk& w, const piece& p, uint64_t data)
{
    char what[64] = "";
    // Block 1 knows only 8-bit sound and its ADPCM packings.
    if (!known_codec(p.codec) || (!p.new_format && p.codec > ADPCM2))
        std::snprintf(what, sizeof what, "sound of unknown coding %u", p.codec);
    else if (p.channels == 0 || !(p.rate >= MIN_RATE && p.rate <= MAX_RATE))
        std::snprintf(what, sizeof what, "sound of %u channels at %.0f Hz", p.channels, p.rate);
    if (what[0] != '\0') {
        fault(w, what, w.at);
        w.skipping = true;
        return false;
    }
    w.skipping = false;
    w.have_last = true;
    w.last = p;
    w.run_open = true;
    w.in_run = true;
    w.run = p;
    w.block_left = data;
    w.carry_length = 0;
    w.run_bytes = 0;
    if (p.codec == PCM16 || p.codec == ALAW || p.codec == MULAW)
        w.wide = true;
    return true;
}

bool sound_block(walk& w)
{
    unsigned char f[2];
    if (!fields(w, f, 2))
        return false;
    piece p{};
    if (w.extended.waiting) {
        p.extended = true;
        p.time_constant = w.extended.constant;
        p.codec = w.extended.codec;
        p.channels = w.extended.channels;
        p.rate = rate_of_word(p.time_constant, p.channels);
        w.extended.waiting = false;
    } else {
        p.time_constant = f[0];
        p.codec = f[1];
        p.channels = 1;
        p.rate = rate_of_byte(p.time_constant);
    }
    if (start_run(w, p, w.length - 2))
        return true;
    finish_block(w, w.length - 2);
    return false;
}

bool new_format_block(walk& w)
{
    unsigned char f[12];
    if (!fields(w, f, 12))
        return false;
    piece p{};
    p.new_format = true;
    p.rate = dword_at(f, 0);
    p.channels = f[5];
    p.codec = word_at(f, 6);
    if (start_run(w, p, w.length - 12)) {
        w.sox_short = true;
        return true;
    }
    finish_block(w, w.length - 12);
    if (!w.ended && short_by_sox(w, 0))
        finish_block(w, 8);
    return false;
}

// A continuation after a silence or a repeat goes on as a new run, coded the same.
bool continuation_block(walk& w)
{
    if (!w.skipping && !w.have_last)
        fault(w, "sound continued without a start", w.at);
    if (w.skipping || !w.have_last) {
        finish_block(w, w.length);
        return false;
    }
    piece p = w.last;
    return start_run(w, p, w.length);
}

bool silence_block(walk& w, piece& p)
{
    unsigned char f[3];
    if (!fields(w, f, 3))
        return false;
    p = {};
    p.silent = true;
    p.channels = 1;
    p.time_constant = f[2];
    p.rate = rate_of_byte(p.time_constant);
    p.frames = word_at(f, 0) + 1ULL;
    w.run_open = false;
    count(w, static_cast<double>(p.frames) / p.rate);
    finish_block(w, w.length - 3);
    return true;
}

void repeat_block(walk& w)
{
    unsigned char f[2];
    if (!fields(w, f, 2))
        return;
    if (w.in_repeat) {
        fault(w, "repeat inside a repeat", w.at);
        finish_block(w, w.length - 2);
        return;
    }
    const unsigned times = word_at(f, 0);
    const uint64_t at = w.at;
    w.run_open = false;
    finish_block(w, w.length - 2);
    // The body plays once, then count times more; an endless one just once.
    w.in_repeat = true;
    w.repeat_at = at;
    w.times = times == ENDLESS ? 1 : times + 1;
    w.round = 0;
    w.body = w.offset;
    w.body_seconds = 0;
    w.body_plays = false;
    w.body_have_last = w.have_last;
    w.body_last = w.last;
    w.body_extended = w.extended;
    w.body_skipping = w.skipping;
    w.recording = w.in.seek == nullptr && w.times > 1;
    w.tape_length = 0;
    w.tape_full = false;
}

void repeat_end_block(walk& w)
{
    finish_block(w, w.length);
    if (!w.in_repeat) {
        fault(w, "repeat end without a start", w.at);
        return;
    }
    w.run_open = false;
    // A body with nothing in it to play has nothing the next time either.
    if (++w.round >= w.times || w.ended || !w.body_plays)
        ;
    else if (w.survey)
        w.seconds += w.body_seconds * (w.times - 1);
    else if (w.in.seek == nullptr && w.tape_full)
        fault(w, "repeat longer than vplay keeps of a stream", w.repeat_at);
    else {
        // The body again, from the walk as it stood at its start.
        w.have_last = w.body_have_last;
        w.last = w.body_last;
        w.extended = w.body_extended;
        w.skipping = w.body_skipping;
        if (w.in.seek != nullptr)
            seek(w, w.body);
        else {
            w.replaying = w.tape_length > 0;
            w.tape_at = 0;
            w.offset = w.body;
        }
        return;
    }
    w.in_repeat = false;
    w.recording = false;
}

unsigned char* put(unsigned char* out, uint32_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i) & 0xff);
    return out;
}

unsigned char* put_block_header(unsigned char* out, unsigned type, size_t length)
{
    *out++ = static_cast<unsigned char>(type);
    return put(out, static_cast<uint32_t>(length), 3);
}

// A piece the walk meets, for the caller.
step met(walk& w, piece& p, step s)
{
    if (s == step::sound)
        p = w.run;
    w.body_plays = w.body_plays || w.in_repeat;
    return s;
}

} // namespace

bool is_voc(const unsigned char* head, size_t size)
{
    return size >= SIGNATURE_LENGTH && std::memcmp(head, SIGNATURE, SIGNATURE_LENGTH) == 0;
}

uint64_t frames_of(const piece& p, uint64_t length)
{
    uint64_t samples = 0;
    switch (p.codec) {
    case ADPCM4:
    case ADPCM3:
    case ADPCM2:
        // One plain sample, then 2, 3 or 4 a byte; libsox needs a coded
        // byte after the plain one.
        samples = length < 2 ? 0 : 1 + (length - 1) * (p.codec + 1);
        break;
    case PCM16:
        samples = length / 2;
        break;
    default:
        samples = length;
    }
    return samples / p.channels;
}

void start(walk& w, const input& in, const unsigned char* head, size_t length, bool survey)
{
    w = walk();
    w.in = in;
    w.head = head;
    w.head_length = length;
    w.survey = survey;
    unsigned char h[HEADER_LENGTH];
    if (take_all(w, h, HEADER_LENGTH) < HEADER_LENGTH) {
        fault(w, "header cut short", 0);
        w.ended = true;
        return;
    }
    const uint64_t first = word_at(h, SIGNATURE_LENGTH);
    if (first < HEADER_LENGTH)
        fault(w, "first block inside the header", SIGNATURE_LENGTH);
    else if (in.seek != nullptr && first > in.size) {
        fault(w, "first block past the end of the file", SIGNATURE_LENGTH);
        w.ended = true;
    } else if (first > HEADER_LENGTH) {
        w.at = SIGNATURE_LENGTH;
        if (!skip(w, first - HEADER_LENGTH)) {
            w.damage[0] = '\0';
            fault(w, "first block past the end of the file", SIGNATURE_LENGTH);
        }
    }
}

step next(walk& w, piece& p)
{
    if (w.in_run)
        pass_run(w);
    while (read_header(w)) {
        if (!take_block(w))
            continue;
        switch (w.type) {
        case SOUND:
            if (sound_block(w))
                return met(w, p, step::sound);
            break;
        case CONTINUATION:
            if (continuation_block(w))
                return met(w, p, step::sound);
            break;
        case SILENCE:
            if (silence_block(w, p))
                return met(w, p, step::silence);
            break;
        case MARKER:
        case TEXT:
            finish_block(w, w.length);
            break;
        case REPEAT:
            repeat_block(w);
            break;
        case REPEAT_END:
            repeat_end_block(w);
            break;
        case EXTENDED:
            extended_block(w);
            break;
        case NEW_FORMAT:
            if (new_format_block(w))
                return met(w, p, step::sound);
            break;
        default:
            unknown_block(w);
        }
    }
    if (w.in_repeat) {
        fault(w, "repeat without an end", w.repeat_at);
        w.in_repeat = false;
    }
    return step::end;
}

size_t run_head(const walk& w, unsigned char (&to)[HEAD_ROOM])
{
    const piece& sound = w.run;
    unsigned char* out = to;
    std::memcpy(out, SIGNATURE, SIGNATURE_LENGTH);
    out += SIGNATURE_LENGTH;
    out = put(out, HEADER_LENGTH, 2);
    out = put(out, 0x0114, 2); // version 1.20
    out = put(out, 0x111f, 2); // and its check: the version's complement plus 0x1234
    // libsox takes a time constant of 0 for no rate at all; the source sets
    // the run's rate itself, so any other constant does.
    const unsigned time_constant = sound.time_constant != 0 ? sound.time_constant : 1;
    if (sound.extended) {
        out = put_block_header(out, EXTENDED, 4);
        out = put(out, time_constant, 2);
        *out++ = static_cast<unsigned char>(sound.codec);
        *out++ = sound.channels == 2 ? 1 : 0;
    }
    // A sound block with no sound of its own: the sound follows in continuations.
    if (sound.new_format) {
        out = put_block_header(out, NEW_FORMAT, 12);
        out = put(out, static_cast<uint32_t>(sound.rate), 4);
        *out++ = sound.codec == PCM16 ? 16 : 8;
        *out++ = static_cast<unsigned char>(sound.channels);
        out = put(out, sound.codec, 2);
        out = put(out, 0, 4);
    } else {
        out = put_block_header(out, SOUND, 2);
        *out++ = static_cast<unsigned char>(sound.extended ? 0 : time_constant);
        *out++ = static_cast<unsigned char>(sound.codec);
    }
    return static_cast<size_t>(out - to);
}

size_t stream(walk& w, unsigned char* to)
{
    if (!w.in_run)
        return 0;
    const piece& p = w.run;
    // Whole frames only, so that every block, and the next run, starts on its
    // first channel; ADPCM's bytes stand alone.
    const size_t frame = is_adpcm(p.codec) ? 1 : p.channels * (p.codec == PCM16 ? 2 : 1);
    unsigned char* const data = to + 4;
    for (;;) {
        while (w.block_left == 0)
            if (!run_block(w)) {
                end_run(w);
                return 0;
            }
        std::memcpy(data, w.carry, w.carry_length);
        const size_t got = take(w, data + w.carry_length, least(STREAM_ROOM - 4 - w.carry_length, w.block_left));
        if (got == 0) {
            fault(w, "block longer than the file", w.at);
            w.ended = true;
            end_run(w);
            return 0;
        }
        w.block_left -= got;
        const size_t have = w.carry_length + got;
        size_t whole = have / frame * frame;
        // libsox takes the first byte of ADPCM as its plain sample only with a coded one after it.
        if (w.run_bytes == 0 && is_adpcm(p.codec) && have < 2)
            whole = 0;
        w.carry_length = have - whole;
        std::memcpy(w.carry, data + whole, w.carry_length);
        if (whole == 0)
            continue;
        put_block_header(to, CONTINUATION, whole);
        w.run_bytes += whole;
        return 4 + whole;
    }
}

bool survey(walk& w, const input& in, const unsigned char* head, size_t length)
{
    start(w, in, head, length, true);
    piece p{};
    bool any = false;
    for (step s = next(w, p); s != step::end; s = next(w, p)) {
        if (!any)
            w.first = p;
        any = true;
    }
    return any;
}

} // namespace voc
