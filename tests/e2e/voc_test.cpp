// VOC files of every block type, written by the test's own writer, played by
// vplay into a WAV file and compared sample for sample with what the blocks say.
#include <cstdio>

#include "support/memory_limit.h"
#include "support/needs.h"
#include "support/vimmor_fixture.h"
#include "support/voc_writer.h"

namespace {

const std::string VPLAY = VPLAY_BIN;

// Address space enough for any file vplay plays, and far less than one that
// takes all memory.
constexpr long MEMORY_LIMIT = 200000000;

using samples = std::vector<int16_t>;

// Time constants of exact rates.
constexpr unsigned TC_8000 = 131;
constexpr unsigned TC_10000 = 156;
constexpr unsigned TC_20000 = 206;

enum codec : unsigned { PCM8 = 0, ADPCM4 = 1, ADPCM3 = 2, ADPCM2 = 3, PCM16 = 4, ALAW = 6, MULAW = 7 };

samples as_samples(const std::string& s16)
{
    samples out(s16.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<unsigned char>(s16[2 * i]) |
                                      static_cast<unsigned char>(s16[2 * i + 1]) << 8);
    return out;
}

std::string as_bytes(const samples& s)
{
    std::string out;
    for (int16_t v : s)
        out += voc_writer::word(static_cast<uint16_t>(v));
    return out;
}

// A recognisable run of 8-bit unsigned samples; each seed makes another.
std::string pattern(size_t n, unsigned seed)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(128 + static_cast<int>(((i * (seed + 3)) % 64)) - 32 + static_cast<int>(seed));
    return out;
}

samples pattern16(size_t n, unsigned seed)
{
    samples out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<int16_t>(static_cast<int>((i * (seed + 5) * 97) % 20000) - 10000));
    return out;
}

// What plain 8-bit unsigned samples are at 16 bits.
samples widened(const std::string& u8)
{
    samples out;
    for (char c : u8)
        out.push_back(static_cast<int16_t>((static_cast<unsigned char>(c) - 128) * 256));
    return out;
}

samples silence(size_t n)
{
    return samples(n, 0);
}

samples operator+(samples a, const samples& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct played {
    int status = -1;
    std::string err;
    double rate = 0;
    int channels = 0;
    samples sound;
};

class Voc : public testing::Test {
public:
    temp_dir dir;

    void SetUp() override { NEED(SOX); }

    // libsox's own decoding of a file, as 16-bit samples.
    samples decoded(const std::vector<std::string>& input) const
    {
        std::vector<std::string> args = input;
        args.insert(args.end(), {"-t", "s16", "-"});
        const run_result r = run("/usr/bin/sox", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return as_samples(r.out);
    }

    // Raw bytes of one coding, as libsox decodes them.
    samples decoded_raw(const char* type, const std::string& data) const
    {
        dir.write("raw", data);
        return decoded({"-t", type, "-r", "8000", "-c", "1", dir.file("raw")});
    }

    // A plain one-block VOC file of ADPCM, as libsox decodes it to
    // the 8 bits the codec is made of, undithered.
    samples decoded_adpcm(const voc_writer& plain) const
    {
        dir.write("plain.voc", plain.file());
        const run_result r = run("/usr/bin/sox", {"-D", dir.file("plain.voc"), "-t", "u8", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        return widened(r.out);
    }

    // vplay.exe under wine: the same file, byte for byte, the same status, and
    // the same words, in lines that end as Windows' do.
    void expect_same_from_windows_build(const run_result& native) const
    {
        std::remove(dir.file("exe.wav").c_str());
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "exe.wav"}};
        // A ceiling for a hang: converting millions of frames takes seconds
        // under wine, and several times that on a loaded machine.
        options.timeout_ms = 120000;
        const run_result r = run(WINE, {wine_build() + "/vplay.exe", "in.voc"}, options);
        EXPECT_EQ(r.status, native.status);
        std::string lines;
        for (const char c : native.err) {
            if (c == '\n')
                lines += '\r';
            lines += c;
        }
        EXPECT_EQ(r.err, lines);
        ASSERT_EQ(dir.exists("exe.wav"), dir.exists("out.wav"));
        if (dir.exists("out.wav")) {
            EXPECT_TRUE(dir.read("exe.wav") == dir.read("out.wav")) << "vplay.exe wrote other bytes";
        }
    }

    // Played into out.wav; under a limit on its address space, if given.
    played play(const std::string& voc, long memory_limit = 0) const
    {
        dir.write("in.voc", voc);
        std::remove(dir.file("out.wav").c_str()); // what the case before played
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}};
        std::vector<std::string> command = memory_limit > 0 ? limited(memory_limit, VPLAY) : std::vector{VPLAY};
        command.push_back("in.voc");
        const run_result r = run(command[0], {command.begin() + 1, command.end()}, options);
        if (ON_WINE)
            expect_same_from_windows_build(r);
        return heard(r);
    }

    // What a run of vplay played into out.wav, and said.
    played heard(const run_result& r) const
    {
        played p;
        p.status = r.status;
        p.err = r.err;
        if (dir.exists("out.wav")) {
            p.rate = std::stod(run("/usr/bin/soxi", {"-r", dir.file("out.wav")}).out);
            p.channels = std::stoi(run("/usr/bin/soxi", {"-c", dir.file("out.wav")}).out);
            p.sound = decoded({dir.file("out.wav")});
        }
        return p;
    }
};

