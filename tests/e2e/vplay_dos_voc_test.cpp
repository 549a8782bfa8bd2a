// VOC files of every block kind played by VPLAY.COM in DOSBox, heard, and
// compared with what vplay on this machine plays of the same file: the same
// sounds, each as long and at the same pitch.
#include <cmath>

#include "support/dosbox.h"
#include "support/sound_server.h"
#include "support/voc_writer.h"

namespace {

// The VOC time constant is 256 - 1000000 / rate, so 8000 Hz gives 256 - 125 = 131.
constexpr unsigned TC_8000 = 131;
enum codec : unsigned { PCM8 = 0, ADPCM4 = 1, ADPCM3 = 2, ADPCM2 = 3, PCM16 = 4, ALAW = 6, MULAW = 7 };

// The peak is 0.5, so callers multiply by full scale and get half of it. The phase starts at 0, so
// a tone begins on the silent level and not with a jump.
double sine_at(size_t i, double hz, double rate)
{
    return 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
}

// A tone of 8-bit unsigned samples, at half of full scale.
std::string tone8(double seconds, double hz, double rate = 8000, int channels = 1)
{
    // Samples swing around 128, the silent level of unsigned bytes: 127 * 0.5 rounds to 64, giving
    // 64 to 192. Every channel gets the same value, interleaved, so 0.25 s of stereo at 8000 Hz is
    // 4000 bytes.
    std::string out;
    for (size_t i = 0; i < static_cast<size_t>(seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            out += static_cast<char>(128 + std::lround(127 * sine_at(i, hz, rate)));
    return out;
}

// The same tone as signed 16-bit samples. The cast to uint16_t keeps the two's complement bits of
// a negative sample: -16384 becomes 0xC000.
std::string tone16(double seconds, double hz, double rate, int channels)
{
    std::string out;
    for (size_t i = 0; i < static_cast<size_t>(seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            out += voc_writer::word(static_cast<uint16_t>(std::lround(32767 * sine_at(i, hz, rate))));
    return out;
}

// A tone in A-law or mu-law, as sox codes it.
std::string tone_law(const char* type, double seconds, double hz)
{
    // The "al" and "ul" types are headerless, so what sox prints is sample bytes alone, fit to be
    // a block's body. The volume of 0.5 matches the peak of the other tones.
    const run_result r = run("/usr/bin/sox", {"-q", "-n", "-r", "8000", "-c", "1", "-t", type, "-", "synth",
                                              std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.5"});
    return r.out;
}

// A tone in the Sound Blaster's ADPCM of 4, 3 or 2 bits: a plain first
// sample, then for each sample the code whose step comes nearest.
std::string tone_adpcm(unsigned bits, double seconds, double hz)
{
    const std::string plain = tone8(seconds, hz);
    const int sizes4[] = {1, 2, 4, 8}, sizes3[] = {1, 2, 4, 8, 10}, sizes2[] = {1, 2, 4, 8, 16, 32};
    const int* sizes = bits == 4 ? sizes4 : (bits == 3 ? sizes3 : sizes2);
    // The last index of the chosen step table; level must stay within 0 and this.
    const int top = bits == 4 ? 3 : (bits == 3 ? 4 : 5);
    // The top bit of a code is its sign and the rest its magnitude. A magnitude of `largest` or
    // more raises the level: 5 to 7 with 4 bits, 3 with 3 bits, 1 with 2 bits.
    const unsigned sign = 1u << (bits - 1), largest = bits == 4 ? 5 : sign - 1;
    int sample = static_cast<unsigned char>(plain[0]);
    int level = 0;
    std::string out(1, plain[0]);
    std::vector<unsigned> codes;
    for (size_t i = 1; i < plain.size(); ++i) {
        const int want = static_cast<unsigned char>(plain[i]);
        unsigned best = 0;
        int best_value = 0;
        // Each possible code is tried as a decoder would apply it. Code 0 is taken
        // unconditionally, which gives best_value its first real value; on a tie the lower code
        // stays.
        for (unsigned code = 0; code < 2 * sign; ++code) {
            // The 3-bit kind's every third code has no lowest bit.
            if (bits == 3 && codes.size() % 3 == 2 && (code & 1) != 0)
                continue;
            const unsigned magnitude = code & (sign - 1);
            // The step is (magnitude + 1/2) * size, rounded down: at size 8, magnitude 7 moves by
            // 15 * 8 / 2 = 60, and at size 1, magnitude 0 moves by 0.
            const int delta = static_cast<int>((2 * magnitude + 1) * static_cast<unsigned>(sizes[level])) / 2;
            const int value = std::clamp(sample + ((code & sign) != 0 ? -delta : delta), 0, 255);
            if (code == 0 || std::abs(value - want) < std::abs(best_value - want)) {
                best = code;
                best_value = value;
            }
        }
        const unsigned magnitude = best & (sign - 1);
        // The next step starts from the decoded value, not the wanted one, so that coding errors
        // are corrected by later codes and don't add up.
        sample = best_value;
        // The step size follows the signal: large magnitudes move to a bigger step, zero to a
        // smaller one. With 2 bits the magnitude is only 0 or 1, so each code moves the level
        // unless it is at an end.
        if (magnitude >= largest && level < top)
            ++level;
        else if (magnitude == 0 && level > 0)
            --level;
        codes.push_back(best);
    }
    const size_t per_byte = bits == 3 ? 3 : 8 / bits;
    for (size_t at = 0; at < codes.size(); at += per_byte) {
        unsigned byte = 0;
        for (size_t k = 0; k < per_byte; ++k) {
            // A last byte that isn't full is padded with code 0.
            const unsigned code = at + k < codes.size() ? codes[at + k] : 0;
            // The first code takes the highest bits. Three 3-bit codes need 9 bits, so the third
            // loses its lowest: 5, 3, 6 pack as 160 | 12 | 3 = 0xAF. This is why the search above
            // allows only even codes in third place.
            byte |= bits == 3 ? (k == 2 ? code >> 1 : code << (k == 0 ? 5 : 2)) : code << (8 - bits * (k + 1));
        }
        out += static_cast<char>(byte);
    }
    return out;
}

struct dos_voc_case {
    const char* name;
    std::string file;
    std::vector<tone> heard; // on both channels
    int status;
};

// Silence keeps neighbouring sounds apart as separate bursts, also between the rounds of a repeat;
// sounds of one pitch that touch are expected as one, as in the continuation's 0.4 s.
std::vector<dos_voc_case> cases()
{
    const std::string A = tone8(0.2, 440), B = tone8(0.15, 660), C = tone8(0.1, 550);
    // The same layout as the first case. The last case removes its final byte and half of B, 601
    // bytes in all, leaving 600 of 1200 samples, or 0.075 s.
    const std::string cut = voc_writer().sound(TC_8000, PCM8, A).silence(800, TC_8000).sound(TC_8000, PCM8, B).file();
    return {
        {"silence_between_two_sounds",
         voc_writer().sound(TC_8000, PCM8, A).silence(800, TC_8000).sound(TC_8000, PCM8, B).file(),
         {{0.2, 440, 0.5}, {0.15, 660, 0.5}},
         0},
        {"repeat_of_2_plays_the_body_3_times",
         voc_writer()
             .sound(TC_8000, PCM8, A)
             .silence(400, TC_8000)
             .repeat(2)
             .sound(TC_8000, PCM8, B)
             .silence(400, TC_8000)
             .repeat_end()
             .sound(TC_8000, PCM8, C)
             .file(),
         {{0.2, 440, 0.5}, {0.15, 660, 0.5}, {0.15, 660, 0.5}, {0.15, 660, 0.5}, {0.1, 550, 0.5}},
         0},
        {"endless_repeat_plays_its_body_once",
         voc_writer()
             .repeat(0xffff)
             .sound(TC_8000, PCM8, B)
             .silence(400, TC_8000)
             .repeat_end()
             .sound(TC_8000, PCM8, C)
             .file(),
         {{0.15, 660, 0.5}, {0.1, 550, 0.5}},
         0},
        {"markers_and_text_passed_a_continuation_played",
         voc_writer().marker(7).text("made in 1992").sound(TC_8000, PCM8, A).text("more").more(A).file(),
         {{0.4, 440, 0.5}},
         0},
        {"extended_stereo",
         voc_writer().extended(8000, 2, PCM8).sound(0, PCM8, tone8(0.25, 440, 8000, 2)).file(),
         {{0.25, 440, 0.5}},
         0},
        {"new_format_16_bit_stereo_22050",
         voc_writer().new_format(22050, 16, 2, PCM16, tone16(0.25, 660, 22050, 2)).file(),
         {{0.25, 660, 0.5}},
         0},
        {"new_format_a_law_and_mu_law",
         voc_writer()
             .new_format(8000, 8, 1, ALAW, tone_law("al", 0.2, 440))
             .silence(400, TC_8000)
             .new_format(8000, 8, 1, MULAW, tone_law("ul", 0.15, 660))
             .file(),
         {{0.2, 440, 0.5}, {0.15, 660, 0.5}},
         0},
        {"adpcm_of_4_3_and_2_bits",
         voc_writer()
             .sound(TC_8000, ADPCM4, tone_adpcm(4, 0.2, 440))
             .silence(400, TC_8000)
             .sound(TC_8000, ADPCM3, tone_adpcm(3, 0.15, 660))
             .silence(400, TC_8000)
             .sound(TC_8000, ADPCM2, tone_adpcm(2, 0.1, 330))
             .file(),
         {{0.2, 440, 0.5}, {0.15, 660, 0.5}, {0.1, 330, 0.5}},
         0},
        // Cut in the second sound: what is there plays, and the player says so
        // ("block longer than the file at byte 1639; played what is sound").
        {"cut_file_plays_what_is_there",
         cut.substr(0, cut.size() - 1 - B.size() / 2),
         {{0.2, 440, 0.5}, {0.075, 660, 0.5}},
         1},
    };
}

// Googletest finds this by its name and prints the case's name in messages instead of the object's
// raw bytes.
void PrintTo(const dos_voc_case& c, std::ostream* out)
{
    *out << c.name;
}

class VplayDosVoc : public testing::TestWithParam<dos_voc_case> {
protected:
    void SetUp() override { NEED(DOSBOX, SOX); }
};

TEST_P(VplayDosVoc, PlaysAsVplayDoes)
{
    const dos_voc_case& c = GetParam();
    dosbox_batch box;
    box.sbtype = "sb16";
    box.c.copy_in(dos_build() + "/VPLAY.COM", "VPLAY.COM", 0644);
    box.c.write("IN.VOC", c.file);
    // Commands are queued before start() and their results fetched afterwards by the number
    // returned here.
    const int run_number = box.run("VPLAY.COM IN.VOC");
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(run_number).status, c.status);
    const std::string says = box.result(run_number).out;
    const recording heard = box.heard();
    const std::vector<burst> dos = bursts_in(heard, 0);
    // This must be an ASSERT: the loops below index both lists by the same i.
    ASSERT_EQ(dos.size(), c.heard.size()) << describe(dos);
    for (size_t i = 0; i < dos.size(); ++i) {
        EXPECT_NEAR(dos[i].length_s, c.heard[i].seconds, 0.005) << i << " of\n" << describe(dos);
        EXPECT_NEAR(dos[i].pitch_hz, c.heard[i].hz, c.heard[i].hz * 0.01) << i << " of\n" << describe(dos);
    }
    EXPECT_EQ(describe(bursts_in(heard, 1)).size(), describe(dos).size()) << "both channels";

#ifdef VPLAY_BIN
    // vplay here, into a WAV file: the same words, and the same sounds, as
    // long, at the same pitch.
    temp_dir dir;
    dir.write("in.voc", c.file);
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}};
    const run_result r = run(VPLAY_BIN, {"in.voc"}, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string words = r.err;
    // The two programs were given the file name in different case. The search can resume at the
    // same place because the replaced text no longer matches.
    for (size_t at = words.find("in.voc"); at != std::string::npos; at = words.find("in.voc", at))
        words.replace(at, 6, "IN.VOC");
    EXPECT_EQ(says, crlf(words));
    const std::vector<burst> here = bursts_in(read_wav(dir.file("out.wav")), 0);
    ASSERT_EQ(here.size(), dos.size()) << "vplay:\n" << describe(here) << "VPLAY.COM:\n" << describe(dos);
    for (size_t i = 0; i < dos.size(); ++i) {
        EXPECT_NEAR(dos[i].length_s, here[i].length_s, 0.005) << i << ": " << describe(here) << describe(dos);
        EXPECT_NEAR(dos[i].pitch_hz, here[i].pitch_hz, here[i].pitch_hz * 0.01) << i << ": " << describe(here);
    }
#else
    EXPECT_EQ(says.find("IN.VOC: voc, "), 0u) << says;
#endif
}

// cases() is called while the tests are being registered, before any SetUp. The names become parts
// of test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, VplayDosVoc, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<dos_voc_case>& layout) { return layout.param.name; });

} // namespace
