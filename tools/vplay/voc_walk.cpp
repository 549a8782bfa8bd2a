// Walking a VOC file's blocks as they are read: sound, continuation,
// silence, marker, text, repeat, extended and new-format blocks, as the VOC
// format describes them.
#include "voc_walk.h"

#include "little_endian.h"

namespace voc {

namespace {

constexpr uint64_t LONGEST = ~uint64_t{0};

bool known_codec(unsigned c)
{
    return c <= PCM16 || c == ALAW || c == MULAW;
}

uint64_t sum(uint64_t a, uint64_t b)
{
    return b > LONGEST - a ? LONGEST : a + b;
}

// A quotient out of line: beside its remainder, 16-bit code would call a
// helper giving both, which the DOS runtime does not have.
[[gnu::noinline]] uint64_t quotient(uint64_t a, uint64_t c)
{
    return a / c;
}

// a * b / c to the nearest, or LONGEST; b * c must fit.
uint64_t scaled(uint64_t a, uint64_t b, uint64_t c)
{
    const uint64_t whole = quotient(a, c);
    if (b != 0 && whole > LONGEST / b)
        return LONGEST;
    const uint64_t rest = a - whole * c;
    return sum(whole * b, (rest * b + c / 2) / c);
}

void note(walk& w, problem what, uint64_t at, unsigned number = 0, const piece& sound = {})
{
    if (w.first_fault.what == problem::none)
        w.first_fault = {what, at, number, sound};
}

// The walk stops at a fault it cannot read past.
void stop(walk& w, problem what, uint64_t at)
{
    note(w, what, at);
    w.ended = true;
}

// Passes over `n` bytes of the block being read; false where the file ends first.
bool pass(walk& w, uint64_t n)
{
    if (skip(w.bytes, n))
        return true;
    stop(w, problem::block_longer_than_file, w.block.at);
    return false;
}

// The fixed part of the block being read.
bool read_fields(walk& w, unsigned char* to, size_t n)
{
    if (read_all(w.bytes, to, n) == n)
        return true;
    stop(w, problem::block_longer_than_file, w.block.at);
    return false;
}

void add_length(walk& w, uint64_t nanoseconds)
{
    w.length = sum(w.length, nanoseconds);
    if (w.repeat.open)
        w.repeat.body_length = sum(w.repeat.body_length, nanoseconds);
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
    unsigned char rest[LOOK_AHEAD];
    const size_t got = look_ahead(w.bytes, rest, distance + 10);
    return got == distance + 9 && rest[distance + 8] == END && rest[distance] != END;
}

// Reads the next block's header; false at the end of the walk.
bool read_header(walk& w)
{
    if (w.block.pending)
        return true;
    if (w.ended)
        return false;
    unsigned char h[4];
    w.block.at = w.bytes.offset;
    if (read_all(w.bytes, h, 1) == 0 || h[0] == END) {
        w.ended = true;
        return false;
    }
    if (read_all(w.bytes, h + 1, 3) != 3) {
        stop(w, problem::block_header_cut_short, w.block.at);
        return false;
    }
    w.block.type = h[0];
    w.block.length = le24(h + 1);
    if (w.block.type == NEW_FORMAT && w.block.length < least_length(NEW_FORMAT) &&
        short_by_sox(w, static_cast<size_t>(w.block.length)))
        w.block.length += 8;
    // A file that can seek shows a cut block at once; a stream where it ends.
    w.block.cut = knows_end(w.bytes) && w.block.length > bytes_left(w.bytes);
    if (w.block.cut) {
        note(w, problem::block_longer_than_file, w.block.at);
        w.block.length = bytes_left(w.bytes);
    }
    w.block.pending = true;
    return true;
}

// Passes over the rest of the block; a block cut short ends the walk.
void finish_block(walk& w, uint64_t rest)
{
    if (pass(w, rest) && w.block.cut)
        w.ended = true;
}

// Takes the block whose header is read; false if it is too short for its
// type, and passed over.
bool take_block(walk& w)
{
    w.block.pending = false;
    if (w.block.length >= least_length(w.block.type))
        return true;
    if (!w.block.cut)
        note(w, problem::block_too_short, w.block.at);
    finish_block(w, w.block.length);
    return false;
}

void extended_block(walk& w)
{
    unsigned char f[4];
    if (!read_fields(w, f, 4))
        return;
    piece& e = w.context.extension;
    w.context.extension_waits = true;
    e = {};
    e.extended = true;
    e.time_constant = le16(f);
    e.codec = f[2];
    e.channels = f[3] != 0 ? 2 : 1;
    finish_block(w, w.block.length - 4);
}

void unknown_block(walk& w)
{
    note(w, problem::unknown_block, w.block.at, w.block.type);
    finish_block(w, w.block.length);
}

// The run ends, and its length counts.
void end_run(walk& w)
{
    w.run.open = false;
    w.run.block_left = 0;
    add_length(w, nanoseconds_of(w.run.sound, frames_of(w.run.sound, w.run.bytes)));
}

// At the end of a block of the run's sound: the next block of it, past the
// blocks that hold none; false where the run ends.
bool run_block(walk& w)
{
    if (w.run.maybe_short) {
        w.run.maybe_short = false;
        if (short_by_sox(w, 0)) {
            w.run.block_left = 8;
            return true;
        }
    }
    if (w.block.cut)
        w.ended = true;
    while (read_header(w)) {
        switch (w.block.type) {
        case CONTINUATION:
            take_block(w);
            w.run.block_left = w.block.length;
            return true;
        case MARKER:
        case TEXT:
            if (take_block(w))
                finish_block(w, w.block.length);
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
            return false; // for next_piece()
        default:
            take_block(w);
            unknown_block(w);
        }
    }
    return false;
}

// Whether a piece's rate is one a player can play: from MIN_HERTZ to MAX_HERTZ.
bool playable_rate(const piece& p)
{
    if (p.new_format)
        return p.hertz >= MIN_HERTZ && p.hertz <= MAX_HERTZ;
    // 256 000 000 / (65536 - constant) / channels, of one or two: never below 1 953 Hz.
    if (p.extended)
        return (65536 - uint64_t{p.time_constant}) * p.channels >= 256000000 / MAX_HERTZ;
    return true; // 1 000 000 / (256 - constant): 3 906 Hz to 1 MHz
}

// A run of sound starts, or its coding cannot be played; true when it plays.
bool start_run(walk& w, const piece& p, uint64_t data)
{
    // Block 1 knows only 8-bit sound and its ADPCM packings.
    if (!known_codec(p.codec) || (!p.new_format && p.codec > ADPCM2))
        note(w, problem::unknown_coding, w.block.at, p.codec);
    else if (p.channels == 0 || !playable_rate(p))
        note(w, problem::unplayable_rate, w.block.at, 0, p);
    else {
        w.context.skipping = false;
        w.context.have_last = true;
        w.context.last = p;
        w.run = {};
        w.run.open = true;
        w.run.sound = p;
        w.run.block_left = data;
        return true;
    }
    w.context.skipping = true;
    return false;
}

bool sound_block(walk& w)
{
    unsigned char f[2];
    if (!read_fields(w, f, 2))
        return false;
    piece p{};
    if (w.context.extension_waits) {
        p = w.context.extension;
        w.context.extension_waits = false;
    } else {
        p.time_constant = f[0];
        p.codec = f[1];
    }
    if (start_run(w, p, w.block.length - 2))
        return true;
    finish_block(w, w.block.length - 2);
    return false;
}

bool new_format_block(walk& w)
{
    unsigned char f[12];
    if (!read_fields(w, f, 12))
        return false;
    piece p{};
    p.new_format = true;
    p.hertz = le32(f);
    p.channels = f[5];
    p.codec = le16(f + 6);
    if (start_run(w, p, w.block.length - 12)) {
        w.run.maybe_short = true;
        return true;
    }
    finish_block(w, w.block.length - 12);
    if (!w.ended && short_by_sox(w, 0))
        finish_block(w, 8);
    return false;
}

// A continuation after a silence or a repeat goes on as a new run, coded the same.
bool continuation_block(walk& w)
{
    if (w.context.have_last && !w.context.skipping)
        return start_run(w, w.context.last, w.block.length);
    if (!w.context.skipping)
        note(w, problem::continued_unstarted, w.block.at);
    finish_block(w, w.block.length);
    return false;
}

bool silence_block(walk& w, piece& p)
{
    unsigned char f[3];
    if (!read_fields(w, f, 3))
        return false;
    p = {};
    p.silent = true;
    p.time_constant = f[2];
    p.frames = le16(f) + uint64_t{1};
    add_length(w, nanoseconds_of(p, p.frames));
    finish_block(w, w.block.length - 3);
    return true;
}

void repeat_block(walk& w)
{
    unsigned char f[2];
    if (!read_fields(w, f, 2))
        return;
    if (w.repeat.open) {
        note(w, problem::repeat_in_repeat, w.block.at);
        finish_block(w, w.block.length - 2);
        return;
    }
    const unsigned count = le16(f);
    const uint64_t at = w.block.at;
    finish_block(w, w.block.length - 2);
    // The body plays once, then count times more; an endless one just once.
    w.repeat = {};
    w.repeat.open = true;
    w.repeat.at = at;
    w.repeat.times = count == ENDLESS ? 1 : count + 1;
    w.repeat.body = w.bytes.offset;
    w.repeat.at_body = w.context;
    if (w.repeat.times > 1)
        keep_from_here(w.bytes);
    else
        stop_keeping(w.bytes);
}

void end_repeat(walk& w)
{
    w.repeat.open = false;
    w.repeat.again = false;
    stop_keeping(w.bytes);
}

// The body ends: another round of it, unless it was the last, the file
// ended, or the body holds nothing to play, which it would not the next
// time either.
void repeat_end_block(walk& w)
{
    finish_block(w, w.block.length);
    if (!w.repeat.open) {
        note(w, problem::repeat_end_unstarted, w.block.at);
        return;
    }
    if (++w.repeat.round < w.repeat.times && !w.ended && w.repeat.plays)
        w.repeat.again = true;
    else
        end_repeat(w);
}

// The body again, from the walk as it stood at its start.
void play_again(walk& w)
{
    w.repeat.again = false;
    if (!read_again(w.bytes, w.repeat.body)) {
        note(w, problem::repeat_past_tape, w.repeat.at);
        end_repeat(w);
        return;
    }
    w.context = w.repeat.at_body;
}

// A piece the walk meets, for the caller.
step hand_out(walk& w, piece& p, step s)
{
    if (s == step::sound)
        p = w.run.sound;
    w.repeat.plays = w.repeat.plays || w.repeat.open;
    return s;
}

} // namespace

const char* words_of(problem p)
{
    switch (p) {
    case problem::none:
        return "";
    case problem::header_cut_short:
        return "header cut short";
    case problem::first_block_inside_header:
        return "first block inside the header";
    case problem::first_block_past_end:
        return "first block past the end of the file";
    case problem::block_header_cut_short:
        return "block header cut short";
    case problem::block_longer_than_file:
        return "block longer than the file";
    case problem::block_too_short:
        return "block too short for its type";
    case problem::unknown_block:
        return "unknown block type";
    case problem::unknown_coding:
        return "sound of unknown coding";
    case problem::unplayable_rate:
        return "sound at a rate that cannot play";
    case problem::continued_unstarted:
        return "sound continued without a start";
    case problem::repeat_in_repeat:
        return "repeat inside a repeat";
    case problem::repeat_end_unstarted:
        return "repeat end without a start";
    case problem::repeat_past_tape:
        return "repeat longer than vplay keeps of a stream";
    case problem::repeat_unended:
        return "repeat without an end";
    }
    return "";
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

uint64_t nanoseconds_of(const piece& p, uint64_t frames)
{
    if (p.new_format)
        return scaled(frames, 1000000000, p.hertz);
    if (p.extended) // a frame lasts (65536 - constant) * channels / 256 microseconds
        return scaled(frames, 125 * (65536 - uint64_t{p.time_constant}) * p.channels, 32);
    return scaled(frames, 1000 * (256 - uint64_t{p.time_constant}), 1);
}

void start(walk& w, const input& in, const unsigned char* head, size_t length, unsigned char* tape, size_t tape_room)
{
    w = walk();
    start_reading(w.bytes, in, head, length, tape, tape_room);
    unsigned char h[HEADER_LENGTH];
    if (read_all(w.bytes, h, HEADER_LENGTH) < HEADER_LENGTH) {
        stop(w, problem::header_cut_short, 0);
        return;
    }
    const uint64_t first = le16(h + SIGNATURE_LENGTH);
    if (first < HEADER_LENGTH)
        note(w, problem::first_block_inside_header, SIGNATURE_LENGTH);
    else if ((in.seek != nullptr && first > in.size) || !skip(w.bytes, first - HEADER_LENGTH))
        stop(w, problem::first_block_past_end, SIGNATURE_LENGTH);
}

step next_piece(walk& w, piece& p)
{
    if (w.run.open)
        pass_run(w);
    if (w.repeat.again)
        play_again(w);
    while (read_header(w)) {
        if (!take_block(w))
            continue;
        switch (w.block.type) {
        case SOUND:
            if (sound_block(w))
                return hand_out(w, p, step::sound);
            break;
        case CONTINUATION:
            if (continuation_block(w))
                return hand_out(w, p, step::sound);
            break;
        case SILENCE:
            if (silence_block(w, p))
                return hand_out(w, p, step::silence);
            break;
        case MARKER:
        case TEXT:
            finish_block(w, w.block.length);
            break;
        case REPEAT:
            repeat_block(w);
            break;
        case REPEAT_END:
            repeat_end_block(w);
            if (w.repeat.again)
                return step::again;
            break;
        case EXTENDED:
            extended_block(w);
            break;
        case NEW_FORMAT:
            if (new_format_block(w))
                return hand_out(w, p, step::sound);
            break;
        default:
            unknown_block(w);
        }
    }
    if (w.repeat.open) {
        note(w, problem::repeat_unended, w.repeat.at);
        end_repeat(w);
    }
    return step::end;
}

size_t read_sound(walk& w, unsigned char* to, size_t room)
{
    if (!w.run.open || room == 0)
        return 0;
    while (w.run.block_left == 0)
        if (!run_block(w)) {
            end_run(w);
            return 0;
        }
    const size_t want = w.run.block_left < room ? static_cast<size_t>(w.run.block_left) : room;
    const size_t got = read_some(w.bytes, to, want);
    if (got == 0) {
        stop(w, problem::block_longer_than_file, w.block.at);
        end_run(w);
        return 0;
    }
    w.run.block_left -= got;
    w.run.bytes += got;
    return got;
}

uint64_t pass_run(walk& w)
{
    while (w.run.open) {
        const uint64_t n = w.run.block_left;
        w.run.block_left = 0;
        if (!pass(w, n))
            break;
        w.run.bytes += n;
        if (!run_block(w))
            break;
    }
    if (w.run.open)
        end_run(w);
    return w.run.bytes;
}

void leave_repeat(walk& w)
{
    if (!w.repeat.again)
        return;
    const unsigned rounds = w.repeat.times - w.repeat.round;
    w.length = sum(w.length, scaled(w.repeat.body_length, rounds, 1));
    end_repeat(w);
}

} // namespace voc