std::string info_line(const std::string& kind, const char* channels, double rate, double seconds)
{
    char text[128];
    std::snprintf(text, sizeof text, "in.voc: voc, %s, %s, %.0f Hz, %.2f s\n", kind.c_str(), channels, rate, seconds);
    return text;
}

struct voc_case {
    const char* name;
    std::string file;
    samples expected; // interleaved frames at the output's rate
    double rate;
    int channels;
    std::string kind; // the first sound's coding, as the info line gives it
};

const std::string A = pattern(800, 1), B = pattern(300, 2), C = pattern(500, 3);

// The blocks in their combinations; every file here is sound, and plays with status 0.
std::vector<voc_case> cases(const Voc& f)
{
    const samples wide = pattern16(600, 1);
    const std::string law = pattern(400, 4);
    const std::string stereo = pattern(1000, 5); // 500 frames, left and right
    const samples repeat_body = widened(B) + silence(100);
    samples a_on_both; // an 8-bit mono sound after a stereo one goes to both channels
    for (int16_t v : widened(A))
        a_on_both.insert(a_on_both.end(), {v, v});
    return {
        {"marker_first", voc_writer().marker(7).sound(TC_8000, PCM8, A).file(), widened(A), 8000, 1, "8-bit unsigned"},
        {"silence_between_two_sounds",
         voc_writer().sound(TC_8000, PCM8, A).silence(500, TC_8000).sound(TC_8000, PCM8, B).file(),
         widened(A) + silence(500) + widened(B), 8000, 1, "8-bit unsigned"},
        {"silence_first_and_of_two_seconds", voc_writer().silence(16000, TC_8000).sound(TC_8000, PCM8, A).file(),
         silence(16000) + widened(A), 8000, 1, "8-bit unsigned"},
        {"silence_alone", voc_writer().text("hush").silence(300, TC_10000).file(), silence(300), 10000, 1,
         "8-bit unsigned"},
        {"repeat_of_3_plays_the_body_4_times",
         voc_writer()
             .sound(TC_8000, PCM8, A)
             .repeat(3)
             .sound(TC_8000, PCM8, B)
             .silence(100, TC_8000)
             .repeat_end()
             .sound(TC_8000, PCM8, C)
             .file(),
         widened(A) + repeat_body + repeat_body + repeat_body + repeat_body + widened(C), 8000, 1, "8-bit unsigned"},
        {"endless_repeat_plays_its_body_once",
         voc_writer().repeat(0xffff).sound(TC_8000, PCM8, B).repeat_end().sound(TC_8000, PCM8, C).file(),
         widened(B) + widened(C), 8000, 1, "8-bit unsigned"},
        {"text_blocks_are_skipped",
         voc_writer().text("made in 1992").sound(TC_8000, PCM8, A).text("the end").more(B).file(),
         widened(A) + widened(B), 8000, 1, "8-bit unsigned"},
        {"continuation_after_a_silence_keeps_the_coding",
         voc_writer().sound(TC_10000, PCM8, A).silence(50, TC_10000).more(B).file(),
         widened(A) + silence(50) + widened(B), 10000, 1, "8-bit unsigned"},
        {"extended_stereo", voc_writer().extended(8000, 2, PCM8).sound(0, PCM8, stereo).silence(200, TC_8000).file(),
         widened(stereo) + silence(2 * 200), 8000, 2, "8-bit unsigned"},
        // Each round of the body starts as the first did: the block 8 before it holds, not the body's own.
        {"extended_before_a_repeat_holds_for_every_round",
         voc_writer()
             .extended(8000, 2, PCM8)
             .repeat(1)
             .sound(0, PCM8, stereo)
             .extended(8000, 1, PCM8)
             .sound(0, PCM8, A)
             .repeat_end()
             .file(),
         widened(stereo) + a_on_both + widened(stereo) + a_on_both, 8000, 2, "8-bit unsigned"},
        {"new_format_16_bit_stereo_then_8_bit",
         voc_writer().new_format(8000, 16, 2, PCM16, as_bytes(wide)).sound(TC_8000, PCM8, A).file(), wide + a_on_both,
         8000, 2, "16-bit signed"},
        // As a file in a public collection has it: the end block, then eight zero bytes.
        {"bytes_after_the_end_block_are_not_sound",
         voc_writer().new_format(8000, 16, 2, PCM16, as_bytes(pattern16(6, 2))).file() + std::string(8, '\0'),
         pattern16(6, 2), 8000, 2, "16-bit signed"},
        {"new_format_mu_law_and_a_law",
         voc_writer().new_format(8000, 8, 1, MULAW, law).new_format(8000, 8, 1, ALAW, law).file(),
         f.decoded_raw("ul", law) + f.decoded_raw("al", law), 8000, 1, "8-bit u-law"},
        {"adpcm_of_4_3_and_2_bits",
         voc_writer()
             .marker(1)
             .sound(TC_8000, ADPCM4, A)
             .silence(10, TC_8000)
             .sound(TC_8000, ADPCM3, B)
             .sound(TC_8000, ADPCM2, C)
             .file(),
         f.decoded_adpcm(voc_writer().sound(TC_8000, ADPCM4, A)) + silence(10) +
             f.decoded_adpcm(voc_writer().sound(TC_8000, ADPCM3, B)) +
             f.decoded_adpcm(voc_writer().sound(TC_8000, ADPCM2, C)),
         8000, 1, "4-bit VOC ADPCM"},
    };
}

