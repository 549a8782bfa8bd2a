// How a sound goes to the card: the DSP's version decides what it can play
// (SB 1.x and 2.0: 8-bit mono by a time constant; SB Pro: stereo too; SB16:
// 8 or 16 bits, mono or stereo, rates in hertz), and what it cannot is
// converted. Pure, so that the host's tests check it.
#pragma once

#include <stdint.h>

// A sound as a file holds it.
struct sound_format {
    uint32_t rate = 0; // frames a second
    unsigned channels = 1;
    unsigned bits = 8;
};

struct route {
    unsigned bits = 8;
    unsigned channels = 1;
    bool hertz = false;         // an SB16: the rate itself
    unsigned time_constant = 0; // before the SB16: 256 - 1 000 000 / samples a second
    bool high_speed = false;    // past 23 kHz, on the SB 2.01 and later
    bool single_cycle = false;  // the SB 1.x: a command for every block
    bool mixer = false;         // the SB Pro: mono or stereo set in its mixer
    // The rate the card plays, exactly: frames a second, rate_num / rate_den.
    uint32_t rate_num = 0;
    uint32_t rate_den = 1;
};

// dsp: the version, major * 256 + minor; high_dma: whether 16-bit sound has
// its channel.
route choose_route(unsigned dsp, bool high_dma, const sound_format& f);

// Frames the card plays a second, rounded.
uint32_t route_rate(const route& r);
