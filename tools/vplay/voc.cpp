// Walking a VOC file's blocks: sound, continuation, silence, marker, text,
// repeat, extended and new-format blocks, as Creative's file format
// describes them.
#include "voc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voc {

namespace {

constexpr char SIGNATURE[] = "Creative Voice File\x1a";
constexpr size_t SIGNATURE_LENGTH = sizeof SIGNATURE - 1;
constexpr size_t HEADER_LENGTH = 0x1a;
constexpr unsigned ENDLESS = 0xffff;
// A block's sound, in whole frames of every coding, within its 24-bit length.
constexpr size_t MAX_DATA = 0xfffff0;
// The fastest sound a VOC file can mean: block 1's shortest time constant.
// Past it a rate is no sound at all, and converting it would take all memory.
constexpr double MAX_RATE = 1000000;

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

size_t triple_at(bytes s, size_t at)
{
    return word_at(s, at) | static_cast<size_t>(s[at + 2]) << 16;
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

// Frames libsox decodes from a sound's bytes. Creative ADPCM starts with one
// plain sample, then packs 2, 3 or 4 samples a byte.
uint64_t frames_of(const piece& p, size_t length)
{
    uint64_t samples = 0;
    switch (p.codec) {
    case ADPCM4:
    case ADPCM3:
    case ADPCM2:
        // libsox needs a coded byte after the plain one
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

// Appends to an array that grows as it fills; false when memory ran out.
template <typename T>
bool append(T*& array, size_t& count, size_t& room, const T& item)
{
    if (count == room) {
        const size_t more = room == 0 ? 16 : 2 * room;
        void* grown = std::realloc(array, more * sizeof(T));
        if (grown == nullptr)
            return false;
        array = static_cast<T*>(grown);
        room = more;
    }
    array[count++] = item;
    return true;
}

struct walker {
    bytes file;
    size_t size;
    plan& result;
    size_t piece_room = 0, span_room = 0, repeat_room = 0;
    bool extended = false; // a block 8 waits for its block 1
    unsigned extended_constant = 0;
    unsigned extended_codec = 0;
    unsigned extended_channels = 1;
    static constexpr size_t NONE = static_cast<size_t>(-1);
    size_t last_sound = NONE; // the piece a continuation continues
    bool run_open = false;    // nothing came between it and a continuation
    bool skipping = false;    // the sound being continued cannot be played
    bool in_repeat = false;
    bool full = false; // memory ran out
    repeat open{};
    size_t repeat_at = 0;

    void fault(const char* what, size_t at)
    {
        if (result.damage[0] == '\0')
            std::snprintf(result.damage, sizeof result.damage, "%s at byte %zu", what, at);
    }

    void add_piece(const piece& p) { full = full || !append(result.pieces, result.piece_count, piece_room, p); }

    void add_sound(const piece& p, size_t at)
    {
        char what[64] = "";
        // Block 1 knows only 8-bit sound and its ADPCM packings.
        if (!known_codec(p.codec) || (!p.new_format && p.codec > ADPCM2))
            std::snprintf(what, sizeof what, "sound of unknown coding %u", p.codec);
        else if (p.channels == 0 || p.rate <= 0 || p.rate > MAX_RATE)
            std::snprintf(what, sizeof what, "sound of %u channels at %.0f Hz", p.channels, p.rate);
        if (what[0] != '\0') {
            fault(what, at);
            skipping = true;
            return;
        }
        skipping = false;
        piece fresh = p;
        fresh.first_span = result.span_count;
        add_piece(fresh);
        last_sound = result.piece_count - 1;
        run_open = true;
    }

    // More bytes for the last piece, which is the sound being played; its
    // frames are counted once the walk is done.
    void add_data(span data)
    {
        if (full || !append(result.spans, result.span_count, span_room, data)) {
            full = true;
            return;
        }
        ++result.pieces[result.piece_count - 1].span_count;
    }

    void sound(size_t at, size_t body, size_t length)
    {
        piece p{};
        if (extended) {
            p.extended = true;
            p.time_constant = extended_constant;
            p.codec = extended_codec;
            p.channels = extended_channels;
            p.rate = rate_of_word(extended_constant, extended_channels);
            extended = false;
        } else {
            p.time_constant = file[body];
            p.codec = file[body + 1];
            p.channels = 1;
            p.rate = rate_of_byte(p.time_constant);
        }
        add_sound(p, at);
        if (!skipping)
            add_data({body + 2, length - 2});
    }

    void new_format(size_t at, size_t body, size_t length)
    {
        piece p{};
        p.new_format = true;
        p.rate = dword_at(file, body);
        p.channels = file[body + 5];
        p.codec = word_at(file, body + 6);
        add_sound(p, at);
        if (!skipping)
            add_data({body + 12, length - 12});
    }

    void continuation(size_t at, size_t body, size_t length)
    {
        if (skipping)
            return;
        if (last_sound == NONE) {
            fault("sound continued without a start", at);
            return;
        }
        if (!run_open) {
            // A run broken by a silence or a repeat goes on as a new one, coded the same.
            piece p = result.pieces[last_sound];
            p.first_span = result.span_count;
            p.span_count = 0;
            add_piece(p);
            last_sound = result.piece_count - 1;
            run_open = true;
        }
        add_data({body, length});
    }

    void silence(size_t body)
    {
        piece p{};
        p.silent = true;
        p.channels = 1;
        p.time_constant = file[body + 2];
        p.rate = rate_of_byte(p.time_constant);
        p.frames = word_at(file, body) + 1ULL;
        add_piece(p);
        run_open = false;
    }

    void repeat_start(size_t at, size_t body)
    {
        if (in_repeat) {
            fault("repeat inside a repeat", at);
            return;
        }
        const unsigned count = word_at(file, body);
        // The body plays once, then count times more; an endless one just once.
        open = {result.piece_count, 0, count == ENDLESS ? 1 : count + 1};
        in_repeat = true;
        repeat_at = at;
        run_open = false;
    }

    void repeat_end(size_t at)
    {
        if (!in_repeat) {
            fault("repeat end without a start", at);
            return;
        }
        open.end = result.piece_count;
        if (open.end > open.first && open.times > 1)
            full = full || !append(result.repeats, result.repeat_count, repeat_room, open);
        in_repeat = false;
        run_open = false;
    }

    // The length a block of this type needs before its sound, if any.
    static size_t least_length(unsigned type)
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

    void walk(size_t at)
    {
        while (at < size && !full) {
            const unsigned type = file[at];
            if (type == END)
                break;
            if (size - at < 4) {
                fault("block header cut short", at);
                break;
            }
            const size_t body = at + 4;
            size_t length = triple_at(file, at + 1);
            // sox writes a new-format block's length 8 short of its sound:
            // such a block reaches exactly to the end block at the file's end.
            // Where an end block follows the length as written, that is the
            // end, and what comes after it is no sound.
            if (type == NEW_FORMAT && body + length + 8 == size - 1 && file[size - 1] == END &&
                file[body + length] != END)
                length += 8;
            const bool cut = length > size - body;
            if (cut) {
                fault("block longer than the file", at);
                length = size - body;
            }
            if (length < least_length(type)) {
                if (!cut)
                    fault("block too short for its type", at);
            } else
                block(type, at, body, length);
            if (cut)
                break;
            at = body + length;
        }
        if (full)
            fault("more blocks than memory holds", at);
        else if (in_repeat)
            fault("repeat without an end", repeat_at);
    }

    void block(unsigned type, size_t at, size_t body, size_t length)
    {
        switch (type) {
        case SOUND:
            sound(at, body, length);
            break;
        case CONTINUATION:
            continuation(at, body, length);
            break;
        case SILENCE:
            silence(body);
            break;
        case MARKER:
        case TEXT:
            break;
        case REPEAT:
            repeat_start(at, body);
            break;
        case REPEAT_END:
            repeat_end(at);
            break;
        case EXTENDED:
            extended = true;
            extended_constant = word_at(file, body);
            extended_codec = file[body + 2];
            extended_channels = file[body + 3] != 0 ? 2 : 1;
            break;
        case NEW_FORMAT:
            new_format(at, body, length);
            break;
        default: {
            char what[32];
            std::snprintf(what, sizeof what, "unknown block type %u", type);
            fault(what, at);
        }
        }
    }
};

// The bytes of a run of sound, over all its spans.
size_t sound_length(const plan& p, const piece& sound)
{
    size_t length = 0;
    for (size_t i = sound.first_span; i < sound.first_span + sound.span_count; ++i)
        length += p.spans[i].length;
    return length;
}

// Sound of whole frames only, so that every run starts on its first channel.
void trim_to_frames(const piece& p, span* spans)
{
    if (p.silent || is_adpcm(p.codec))
        return;
    size_t keep = static_cast<size_t>(p.frames) * p.channels * (p.codec == PCM16 ? 2 : 1);
    for (size_t i = p.first_span; i < p.first_span + p.span_count; ++i) {
        if (spans[i].length > keep)
            spans[i].length = keep;
        keep -= spans[i].length;
    }
}

unsigned char* put(unsigned char* out, unsigned value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i) & 0xff);
    return out;
}

unsigned char* put_block_header(unsigned char* out, unsigned type, size_t length)
{
    *out++ = static_cast<unsigned char>(type);
    return put(out, static_cast<unsigned>(length), 3);
}

} // namespace

bool is_voc(const unsigned char* file, size_t size)
{
    return size >= SIGNATURE_LENGTH && std::memcmp(file, SIGNATURE, SIGNATURE_LENGTH) == 0;
}

void read_plan(const unsigned char* file, size_t size, plan& p)
{
    p = {};
    walker w{file, size, p};
    if (size < HEADER_LENGTH) {
        w.fault("header cut short", 0);
        return;
    }
    size_t first = word_at(file, SIGNATURE_LENGTH);
    if (first < HEADER_LENGTH) {
        w.fault("first block inside the header", SIGNATURE_LENGTH);
        first = HEADER_LENGTH;
    } else if (first > size)
        w.fault("first block past the end of the file", SIGNATURE_LENGTH);
    w.walk(first);

    for (size_t i = 0; i < p.piece_count; ++i) {
        piece& sound = p.pieces[i];
        if (!sound.silent)
            sound.frames = frames_of(sound, sound_length(p, sound));
        trim_to_frames(sound, p.spans);
    }
    for (size_t i = 0, r = 0; i < p.piece_count; ++i) {
        while (r < p.repeat_count && p.repeats[r].end <= i)
            ++r;
        const bool repeated = r < p.repeat_count && p.repeats[r].first <= i;
        const double once = static_cast<double>(p.pieces[i].frames) / p.pieces[i].rate;
        p.seconds += once * (repeated ? p.repeats[r].times : 1);
    }
}

void free_plan(plan& p)
{
    std::free(p.pieces);
    std::free(p.spans);
    std::free(p.repeats);
    p = {};
}

unsigned char* plain_stream(const plan& p, const piece& sound, const unsigned char* file, size_t& length)
{
    size_t data = sound_length(p, sound);
    const size_t chunks = data / MAX_DATA + 1;
    // The header, an extended block, a new-format block's header, the
    // continuations' headers, the sound and the end block.
    unsigned char* const stream =
        static_cast<unsigned char*>(std::malloc(HEADER_LENGTH + 8 + 16 + 4 * chunks + data + 1));
    if (stream == nullptr)
        return nullptr;
    unsigned char* out = stream;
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
    // One sound block, and continuations where it outgrows a block's length.
    size_t chunk = data < MAX_DATA ? data : MAX_DATA;
    if (sound.new_format) {
        out = put_block_header(out, NEW_FORMAT, 12 + chunk);
        out = put(out, static_cast<uint32_t>(sound.rate), 4);
        *out++ = sound.codec == PCM16 ? 16 : 8;
        *out++ = static_cast<unsigned char>(sound.channels);
        out = put(out, sound.codec, 2);
        out = put(out, 0, 4);
    } else {
        out = put_block_header(out, SOUND, 2 + chunk);
        *out++ = static_cast<unsigned char>(sound.extended ? 0 : time_constant);
        *out++ = static_cast<unsigned char>(sound.codec);
    }
    size_t left = chunk; // of the block being written
    for (size_t i = sound.first_span; i < sound.first_span + sound.span_count; ++i) {
        for (size_t at = 0; at < p.spans[i].length;) {
            if (left == 0) {
                data -= chunk;
                chunk = data < MAX_DATA ? data : MAX_DATA;
                out = put_block_header(out, CONTINUATION, chunk);
                left = chunk;
            }
            const size_t n = p.spans[i].length - at < left ? p.spans[i].length - at : left;
            std::memcpy(out, file + p.spans[i].offset + at, n);
            out += n;
            at += n;
            left -= n;
        }
    }
    *out++ = END;
    length = static_cast<size_t>(out - stream);
    return stream;
}

} // namespace voc