TEST_F(Voc, EveryBlockPlaysAsTheFileSays)
{
    for (const voc_case& c : cases(*this)) {
        SCOPED_TRACE(c.name);
        const samples& expected = c.expected;
        const played p = play(c.file);
        EXPECT_EQ(p.status, 0);
        const double seconds = static_cast<double>(expected.size()) / c.channels / c.rate;
        const char* channels = c.channels == 1 ? "mono" : "stereo";
        EXPECT_EQ(p.err, info_line(c.kind, channels, c.rate, seconds));
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_EQ(p.sound.size(), expected.size());
        EXPECT_TRUE(p.sound == expected);
    }
}

TEST_F(Voc, ARateChangeIsConvertedToTheFirstSoundsRate)
{
    const played p = play(
        voc_writer().sound(TC_10000, PCM8, A).sound(TC_20000, PCM8, pattern(1000, 2)).silence(2000, TC_20000).file());
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.rate, 10000);
    EXPECT_EQ(p.err, info_line("8-bit unsigned", "mono", 10000, 0.08 + 0.05 + 0.1));
    // 800 frames as they are, then 1000 and 2000 at half the rate.
    ASSERT_EQ(p.sound.size(), 800u + 500u + 1000u);
    EXPECT_TRUE(samples(p.sound.begin(), p.sound.begin() + 800) == widened(A));
    EXPECT_TRUE(samples(p.sound.end() - 900, p.sound.end()) == silence(900));
}

