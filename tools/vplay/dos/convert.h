// Sound in the card's format: frames of 16-bit samples, as the sources
// decode them, mixed down to mono where the card has one channel, resampled
// to the card's rate by linear interpolation, and written as 8-bit unsigned
// or 16-bit signed bytes. Pure, so that the host's tests check it.
#pragma once

#include "route.h"

#include <stddef.h>
#include <stdint.h>

struct converter {
    unsigned in_channels = 1;
    unsigned out_channels = 1;
    unsigned out_bits = 8;
    uint32_t in_rate = 0;
    uint32_t step = 0x10000; // input frames a card frame, 16.16
    uint32_t at = 0;         // where between frame a and frame b the next card frame is, 16.16
    bool have_a = false, have_b = false;
    int32_t a[2] = {}, b[2] = {};
};

// For input of `channels` at `rate` frames a second; a converter already
// going on at that rate and those channels keeps its place, so that pieces
// of one sound join without a seam.
void convert_from(converter& c, const route& r, unsigned channels, uint32_t rate);

// Converts `frames` of input, as many as `room` bytes hold; returns the
// bytes written, and in `used` the frames taken.
size_t convert(converter& c, const int16_t* in, size_t frames, size_t& used, unsigned char* out, size_t room);

// The last frame's sound, played out at the end; returns the bytes written.
size_t convert_last(converter& c, unsigned char* out, size_t room);

// The bytes of one card frame.
inline size_t frame_bytes(const route& r)
{
    return r.channels * (r.bits / 8);
}
