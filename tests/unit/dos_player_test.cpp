// The DOS player's pure parts: reading BLASTER, choosing the card's way for
// a sound, and converting sound into the card's format.
#include <gtest/gtest.h>

#include <vector>

#include "dos/blaster.h"
#include "dos/convert.h"
#include "dos/route.h"

namespace {

struct blaster_case {
    const char* text;
    bool read;
    blaster expected;
};

TEST(DosPlayer, ReadsBlaster)
{
    const std::vector<blaster_case> cases = {
        {"A220 I7 D1 H5 T6", true, {0x220, 7, 1, 5, 6}},
        {"a240 i5 d3", true, {0x240, 5, 3, 0, 0}},
        {"T4 D0 I10 A280", true, {0x280, 10, 0, 0, 4}},
        {"A220  I7\tD1 P330 M220", true, {0x220, 7, 1, 0, 0}}, // the MIDI and mixer ports pass
        {"", false, {}},
        {"A220 I7", false, {}},       // no DMA channel
        {"A22G I7 D1", false, {}},    // not a number
        {"A220 I4 D1", false, {}},    // an IRQ no card raises
        {"A220 I7 D2", false, {}},    // the floppy's channel
        {"A220 I7 D1 H4", false, {}}, // a 16-bit channel is 5, 6 or 7
        {"A221 I7 D1", false, {}},    // a port between the card's
        {"A22000 I7 D1", false, {}},  // too long
        {"A220I7 D1", false, {}},     // the words run together
    };
    for (const blaster_case& c : cases) {
        blaster b;
        EXPECT_EQ(read_blaster(c.text, b), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(b.port, c.expected.port) << c.text;
            EXPECT_EQ(b.irq, c.expected.irq) << c.text;
            EXPECT_EQ(b.dma, c.expected.dma) << c.text;
            EXPECT_EQ(b.high_dma, c.expected.high_dma) << c.text;
            EXPECT_EQ(b.type, c.expected.type) << c.text;
        }
    }
}

struct route_case {
    const char* name;
    unsigned dsp;
    bool high_dma;
    sound_format sound;
    unsigned bits, channels;
    bool hertz;
    unsigned time_constant;
    bool high_speed, single_cycle;
    uint32_t rate; // what the card plays, rounded
};

TEST(DosPlayer, ChoosesTheCardsWay)
{
    const std::vector<route_case> cases = {
        {"sb16_plays_its_own", 0x405, true, {44100, 2, 16}, 16, 2, true, 0, false, false, 44100},
        {"sb16_without_h_plays_8_bits", 0x405, false, {44100, 2, 16}, 8, 2, true, 0, false, false, 44100},
        {"sb16_past_its_range", 0x405, true, {48000, 1, 8}, 8, 1, true, 0, false, false, 44100},
        {"sb16_below_its_range", 0x405, true, {4000, 1, 8}, 8, 1, true, 0, false, false, 5000},
        {"sb1_mono_8_bits_one_block_a_command", 0x105, false, {44100, 2, 16}, 8, 1, false, 212, false, true, 22727},
        {"sb1_8000_exactly", 0x105, false, {8000, 1, 8}, 8, 1, false, 131, false, true, 8000},
        {"sb2_high_speed", 0x201, false, {44100, 1, 8}, 8, 1, false, 233, true, false, 43478},
        {"sb2_00_has_no_high_speed", 0x200, false, {44100, 1, 8}, 8, 1, false, 212, false, false, 22727},
        {"sbpro_stereo_at_high_speed", 0x302, false, {22050, 2, 8}, 8, 2, false, 233, true, false, 21739},
        {"sbpro_11025_stereo", 0x300, false, {11025, 2, 8}, 8, 2, false, 211, false, false, 11111},
        {"slowest_time_constant", 0x302, false, {1000, 1, 8}, 8, 1, false, 6, false, false, 4000},
    };
    for (const route_case& c : cases) {
        const route r = choose_route(c.dsp, c.high_dma, c.sound);
        EXPECT_EQ(r.bits, c.bits) << c.name;
        EXPECT_EQ(r.channels, c.channels) << c.name;
        EXPECT_EQ(r.hertz, c.hertz) << c.name;
        if (!c.hertz) {
            EXPECT_EQ(r.time_constant, c.time_constant) << c.name;
        }
        EXPECT_EQ(r.high_speed, c.high_speed) << c.name;
        EXPECT_EQ(r.single_cycle, c.single_cycle) << c.name;
        EXPECT_EQ(route_rate(r), c.rate) << c.name;
        EXPECT_EQ(r.mixer, c.dsp >= 0x300 && c.dsp < 0x400) << c.name;
    }
}

// A route for a card of `bits` and `channels` playing `hz` exactly.
route card(unsigned bits, unsigned channels, uint32_t hz)
{
    route r;
    r.bits = bits;
    r.channels = channels;
    r.hertz = true;
    r.rate_num = hz;
    return r;
}

// Converts frames in chunks of `chunk` frames, then the last.
std::vector<unsigned char> converted(const route& r, unsigned channels, uint32_t rate, const std::vector<int16_t>& in,
                                     size_t chunk)
{
    converter c;
    convert_from(c, r, channels, rate);
    std::vector<unsigned char> out;
    unsigned char room[64];
    const size_t frames = in.size() / channels;
    for (size_t at = 0; at < frames;) {
        const size_t n = std::min(chunk, frames - at);
        size_t used = 0;
        const size_t written = convert(c, in.data() + at * channels, n, used, room, sizeof room);
        out.insert(out.end(), room, room + written);
        at += used;
    }
    for (size_t written = 1; written > 0;) {
        written = convert_last(c, room, sizeof room);
        out.insert(out.end(), room, room + written);
    }
    return out;
}

std::vector<int16_t> ramp(size_t n, int channels)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>((static_cast<int>(i) * 256 - 4096) * (c == 0 ? 1 : -1)));
    return out;
}