// A run of sound longer than one block's 24-bit length still reaches libsox whole.
TEST_F(Voc, ARunLongerThanABlockHolds)
{
    const std::string first = pattern(0xfffffd, 6), then = pattern(1000, 7);
    const played p = play(voc_writer().sound(TC_8000, PCM8, first).more(then).file());
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, info_line("8-bit unsigned", "mono", 8000, (0xfffffd + 1000) / 8000.0));
    EXPECT_TRUE(p.sound == widened(first) + widened(then));
}

// Time constant 0 is the slowest rate of block 1 and block 8, 3906.25 Hz,
// first in a file and after another rate.
TEST_F(Voc, TimeConstantZeroPlays)
{
    const played first = play(voc_writer().sound(0, PCM8, A).file());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, info_line("8-bit unsigned", "mono", 3906.25, 800 / 3906.25));
    EXPECT_TRUE(first.sound == widened(A));

    const played extended = play(voc_writer().block(8, std::string(4, '\0')).sound(0, PCM8, A).file());
    EXPECT_EQ(extended.status, 0) << extended.err;
    EXPECT_EQ(extended.err, info_line("8-bit unsigned", "mono", 3906.25, 800 / 3906.25));
    EXPECT_TRUE(extended.sound == widened(A));

    const played middle = play(voc_writer().sound(TC_8000, PCM8, A).sound(0, PCM8, B).silence(10, 0).file());
    EXPECT_EQ(middle.status, 0) << middle.err;
    EXPECT_EQ(middle.err, info_line("8-bit unsigned", "mono", 8000, 0.1 + 310 / 3906.25));
    EXPECT_EQ(middle.rate, 8000);
    // B and the silence at more than twice their rate, after A as it is.
    ASSERT_NEAR(static_cast<double>(middle.sound.size()), 800 + 310 * 8000 / 3906.25, 2);
    EXPECT_TRUE(samples(middle.sound.begin(), middle.sound.begin() + 800) == widened(A));
}

struct rate_case {
    const char* name;
    uint32_t rate;
    std::string message; // "" when it plays
};

// A rate past any sound's, or below a kilohertz, is refused like 0 Hz, in one
// line, where converting the rest to it or from it would take all memory.
TEST_F(Voc, ARateOutsideAKilohertzToAMegahertzIsRefused)
{
    const std::vector<rate_case> rates = {
        {"zero", 0, "sound of 1 channels at 0 Hz at byte 26"},
        {"one_past_a_megahertz", 1000001, "sound of 1 channels at 1000001 Hz at byte 26"},
        {"the_largest_the_block_holds", 4294967295, "sound of 1 channels at 4294967295 Hz at byte 26"},
        {"a_megahertz_plays", 1000000, ""},
        {"one_hertz", 1, "sound of 1 channels at 1 Hz at byte 26"},
        {"below_a_kilohertz", 999, "sound of 1 channels at 999 Hz at byte 26"},
        {"a_kilohertz_plays", 1000, ""},
    };
    for (const rate_case& c : rates) {
        SCOPED_TRACE(c.name);
        const played p =
            play(voc_writer().new_format(c.rate, 8, 1, PCM8, std::string(8192, '\x80')).sound(TC_8000, PCM8, A).file(),
                 MEMORY_LIMIT);
        if (c.message.empty()) {
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_EQ(p.rate, c.rate);
            continue;
        }
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, info_line("8-bit unsigned", "mono", 8000, 0.1) + "vplay: in.voc: " + c.message +
                             "; played what is sound\n");
        EXPECT_TRUE(p.sound == widened(A));
    }
}

struct far_rate_case {
    const char* name;
    std::string file;
    int status;
    std::string message; // after the info line
    double rate;
    size_t frames;
};

