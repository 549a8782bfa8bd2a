// Converting decoded frames into the card's format.
#include "convert.h"

namespace {

// Mono fills both slots, so later steps can treat one and two channels alike. The sum is made in
// 32 bits because two samples of 32767 overflow 16.
void take(converter& c, const int16_t* frame, int32_t (&to)[2])
{
    if (c.in_channels == 1) {
        to[0] = to[1] = frame[0];
    } else if (c.out_channels == 1) {
        to[0] = to[1] = (static_cast<int32_t>(frame[0]) + frame[1]) / 2;
    } else {
        to[0] = frame[0];
        to[1] = frame[1];
    }
}

// 8-bit sound is unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255. 16-bit sound
// stays signed, low byte first.
unsigned char* put(const converter& c, int32_t sample, unsigned char* out)
{
    if (c.out_bits == 8) {
        *out++ = static_cast<unsigned char>((sample >> 8) + 128);
    } else {
        *out++ = static_cast<unsigned char>(sample & 0xFF);
        *out++ = static_cast<unsigned char>((sample >> 8) & 0xFF);
    }
    return out;
}

unsigned char* put_frame(const converter& c, unsigned char* out)
{
    const int32_t fraction = static_cast<int32_t>(c.at);
    for (unsigned channel = 0; channel < c.out_channels; ++channel) {
        const int32_t a = c.a[channel];
        // Without a next frame the last one is held, which happens at the end of the sound.
        const int32_t b = c.have_b ? c.b[channel] : a;
        // |b - a| < 2^16 and fraction < 2^16: the product fits 32 bits.
        out = put(c, a + (((b - a) * fraction) >> 16), out);
    }
    return out;
}

// Moves past the frames the next card frame no longer needs.
void pass_frames(converter& c)
{
    // The position is 16.16 fixed point: 0 is at a, 0x10000 at b. A step of 0x20000 passes two
    // input frames, and convert fetches a new b between them.
    while (c.at >= 0x10000 && c.have_b) {
        c.a[0] = c.b[0];
        c.a[1] = c.b[1];
        c.have_b = false;
        c.at -= 0x10000;
    }
}

} // namespace

void convert_from(converter& c, const route& r, unsigned channels, uint32_t rate)
{
    const unsigned in_channels = channels >= 2 ? 2 : 1;
    // An unchanged format keeps the held frames and position, so sound runs on across calls; any
    // change drops them.
    if (c.in_rate == rate && c.in_channels == in_channels && c.out_channels == r.channels && c.out_bits == r.bits)
        return;
    c = {};
    c.in_channels = in_channels;
    c.out_channels = r.channels;
    c.out_bits = r.bits;
    c.in_rate = rate;
    // Input frames a card frame: rate / (rate_num / rate_den).
    c.step = static_cast<uint32_t>((static_cast<uint64_t>(rate) * r.rate_den << 16) / r.rate_num);
    // A step of 0 would repeat one position forever and use no more input.
    if (c.step == 0)
        c.step = 1;
}

size_t convert(converter& c, const int16_t* in, size_t frames, size_t& used, unsigned char* out, size_t room)
{
    const size_t size = c.out_channels * (c.out_bits / 8);
    unsigned char* const start = out;
    size_t i = 0;
    for (;;) {
        pass_frames(c);
        if (!c.have_a || !c.have_b) {
            if (i == frames)
                break;
            take(c, in + i * c.in_channels, c.have_a ? c.b : c.a);
            (c.have_a ? c.have_b : c.have_a) = true;
            ++i;
            continue;
        }
        // Tested before writing, so only whole frames go out. Frames already taken stay in c, and
        // the next call goes on from in + used.
        if (static_cast<size_t>(out - start) + size > room)
            break;
        out = put_frame(c, out);
        c.at += c.step;
    }
    used = i;
    return static_cast<size_t>(out - start);
}

// Plays out the frame convert still holds for want of a successor. At position 0 with a step of
// 0x8000 it writes two more frames, then returns 0 on further calls.
size_t convert_last(converter& c, unsigned char* out, size_t room)
{
    const size_t size = c.out_channels * (c.out_bits / 8);
    unsigned char* const start = out;
    for (;;) {
        pass_frames(c);
        if (!c.have_a || c.at >= 0x10000 || static_cast<size_t>(out - start) + size > room)
            break;
        out = put_frame(c, out);
        c.at += c.step;
    }
    return static_cast<size_t>(out - start);
}
