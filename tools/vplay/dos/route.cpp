// Choosing the card's format for a sound: its own where the card has it,
// the nearest it has where not.
#include "route.h"

namespace {

constexpr unsigned SB16 = 0x400;
constexpr unsigned SBPRO = 0x300;
constexpr unsigned HIGH_SPEED = 0x201; // the first DSP with high-speed mode

// The SB16's rates in hertz.
constexpr uint32_t SB16_LOWEST = 5000;
constexpr uint32_t SB16_HIGHEST = 44100;
// Before it, samples a second (all channels): 1 000 000 / (256 - time
// constant), up to 23 kHz in the normal mode and 44.1 kHz at high speed.
constexpr uint32_t LOWEST_SAMPLES = 4000;
constexpr uint32_t NORMAL_SAMPLES = 23000;
constexpr uint32_t HIGH_SAMPLES = 44100;

uint32_t clamped(uint32_t value, uint32_t lowest, uint32_t highest)
{
    return value < lowest ? lowest : (value > highest ? highest : value);
}

} // namespace

route choose_route(unsigned dsp, bool high_dma, const sound_format& f)
{
    route r;
    const unsigned channels = f.channels >= 2 ? 2 : 1;
    if (dsp >= SB16) {
        r.hertz = true;
        r.bits = f.bits > 8 && high_dma ? 16 : 8;
        r.channels = channels;
        r.rate_num = clamped(f.rate, SB16_LOWEST, SB16_HIGHEST);
        return r;
    }
    r.channels = dsp >= SBPRO ? channels : 1;
    r.single_cycle = dsp < 0x200;
    r.mixer = dsp >= SBPRO;
    const uint32_t highest = dsp >= HIGH_SPEED ? HIGH_SAMPLES : NORMAL_SAMPLES;
    // The divisor nearest the rate asked for, within the card's range: the
    // highest rate is the one whose divisor rounds up, never past it.
    const uint32_t samples = f.rate * r.channels;
    uint32_t divisor = samples == 0 ? 250 : (1000000 + samples / 2) / samples;
    const uint32_t fastest = (1000000 + highest - 1) / highest;
    const uint32_t slowest = 1000000 / LOWEST_SAMPLES;
    divisor = clamped(divisor, fastest, slowest);
    r.time_constant = 256 - divisor;
    r.high_speed = 1000000 / divisor > NORMAL_SAMPLES;
    r.rate_num = 1000000;
    r.rate_den = divisor * r.channels;
    return r;
}

uint32_t route_rate(const route& r)
{
    return (r.rate_num + r.rate_den / 2) / r.rate_den;
}