// A run at a rate far from the first's is converted in steps, in little
// memory: under 40 MB of address space, where converting a kilohertz to a
// megahertz in one step takes more than 50.
TEST_F(Voc, ARateFarOffIsConvertedInLittleMemory)
{
    const std::vector<far_rate_case> cases = {
        // 159 bytes that took 6.4 GB.
        {"a_megahertz_then_1_hz",
         voc_writer()
             .new_format(1000000, 8, 1, PCM8, A.substr(0, 50))
             .new_format(1, 8, 1, PCM8, B.substr(0, 50))
             .file(),
         1, "vplay: in.voc: sound of 1 channels at 1 Hz at byte 92; played what is sound\n", 1000000, 50},
        {"a_megahertz_then_a_kilohertz",
         voc_writer()
             .new_format(1000000, 8, 1, PCM8, A.substr(0, 50))
             .new_format(1000, 8, 1, PCM8, pattern(8192, 2))
             .file(),
         0, "", 1000000, 50 + 8192000},
        {"a_kilohertz_then_a_megahertz",
         voc_writer()
             .new_format(1000, 8, 1, PCM8, pattern(8192, 2))
             .new_format(1000000, 8, 1, PCM8, pattern(100000, 3))
             .file(),
         0, "", 1000, 8192 + 100},
    };
    for (const far_rate_case& c : cases) {
        SCOPED_TRACE(c.name);
        const played p = play(c.file, 40000000);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.err.substr(p.err.find('\n') + 1), c.message);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_NEAR(static_cast<double>(p.sound.size()), static_cast<double>(c.frames), 2);
    }
}

struct damage_case {
    const char* name;
    std::string file;
    samples expected;
    std::string message; // after the file's name
};

// What is sound still plays; the first fault is one line, and the status 1.
TEST_F(Voc, ADamagedFilePlaysWhatIsSound)
{
    const size_t after_a = 26 + 4 + 2 + A.size();
    const std::vector<damage_case> damaged = {
        {"unknown_block_type", voc_writer().sound(TC_8000, PCM8, A).block(12, "xx").sound(TC_8000, PCM8, B).file(),
         widened(A) + widened(B), "unknown block type 12 at byte " + std::to_string(after_a)},
        {"block_longer_than_the_file",
         voc_writer().sound(TC_8000, PCM8, A).block(1, voc_writer::byte(TC_8000) + '\0' + B, 1000).file_without_end(),
         widened(A) + widened(B), "block longer than the file at byte " + std::to_string(after_a)},
        {"repeat_end_without_a_start", voc_writer().sound(TC_8000, PCM8, A).repeat_end().sound(TC_8000, PCM8, B).file(),
         widened(A) + widened(B), "repeat end without a start at byte " + std::to_string(after_a)},
        {"repeat_without_an_end_plays_once",
         voc_writer().sound(TC_8000, PCM8, A).repeat(5).sound(TC_8000, PCM8, B).file(), widened(A) + widened(B),
         "repeat without an end at byte " + std::to_string(after_a)},
        {"unknown_coding_is_left_out",
         voc_writer().sound(TC_8000, PCM8, A).new_format(8000, 4, 1, 0x200, B).more(C).silence(10, TC_8000).file(),
         widened(A) + silence(10), "sound of unknown coding 512 at byte " + std::to_string(after_a)},
    };
    for (const damage_case& c : damaged) {
        SCOPED_TRACE(c.name);
        const played p = play(c.file);
        EXPECT_EQ(p.status, 1);
        const double seconds = static_cast<double>(c.expected.size()) / 8000;
        EXPECT_EQ(p.err, info_line("8-bit unsigned", "mono", 8000, seconds) + "vplay: in.voc: " + c.message +
                             "; played what is sound\n");
        EXPECT_TRUE(p.sound == c.expected);
    }
}

