// vplay's reading of WAV headers, from bytes in memory: what a file to be
// appended to is made of, or why it cannot be, and the counts written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/key_script.h"
#include "wav_header.h"

namespace {

std::string le(uint32_t value, size_t bytes)
{
    std::string s;
    for (size_t i = 0; i < bytes; ++i)
        s += static_cast<char>(value >> (8 * i) & 0xff);
    return s;
}

// A chunk, with its pad byte after an odd length.
std::string chunk(const std::string& id, const std::string& body, uint32_t size)
{
    return id + le(size, 4) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

std::string chunk(const std::string& id, const std::string& body)
{
    return chunk(id, body, static_cast<uint32_t>(body.size()));
}

std::string riff(const std::string& chunks)
{
    return "RIFF" + le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

std::string format(unsigned tag, unsigned channels, uint32_t rate, unsigned bits)
{
    const unsigned block = channels * bits / 8;
    return chunk("fmt ", le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) + le(bits, 2));
}

// An extensible format chunk whose sound is `subtag` (1 PCM, 3 float), its
// GUID's tail `tail` (the standard one unless given).
std::string extensible(unsigned subtag, unsigned channels, uint32_t rate, unsigned bits,
                       const std::string& tail = std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71",
                                                             14))
{
    const unsigned block = channels * bits / 8;
    return chunk("fmt ", le(0xfffe, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) +
                             le(bits, 2) + le(22, 2) + le(bits, 2) + le(3, 4) + le(subtag, 2) + tail);
}

const std::string PCM16_STEREO = format(1, 2, 44100, 16); // 24 bytes: the sound starts at 44

wav_bytes in_memory(const std::string& bytes)
{
    return wav_bytes_in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

struct header_case {
    const char* name;
    std::string file;
    const char* fault; // nullptr: it can be appended to, as below
    bool is_float;
    unsigned sample_bytes, channels;
    uint32_t rate;
    uint64_t data_at, data_bytes, fact_at;
};

// A file vplay cannot append to, and why.
header_case refused(const char* name, const std::string& file, const char* fault)
{
    return {name, file, fault, false, 0, 0, 0, 0, 0, 0};
}

class WavHeader : public testing::TestWithParam<header_case> {};

TEST_P(WavHeader, ReadsLayoutOrSaysWhyNot)
{
    const header_case& c = GetParam();
    wav_layout got{};
    const char* fault = read_wav_layout(in_memory(c.file), got);
    if (c.fault != nullptr) {
        ASSERT_NE(fault, nullptr);
        EXPECT_STREQ(fault, c.fault);
        return;
    }
    ASSERT_EQ(fault, nullptr) << fault;
    EXPECT_EQ(got.is_float, c.is_float);
    EXPECT_EQ(got.sample_bytes, c.sample_bytes);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.data_at, c.data_at);
    EXPECT_EQ(got.data_bytes, c.data_bytes);
    EXPECT_EQ(got.fact_at, c.fact_at);
}

const std::string FOUR_FRAMES(16, 'x');

INSTANTIATE_TEST_SUITE_P(
    Headers, WavHeader,
    testing::Values(
        header_case{"plain_pcm", riff(PCM16_STEREO + chunk("data", FOUR_FRAMES)), nullptr, false, 2, 2, 44100, 44, 16,
                    0},
        // An odd length of 8-bit sound, then its pad byte: the sound still ends the file.
        header_case{"odd_length_padded", riff(format(1, 1, 8000, 8) + chunk("data", "abc")), nullptr, false, 1, 1, 8000,
                    44, 3, 0},
        header_case{"float_with_fact",
                    riff(format(3, 1, 48000, 32) + chunk("fact", le(4, 4)) + chunk("data", FOUR_FRAMES)), nullptr, true,
                    4, 1, 48000, 56, 16, 44},
        header_case{"extensible_24_bit", riff(extensible(1, 2, 96000, 24) + chunk("data", std::string(12, 'x'))),
                    nullptr, false, 3, 2, 96000, 68, 12, 0},
        header_case{"extensible_float", riff(extensible(3, 1, 44100, 32) + chunk("data", FOUR_FRAMES)), nullptr, true,
                    4, 1, 44100, 68, 16, 0},
        // A recording cut short: its header still says what was meant, or a
        // stream's placeholder; the sound is what is there, in whole frames.
        header_case{"streamed_count", riff(PCM16_STEREO + chunk("data", FOUR_FRAMES, 0xffffffff)), nullptr, false, 2, 2,
                    44100, 44, 16, 0},
        header_case{"cut_within_a_frame", riff(PCM16_STEREO + chunk("data", std::string(18, 'x'), 4000)), nullptr,
                    false, 2, 2, 44100, 44, 16, 0},
        header_case{"bytes_after_that_are_no_chunk", riff(PCM16_STEREO + chunk("data", FOUR_FRAMES)) + "\x01\x02",
                    nullptr, false, 2, 2, 44100, 44, 16, 0},
        header_case{"chunk_before_the_sound",
                    riff(chunk("LIST", std::string(9, 'i')) + PCM16_STEREO + chunk("data", FOUR_FRAMES)), nullptr,
                    false, 2, 2, 44100, 62, 16, 0},
        refused("chunk_after_the_sound", riff(PCM16_STEREO + chunk("data", FOUR_FRAMES) + chunk("LIST", "info")),
                "its sound does not end the file"),
        refused("not_riff", "RIFX" + riff(PCM16_STEREO).substr(4), "no RIFF WAVE header"),
        refused("shorter_than_riff", "RIFF", "no RIFF WAVE header"),
        refused("truncated_in_format", riff(PCM16_STEREO).substr(0, 30), "its format is cut short"),
        refused("format_too_short", riff(chunk("fmt ", std::string(14, '\0')) + chunk("data", "")),
                "its format is cut short"),
        refused("truncated_before_sound", riff(PCM16_STEREO), "it holds no sound chunk"),
        refused("sound_before_format", riff(chunk("data", FOUR_FRAMES) + PCM16_STEREO),
                "its sound comes before its format"),
        refused("twelve_bit", riff(format(1, 1, 8000, 12) + chunk("data", "")),
                "its sound is neither 8, 16, 24 or 32-bit PCM nor 32-bit float"),
        refused("double_float", riff(format(3, 1, 8000, 64) + chunk("data", "")),
                "its sound is neither 8, 16, 24 or 32-bit PCM nor 32-bit float"),
        refused("extensible_other_guid", riff(extensible(1, 1, 8000, 16, std::string(14, '\x01')) + chunk("data", "")),
                "its sound is neither PCM nor float"),
        refused("no_channels", riff(format(1, 0, 8000, 16) + chunk("data", "")), "its format does not add up"),
        refused("sound_ends_within_a_frame", riff(PCM16_STEREO + chunk("data", std::string(6, 'x'))),
                "its sound ends within a frame")),
    by_name());

// The guard finds the fact chunk in the header libsox has just written,
// which ends with the data chunk's own header.
TEST(WavHeader, FindsFactInLibsoxHeader)
{
    const std::string with_fact = riff(format(3, 1, 8000, 32) + chunk("fact", le(0, 4)) + "data" + le(0, 4));
    const std::string without = riff(PCM16_STEREO + "data" + le(0, 4));
    uint64_t fact_at = 99;
    EXPECT_TRUE(find_wav_fact(in_memory(with_fact), with_fact.size(), fact_at));
    EXPECT_EQ(fact_at, 44u);
    EXPECT_TRUE(find_wav_fact(in_memory(without), without.size(), fact_at));
    EXPECT_EQ(fact_at, 0u);
    // Sound somewhere else than where libsox says: no header the guard mends.
    EXPECT_FALSE(find_wav_fact(in_memory(without), without.size() - 2, fact_at));
    EXPECT_FALSE(find_wav_fact(in_memory("RIFX" + without.substr(4)), without.size(), fact_at));
}

TEST(WavHeader, BoundsAndCounts)
{
    // 4 GiB less the header, even, in whole frames.
    EXPECT_EQ(wav_frames_at_most(44, 4), (0xffffffffull - 36 - 1) / 4);
    EXPECT_EQ(wav_frames_at_most(44, 3), (0xffffffffull - 36 - 1) / 3);
    EXPECT_EQ(wav_frames_at_most(44, 0), 0u);
    EXPECT_EQ(wav_frames_at_most(4, 4), 0u);

    const wav_counts even = wav_counts_of(44, 16, 4);
    EXPECT_EQ(even.riff_size, 44u + 16 - 8);
    EXPECT_EQ(even.data_size, 16u);
    EXPECT_EQ(even.frames, 4u);
    // The pad byte after odd sound is in the RIFF chunk, not in the sound.
    const wav_counts odd = wav_counts_of(44, 3, 1);
    EXPECT_EQ(odd.riff_size, 44u + 3 + 1 - 8);
    EXPECT_EQ(odd.data_size, 3u);
    EXPECT_EQ(odd.frames, 3u);
}

} // namespace
