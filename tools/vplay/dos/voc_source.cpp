// Decoding a VOC file's pieces as the walk hands them out.
#include "voc_source.h"

#include "file.h"

namespace {

// Bytes read at a time: ADPCM makes up to four samples of each.
constexpr size_t READ_BYTES = CHUNK_SAMPLES / 4;

size_t read_input(void* data, unsigned char* to, size_t room)
{
    return file_read(static_cast<voc_source*>(data)->handle, to, room);
}

bool seek_input(void* data, uint64_t offset)
{
    return offset <= 0xFFFFFFFFu && file_seek(static_cast<voc_source*>(data)->handle, static_cast<uint32_t>(offset));
}

int16_t from_alaw(unsigned char code)
{
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<int16_t>((code & 0x80) != 0 ? magnitude : -magnitude);
}

int16_t from_mulaw(unsigned char code)
{
    code = static_cast<unsigned char>(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>((code & 0x80) != 0 ? -magnitude : magnitude);
}

int16_t from_unsigned(int value)
{
    return static_cast<int16_t>((value - 128) << 8);
}

// The Sound Blaster's ADPCM, in 8-bit steps: each code a step up or down
// from the sample before, of (2m + 1) / 2 times the level's size, m the
// code's magnitude; a level up after the largest magnitudes, down after 0.
struct adpcm_kind {
    unsigned bits;
    int top;                // the highest level
    unsigned largest;       // from this magnitude up, a level up
    unsigned char sizes[6]; // of each level
};
constexpr adpcm_kind ADPCM_4 = {4, 3, 5, {1, 2, 4, 8, 0, 0}};
constexpr adpcm_kind ADPCM_3 = {3, 4, 3, {1, 2, 4, 8, 10, 0}};
constexpr adpcm_kind ADPCM_2 = {2, 5, 1, {1, 2, 4, 8, 16, 32}};

void adpcm_code(voc_source& v, unsigned code, const adpcm_kind& k, int16_t*& out)
{
    const unsigned sign = 1u << (k.bits - 1);
    const unsigned magnitude = code & (sign - 1);
    const int delta = static_cast<int>(((magnitude << 1) | 1) * k.sizes[v.adpcm_step]) >> 1;
    v.adpcm_sample += (code & sign) != 0 ? -delta : delta;
    v.adpcm_sample = v.adpcm_sample < 0 ? 0 : (v.adpcm_sample > 255 ? 255 : v.adpcm_sample);
    if (magnitude >= k.largest && v.adpcm_step < k.top)
        ++v.adpcm_step;
    else if (magnitude == 0 && v.adpcm_step > 0)
        --v.adpcm_step;
    *out++ = from_unsigned(v.adpcm_sample);
}

// Decodes `n` bytes of the piece's sound into frames; returns the samples written.
size_t decode(voc_source& v, const unsigned char* in, size_t n, int16_t* out)
{
    int16_t* const start = out;
    switch (v.piece.codec) {
    case voc::PCM16:
        for (size_t i = 0; i + 1 < n; i += 2)
            *out++ = static_cast<int16_t>(in[i] | in[i + 1] << 8);
        break;
    case voc::ALAW:
        for (size_t i = 0; i < n; ++i)
            *out++ = from_alaw(in[i]);
        break;
    case voc::MULAW:
        for (size_t i = 0; i < n; ++i)
            *out++ = from_mulaw(in[i]);
        break;
    case voc::ADPCM4:
    case voc::ADPCM3:
    case voc::ADPCM2: {
        const adpcm_kind& kind =
            v.piece.codec == voc::ADPCM4 ? ADPCM_4 : (v.piece.codec == voc::ADPCM3 ? ADPCM_3 : ADPCM_2);
        for (size_t i = 0; i < n; ++i) {
            if (!v.adpcm_started) {
                v.adpcm_started = true;
                v.adpcm_sample = in[i];
                v.adpcm_step = 0;
                *out++ = from_unsigned(in[i]);
                continue;
            }
            // The first code in the byte's highest bits; of the 3-bit
            // kind, the third has two bits, the lowest taken as 0.
            if (kind.bits == 3) {
                adpcm_code(v, in[i] >> 5, kind, out);
                adpcm_code(v, (in[i] >> 2) & 7, kind, out);
                adpcm_code(v, (in[i] & 3) << 1, kind, out);
            } else {
                const int bits = static_cast<int>(kind.bits);
                for (int shift = 8 - bits; shift >= 0; shift -= bits)
                    adpcm_code(v, (in[i] >> shift) & ((1u << bits) - 1), kind, out);
            }
        }
        break;
    }
    default:
        for (size_t i = 0; i < n; ++i)
            *out++ = from_unsigned(in[i]);
    }
    return static_cast<size_t>(out - start);
}

// Bytes of a frame's worth of samples: those a block's end may cut.
unsigned frame_unit(unsigned codec, unsigned channels)
{
    if (voc::is_adpcm(codec))
        return 1;
    return (codec == voc::PCM16 ? 2 : 1) * channels;
}

} // namespace

uint32_t rate_of(const voc::piece& p)
{
    if (p.new_format)
        return p.hertz;
    if (p.extended)
        return static_cast<uint32_t>((256000000ull / (65536 - p.time_constant) + p.channels / 2) / p.channels);
    return (1000000 + (256 - p.time_constant) / 2) / (256 - p.time_constant);
}

bool open_voc(voc_source& v, int handle, uint32_t size, sound_format& format, voc::survey_result& surveyed)
{
    v.handle = handle;
    v.in = {read_input, seek_input, &v, size};
    file_seek(handle, 0);
    surveyed = voc::survey(v.in, nullptr, 0);
    if (!surveyed.plays || !file_seek(handle, 0))
        return false;
    voc::start(v.walk, v.in, nullptr, 0);
    v.in_sound = false;
    v.silence_left = 0;
    format.rate = rate_of(surveyed.format);
    format.channels = surveyed.format.silent ? 1 : surveyed.format.channels;
    format.bits = surveyed.wide ? 16 : 8;
    return true;
}

bool next_voc_chunk(void* self, chunk& c)
{
    voc_source& v = *static_cast<voc_source*>(self);
    const scratch memory = sound_scratch();
    unsigned char* const raw = memory.bytes;
    int16_t* const decoded = memory.samples;
    for (;;) {
        if (v.in_sound) {
            // A run of no channel is never started (below).
            const unsigned channels = v.piece.channels > 0 ? v.piece.channels : 1;
            const unsigned unit = frame_unit(v.piece.codec, channels);
            __builtin_memcpy(raw, v.carry, v.carry_length);
            const size_t got = voc::read_sound(v.walk, raw + v.carry_length, READ_BYTES - v.carry_length);
            if (got == 0) {
                v.in_sound = false;
                continue;
            }
            size_t n = v.carry_length + got;
            v.carry_length = static_cast<unsigned>(n % unit);
            n -= v.carry_length;
            __builtin_memcpy(v.carry, raw + n, v.carry_length);
            const size_t samples = decode(v, raw, n, decoded);
            if (samples < channels)
                continue;
            c = {decoded, samples / channels, rate_of(v.piece), channels};
            return true;
        }
        if (v.silence_left > 0) {
            const size_t n = v.silence_left < CHUNK_SAMPLES ? static_cast<size_t>(v.silence_left) : CHUNK_SAMPLES;
            v.silence_left -= n;
            __builtin_memset(decoded, 0, n * sizeof decoded[0]);
            c = {decoded, n, rate_of(v.piece), 1};
            return true;
        }
        switch (voc::next_piece(v.walk, v.piece)) {
        case voc::step::sound:
            // No channel, or more than two, cannot play here: the run is passed over.
            if (v.piece.channels == 0 || v.piece.channels > 2) {
                voc::pass_run(v.walk);
                continue;
            }
            v.in_sound = true;
            v.carry_length = 0;
            v.adpcm_started = false;
            continue;
        case voc::step::silence:
            v.silence_left = v.piece.frames;
            continue;
        case voc::step::again:
            continue;
        case voc::step::end:
            return false;
        }
    }
}