TEST_F(Voc, AFileWithNothingToPlaySaysSo)
{
    const played p = play(voc_writer().marker(1).block(12, "xx").file());
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "vplay: in.voc: unknown block type 12 at byte 32; nothing in it is sound\n");
    EXPECT_FALSE(dir.exists("out.wav"));
}

} // namespace

namespace {

// Read once, from its start, as from a pipe: the same walk, a block at a time.
class VplayStream : public Voc {
public:
    void SetUp() override
    {
        NOT_UNDER_WINE(OWN_VPLAY);
        Voc::SetUp();
    }

    // `command` runs in bash in the directory, with $VPLAY the player; its
    // sound goes to out.wav.
    played play_through(const std::string& voc, const std::string& command, const std::string& file = "in.voc") const
    {
        dir.write(file, voc);
        std::remove(dir.file("out.wav").c_str());
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}, {"VPLAY", VPLAY}};
        options.timeout_ms = 20000; // a pipe that hangs fails
        return heard(run("/bin/bash", {"-c", command}, options));
    }
};

const char* const FROM_STDIN = "cat in.voc | \"$VPLAY\" /dev/stdin";

std::string stream_line(const std::string& name, const std::string& kind, const char* channels, double rate)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s: voc, %s, %s, %.0f Hz\n", name.c_str(), kind.c_str(), channels, rate);
    return text;
}

// Every block plays from a pipe as from the file, repeats included; a
// stream's length is not known before it ends.
TEST_F(VplayStream, EveryBlockPlaysAsTheFileSays)
{
    for (const voc_case& c : cases(*this)) {
        SCOPED_TRACE(c.name);
        const played p = play_through(c.file, FROM_STDIN);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, stream_line("/dev/stdin", c.kind, c.channels == 1 ? "mono" : "stereo", c.rate));
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_TRUE(p.sound == c.expected);
    }
}

// A stream's fault is told when the walk meets it: after the sound before it.
TEST_F(VplayStream, ADamagedStreamSaysSoAtItsEnd)
{
    const played cut = play_through(
        voc_writer().sound(TC_8000, PCM8, A).block(1, voc_writer::byte(TC_8000) + '\0' + B, 1000).file_without_end(),
        FROM_STDIN);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, stream_line("/dev/stdin", "8-bit unsigned", "mono", 8000) + "vplay: /dev/stdin: block longer " +
                           "than the file at byte " + std::to_string(26 + 4 + 2 + A.size()) +
                           "; played what is sound\n");
    EXPECT_TRUE(cut.sound == widened(A) + widened(B));

    const played nothing = play_through(voc_writer().marker(1).block(12, "xx").file(), FROM_STDIN);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "vplay: /dev/stdin: unknown block type 12 at byte 32; nothing in it is sound\n");
}

// A repeat's body is kept to play again, up to 4 MB of it; a longer one
// plays once, and says so.
TEST_F(VplayStream, ARepeatLongerThanWhatIsKeptPlaysOnce)
{
    const std::string body = pattern(5 * 1024 * 1024, 8);
    const played p = play_through(
        voc_writer().repeat(1).sound(TC_8000, PCM8, body).repeat_end().sound(TC_8000, PCM8, A).file(), FROM_STDIN);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, stream_line("/dev/stdin", "8-bit unsigned", "mono", 8000) +
                         "vplay: /dev/stdin: repeat longer than vplay keeps of a stream at byte 26; played what is "
                         "sound\n");
    EXPECT_EQ(p.sound.size(), body.size() + A.size());
}

struct pipe_case {
    const char* name;
    std::string command;
    std::string shown; // the name vplay is given
};

