// The plain stream of a VOC run for libsox: a header, one sound block that
// says the run's coding, then its sound in continuation blocks.
#include "voc_stream.h"

#include "little_endian.h"

#include <cstring>

namespace voc {

namespace {

unsigned char* put_block_header(unsigned char* out, unsigned type, size_t length)
{
    *out++ = static_cast<unsigned char>(type);
    return put_le(out, static_cast<uint32_t>(length), 3);
}

} // namespace

double rate_of(const piece& p)
{
    if (p.new_format)
        return p.hertz;
    if (p.extended)
        return 256000000.0 / (65536 - p.time_constant) / p.channels;
    return 1000000.0 / (256 - p.time_constant);
}

size_t run_head(const piece& sound, unsigned char (&to)[HEAD_ROOM])
{
    unsigned char* out = to;
    std::memcpy(out, SIGNATURE, SIGNATURE_LENGTH);
    out += SIGNATURE_LENGTH;
    out = put_le(out, HEADER_LENGTH, 2);
    out = put_le(out, 0x0114, 2); // version 1.20
    out = put_le(out, 0x111f, 2); // and its check: the version's complement plus 0x1234
    // libsox takes a time constant of 0 for no rate at all; the source sets
    // the run's rate itself, so any other constant does.
    const unsigned time_constant = sound.time_constant != 0 ? sound.time_constant : 1;
    if (sound.extended) {
        out = put_block_header(out, EXTENDED, 4);
        out = put_le(out, time_constant, 2);
        *out++ = static_cast<unsigned char>(sound.codec);
        *out++ = sound.channels == 2 ? 1 : 0;
    }
    // A sound block with no sound of its own: the sound follows in continuations.
    if (sound.new_format) {
        out = put_block_header(out, NEW_FORMAT, 12);
        out = put_le(out, sound.hertz, 4);
        *out++ = sound.codec == PCM16 ? 16 : 8;
        *out++ = static_cast<unsigned char>(sound.channels);
        out = put_le(out, sound.codec, 2);
        out = put_le(out, 0, 4);
    } else {
        out = put_block_header(out, SOUND, 2);
        *out++ = static_cast<unsigned char>(sound.extended ? 0 : time_constant);
        *out++ = static_cast<unsigned char>(sound.codec);
    }
    return static_cast<size_t>(out - to);
}

size_t stream(plain_stream& s, walk& w, unsigned char* to)
{
    const piece& p = w.run.sound;
    // ADPCM's bytes stand alone.
    const size_t frame = is_adpcm(p.codec) ? 1 : p.channels * (p.codec == PCM16 ? 2 : 1);
    unsigned char* const data = to + 4;
    for (;;) {
        std::memcpy(data, s.carry, s.carry_length);
        const size_t got = read_sound(w, data + s.carry_length, STREAM_ROOM - 4 - s.carry_length);
        if (got == 0)
            return 0;
        const size_t have = s.carry_length + got;
        size_t whole = have / frame * frame;
        // libsox takes the first byte of ADPCM as its plain sample only with a coded one after it.
        if (s.written == 0 && is_adpcm(p.codec) && have < 2)
            whole = 0;
        s.carry_length = have - whole;
        std::memcpy(s.carry, data + whole, s.carry_length);
        if (whole == 0)
            continue;
        put_block_header(to, CONTINUATION, whole);
        s.written += whole;
        return 4 + whole;
    }
}

} // namespace voc