TEST(DosPlayer, ConvertsToTheCardsFormat)
{
    const std::vector<int16_t> mono = ramp(40, 1), stereo = ramp(40, 2);
    // The same format: each frame once, 8 bits as unsigned.
    const std::vector<unsigned char> same = converted(card(8, 1, 8000), 1, 8000, mono, 7);
    ASSERT_EQ(same.size(), 40u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(same[i], static_cast<unsigned char>((mono[i] >> 8) + 128)) << i;
    // 16 bits as little-endian words, stereo kept.
    const std::vector<unsigned char> wide = converted(card(16, 2, 8000), 2, 8000, stereo, 5);
    ASSERT_EQ(wide.size(), 160u);
    for (size_t i = 0; i < 80; ++i)
        EXPECT_EQ(static_cast<int16_t>(wide[2 * i] | wide[2 * i + 1] << 8), stereo[i]) << i;
    // Stereo to mono: the two channels' mean (here 0).
    const std::vector<unsigned char> mixed = converted(card(8, 1, 8000), 2, 8000, stereo, 3);
    ASSERT_EQ(mixed.size(), 40u);
    for (const unsigned char b : mixed)
        EXPECT_EQ(b, 128);
    // Half the rate: every other frame; twice the rate: the frames between halfway.
    const std::vector<unsigned char> half = converted(card(16, 1, 4000), 1, 8000, mono, 9);
    ASSERT_EQ(half.size(), 40u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(static_cast<int16_t>(half[2 * i] | half[2 * i + 1] << 8), mono[2 * i]) << i;
    const std::vector<unsigned char> twice = converted(card(16, 1, 16000), 1, 8000, mono, 4);
    ASSERT_EQ(twice.size(), 160u);
    for (size_t i = 0; i + 1 < 40; ++i) {
        EXPECT_EQ(static_cast<int16_t>(twice[4 * i] | twice[4 * i + 1] << 8), mono[i]) << i;
        EXPECT_EQ(static_cast<int16_t>(twice[4 * i + 2] | twice[4 * i + 3] << 8), (mono[i] + mono[i + 1]) / 2) << i;
    }
    // Chunks of any size make the same sound.
    EXPECT_EQ(converted(card(8, 1, 11025), 1, 8000, mono, 1), converted(card(8, 1, 11025), 1, 8000, mono, 40));
}

} // namespace