// A WAV and a VOC file through standard input, a process substitution and a
// named FIFO play as from the file itself, read once.
TEST_F(VplayStream, APipeOrAFifoPlaysAsTheFile)
{
    const std::vector<pipe_case> pipes = {
        {"stdin", "cat in.FILE | \"$VPLAY\" /dev/stdin", "/dev/stdin"},
        {"dash_from_a_pipe", "cat in.FILE | \"$VPLAY\" -", "-: "},
        {"dash_from_a_file", "\"$VPLAY\" - < in.FILE", "-: "},
        {"process_substitution", "\"$VPLAY\" <(cat in.FILE)", "/dev/fd/"},
        {"fifo", "rm -f fifo; mkfifo fifo && { cat in.FILE > fifo & \"$VPLAY\" fifo; }; s=$?; wait; exit $s", "fifo"},
        // What tells the kind comes alone, the rest a moment later.
        {"slow_pipe", "{ head -c 20 in.FILE; sleep 0.3; tail -c +21 in.FILE; } | \"$VPLAY\" /dev/stdin", "/dev/stdin"},
    };
    ASSERT_EQ(run("/usr/bin/sox",
                  {"-q", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.file("in.wav"), "synth", "0.3", "sine", "440"})
                  .status,
              0);
    const std::string wav = dir.read("in.wav");
    const std::string voc = voc_writer().sound(TC_8000, PCM8, A).silence(100, TC_8000).more(B).file();
    for (const std::string kind : {"wav", "voc"}) {
        const played file = play_through(kind == "wav" ? wav : voc, "\"$VPLAY\" /q in." + kind, "in." + kind);
        ASSERT_EQ(file.status, 0) << file.err;
        for (const pipe_case& c : pipes) {
            SCOPED_TRACE(kind + " " + c.name);
            std::string command = c.command;
            for (size_t at = command.find("FILE"); at != std::string::npos; at = command.find("FILE"))
                command.replace(at, 4, kind);
            const played p = play_through(kind == "wav" ? wav : voc, command, "in." + kind);
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_EQ(p.err.rfind(c.shown, 0), 0u) << p.err;
            EXPECT_EQ(p.err.find("vplay:"), std::string::npos) << p.err;
            EXPECT_EQ(p.rate, file.rate);
            EXPECT_TRUE(p.sound == file.sound);
        }
    }
}

// A 1 GB file, made sparse on the spot: a long run of sound and long blocks
// of text, played by name and from a pipe under a 200 MB limit on memory.
TEST_F(VplayStream, AGigabyteFilePlaysInLittleMemory)
{
    const std::string big = dir.file("big.voc");
    constexpr long SOUND = 0xfffffd; // the most a block 1 holds
    constexpr long TEXT = 0xffffff;
    {
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string header = voc_writer().file_without_end();
        std::fwrite(header.data(), 1, header.size(), f);
        const auto block_header = [f](unsigned type, long length) {
            const std::string h = voc_writer::byte(type) + voc_writer::byte(length & 0xff) +
                                  voc_writer::byte(length >> 8 & 0xff) + voc_writer::byte(length >> 16 & 0xff);
            std::fwrite(h.data(), 1, h.size(), f);
        };
        block_header(1, SOUND + 2);
        std::fwrite(voc_writer::byte(TC_8000).data(), 1, 1, f);
        std::fwrite("\0", 1, 1, f);
        std::fseek(f, SOUND, SEEK_CUR); // silence at its lowest, as zero bytes
        for (long at = std::ftell(f); at < (1L << 30); at = std::ftell(f)) {
            block_header(5, TEXT);
            std::fseek(f, TEXT, SEEK_CUR);
        }
        std::fwrite("\0", 1, 1, f);
        std::fclose(f);
    }
    const std::string limit = SANITIZED ? "" : "prlimit --as=" + std::to_string(MEMORY_LIMIT) + " ";
    for (const std::string& command :
         {limit + "\"$VPLAY\" big.voc", "cat big.voc | " + limit + "\"$VPLAY\" /dev/stdin"}) {
        SCOPED_TRACE(command);
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}, {"VPLAY", VPLAY}};
        options.timeout_ms = 100000;
        const run_result r = run("/bin/bash", {"-c", command}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("vplay:"), std::string::npos) << r.err;
        EXPECT_EQ(std::stol(run("/usr/bin/soxi", {"-s", dir.file("out.wav")}).out), SOUND);
        std::remove(dir.file("out.wav").c_str());
    }
    std::remove(big.c_str());
}

} // namespace
