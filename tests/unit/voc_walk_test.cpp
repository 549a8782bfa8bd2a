// The VOC walk on files in memory: each layout of blocks walked as a file
// that can seek and as a stream read in pieces, the pieces it hands out, the
// first fault, and the length the survey finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "little_endian.h"
#include "support/voc_writer.h"
#include "support/walk_in_memory.h"
#include "voc_survey.h"

namespace {

using voc::problem;
using strings = std::vector<std::string>;

// 8000 Hz: a frame lasts 125 microseconds.
constexpr unsigned TC = 131;
// A time constant of 131 means 1000000 / (256 - 131) = 8000 frames a second, and a second divided
// by 8000 is 125000 nanoseconds.
constexpr uint64_t FRAME_NS = 125000;
// The offset of the first block in a file from voc_writer. Expected fault positions are counted
// from here.
constexpr uint64_t HEADER = 26;

// The bytes run from 0x80 to 0xB1 and start again after 50, so a lost or misplaced byte shows up
// in a comparison.
std::string data(size_t n)
{
    std::string d;
    for (size_t i = 0; i < n; ++i)
        d += static_cast<char>(0x80 + i % 50);
    return d;
}

// Only the field that holds the rate for this kind of piece is printed. A "word" constant covers
// all channels together: 8000 Hz in stereo is 65536 - 256000000 / (2 * 8000) = 49536.
std::string described(const voc::piece& p)
{
    std::string rate = p.new_format ? std::to_string(p.hertz) + " Hz"
                                    : (p.extended ? "word " : "tc ") + std::to_string(p.time_constant);
    if (p.silent)
        return "silence " + std::to_string(p.frames) + " at " + rate;
    return "sound " + std::to_string(p.codec) + "/" + std::to_string(p.channels) + " at " + rate;
}

struct walked {
    strings pieces;
    std::string sound; // every run's bytes, one after another
    voc::fault fault;
    uint64_t length = 0;
};

// Walks the bytes to their end, the sound read a few bytes at a time.
walked walk_of(const std::string& file, bool seekable, size_t tape_room = sizeof tape)
{
    // The memory file only points at the caller's bytes, so the string has to outlive the walk.
    memory_file f{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    voc::walk w;
    // A file that can seek goes back for a repeat by itself and gets no tape. A stream can't, so
    // it gets a tape of tape_room bytes to replay the body from.
    voc::start(w, seekable ? file_input(f) : stream_input(f), nullptr, 0, seekable ? nullptr : tape, tape_room);
    walked out;
    voc::piece p{};
    for (voc::step s = voc::next_piece(w, p); s != voc::step::end; s = voc::next_piece(w, p)) {
        // This step marks the start of another round and carries no piece, so p must not be
        // described here.
        if (s == voc::step::again) {
            out.pieces.push_back("again");
            continue;
        }
        std::string piece = described(p);
        if (s == voc::step::sound) {
            // The small buffer makes most runs take several reads, so they also stop and resume
            // inside a block. Reading goes on to 0, which comes at the end of the whole run and
            // not at the end of a block.
            unsigned char bytes[5];
            size_t run = 0;
            for (size_t n = voc::read_sound(w, bytes, sizeof bytes); n > 0;
                 n = voc::read_sound(w, bytes, sizeof bytes)) {
                out.sound.append(reinterpret_cast<const char*>(bytes), n);
                run += n;
            }
            piece += ": " + std::to_string(run) + " bytes";
        }
        out.pieces.push_back(piece);
    }
    // Taken after the walk has ended, since a fault such as a repeat without an end shows only
    // there.
    out.fault = w.first_fault;
    out.length = w.length;
    return out;
}

// The name can stand beside the namespace voc because a lookup before :: passes over functions:
// voc() is this function and voc::PCM8 still names the namespace's member.
voc_writer voc()
{
    return voc_writer();
}

struct layout {
    const char* name;
    std::string file;
    strings pieces;
    // Rounds of a repeat count each time they play. In ADPCM the first byte of a run gives one
    // frame and each later byte several: 6 bytes at 4 bits give 1 + 5 * 2 = 11.
    uint64_t frames; // of every piece played, at 8000 Hz
    problem fault;
    // The offset in the file where the faulty block or field starts, and 0 when there is no fault.
    uint64_t fault_at;
};

// GoogleTest finds this overload through the type's namespace and prints the name in place of a
// dump of the object's bytes.
void PrintTo(const layout& l, std::ostream* os)
{
    *os << l.name;
}

const std::string SOUND_BLOCK = voc().sound(TC, voc::PCM8, data(10)).file_without_end(); // 10 sound bytes from 32
// 26 for the header, 4 for the block's type and length, 2 for its rate and coding and 10 of sound
// make 42, where the next block starts. LAYOUTS uses both constants, so they have to be defined
// before it.
const uint64_t AFTER_SOUND = HEADER + 4 + 2 + 10;

// Bytes 20 and 21 hold the first block's offset, low byte first: 200 is stored as 0xC8, 0x00. The
// file is taken by value, so only a copy changes.
std::string with_first_block_at(std::string file, unsigned at)
{
    file[20] = static_cast<char>(at & 0xff);
    file[21] = static_cast<char>(at >> 8);
    return file;
}

// A repeat count is the number of extra rounds: repeat(2) over 5 bytes and 10 frames of silence
// plays 3 * 15 frames. The "8 bytes short" block holds 12 + 20 bytes but states 12 + 12, and all
// 20 sound bytes must still come out. In fault positions a repeat block takes 4 + 2 bytes and a
// silence 4 + 3, hence HEADER + 6 and HEADER + 7.
const layout LAYOUTS[] = {
    {"one_sound",
     voc().sound(TC, voc::PCM8, data(100)).file(),
     {"sound 0/1 at tc 131: 100 bytes"},
     100,
     problem::none,
     0},
    {"continuations_go_on_with_the_run",
     voc().sound(TC, voc::PCM8, data(3)).more(data(4)).more(data(5)).file(),
     {"sound 0/1 at tc 131: 12 bytes"},
     12,
     problem::none,
     0},
    {"markers_and_text_inside_a_run",
     voc().sound(TC, voc::PCM8, data(3)).marker(7).text("hello").more(data(4)).file(),
     {"sound 0/1 at tc 131: 7 bytes"},
     7,
     problem::none,
     0},
    {"a_continuation_after_a_silence_starts_a_run_coded_the_same",
     voc().sound(TC, voc::ADPCM4, data(6)).silence(50, TC).more(data(4)).file(),
     {"sound 1/1 at tc 131: 6 bytes", "silence 50 at tc 131", "sound 1/1 at tc 131: 4 bytes"},
     (1 + 5 * 2) + 50 + (1 + 3 * 2),
     problem::none,
     0},
    {"a_block_8_codes_the_next_block_1",
     voc().extended(8000, 2, voc::PCM8).sound(0, voc::PCM8, data(8)).sound(TC, voc::PCM8, data(2)).file(),
     {"sound 0/2 at word 49536: 8 bytes", "sound 0/1 at tc 131: 2 bytes"},
     4 + 2,
     problem::none,
     0},
    {"new_format",
     voc().new_format(8000, 16, 2, voc::PCM16, data(16)).file(),
     {"sound 4/2 at 8000 Hz: 16 bytes"},
     4,
     problem::none,
     0},
    {"new_format_written_8_bytes_short",
     voc()
         .block(9, voc().new_format(8000, 8, 1, voc::PCM8, data(20)).file_without_end().substr(HEADER + 4), 12 + 12)
         .file(),
     {"sound 0/1 at 8000 Hz: 20 bytes"},
     20,
     problem::none,
     0},
    {"a_repeat_plays_its_body_count_times_more",
     voc().repeat(2).sound(TC, voc::PCM8, data(5)).silence(10, TC).repeat_end().sound(TC, voc::PCM8, data(1)).file(),
     {"sound 0/1 at tc 131: 5 bytes", "silence 10 at tc 131", "again", "sound 0/1 at tc 131: 5 bytes",
      "silence 10 at tc 131", "again", "sound 0/1 at tc 131: 5 bytes", "silence 10 at tc 131",
      "sound 0/1 at tc 131: 1 bytes"},
     3 * 15 + 1,
     problem::none,
     0},
    {"an_endless_repeat_plays_once",
     voc().repeat(voc::ENDLESS).sound(TC, voc::PCM8, data(5)).repeat_end().file(),
     {"sound 0/1 at tc 131: 5 bytes"},
     5,
     problem::none,
     0},
    {"a_repeat_of_nothing_to_play_ends_at_once",
     voc().repeat(3).marker(1).repeat_end().sound(TC, voc::PCM8, data(2)).file(),
     {"sound 0/1 at tc 131: 2 bytes"},
     2,
     problem::none,
     0},
    {"each_round_starts_with_the_block_8_before_the_repeat",
     voc().extended(8000, 2, voc::PCM8).repeat(1).sound(0, voc::PCM8, data(4)).repeat_end().file(),
     {"sound 0/2 at word 49536: 4 bytes", "again", "sound 0/2 at word 49536: 4 bytes"},
     4,
     problem::none,
     0},
    {"a_continuation_goes_on_with_the_sound_before_the_repeat",
     voc().sound(TC, voc::ADPCM2, data(3)).repeat(1).more(data(2)).repeat_end().file(),
     {"sound 3/1 at tc 131: 3 bytes", "sound 3/1 at tc 131: 2 bytes", "again", "sound 3/1 at tc 131: 2 bytes"},
     (1 + 2 * 4) + 2 * (1 + 4),
     problem::none,
     0},

    // Faults: the first is kept, and the walk plays what it can.
    {"header_cut_short", voc().file().substr(0, 20), {}, 0, problem::header_cut_short, 0},
    {"first_block_inside_the_header",
     with_first_block_at(voc().sound(TC, voc::PCM8, data(3)).file(), 20),
     {"sound 0/1 at tc 131: 3 bytes"},
     3,
     problem::first_block_inside_header,
     20},
    {"first_block_past_the_end",
     with_first_block_at(voc().sound(TC, voc::PCM8, data(3)).file(), 200),
     {},
     0,
     problem::first_block_past_end,
     20},
    {"block_header_cut_short",
     SOUND_BLOCK + "\x02\x05",
     {"sound 0/1 at tc 131: 10 bytes"},
     10,
     problem::block_header_cut_short,
     AFTER_SOUND},
    {"block_longer_than_the_file",
     voc().block(1, voc_writer::byte(TC) + '\0' + data(6), 40).file_without_end(),
     {"sound 0/1 at tc 131: 6 bytes"},
     6,
     problem::block_longer_than_file,
     HEADER},
    {"block_too_short_for_its_type",
     voc().block(3, "ab").sound(TC, voc::PCM8, data(2)).file(),
     {"sound 0/1 at tc 131: 2 bytes"},
     2,
     problem::block_too_short,
     HEADER},
    {"unknown_block_passed_over",
     voc().sound(TC, voc::PCM8, data(10)).block(12, "xyz").more(data(2)).file(),
     {"sound 0/1 at tc 131: 12 bytes"},
     12,
     problem::unknown_block,
     AFTER_SOUND},
    {"unknown_coding_and_its_continuations_left_out",
     voc().sound(TC, 5, data(4)).more(data(3)).silence(10, TC).file(),
     {"silence 10 at tc 131"},
     10,
     problem::unknown_coding,
     HEADER},
    {"no_rate", voc().new_format(0, 8, 1, voc::PCM8, data(4)).file(), {}, 0, problem::unplayable_rate, HEADER},
    {"a_rate_below_a_kilohertz",
     voc().new_format(999, 8, 1, voc::PCM8, data(4)).file(),
     {},
     0,
     problem::unplayable_rate,
     HEADER},
    {"a_rate_past_a_megahertz",
     voc().new_format(1000001, 8, 1, voc::PCM8, data(4)).file(),
     {},
     0,
     problem::unplayable_rate,
     HEADER},
    {"a_continuation_without_a_start",
     voc().more(data(3)).silence(10, TC).file(),
     {"silence 10 at tc 131"},
     10,
     problem::continued_unstarted,
     HEADER},
    {"repeat_inside_a_repeat",
     voc().repeat(1).repeat(5).silence(10, TC).repeat_end().file(),
     {"silence 10 at tc 131", "again", "silence 10 at tc 131"},
     20,
     problem::repeat_in_repeat,
     HEADER + 6},
    {"repeat_end_without_a_start",
     voc().silence(10, TC).repeat_end().file(),
     {"silence 10 at tc 131"},
     10,
     problem::repeat_end_unstarted,
     HEADER + 7},
    {"repeat_without_an_end",
     voc().repeat(2).silence(10, TC).file(),
     {"silence 10 at tc 131"},
     10,
     problem::repeat_unended,
     HEADER},
};

class VocWalk : public testing::TestWithParam<layout> {};

TEST_P(VocWalk, HandsOutThePiecesTheBlocksHold)
{
    const layout& l = GetParam();
    // Both kinds of input must give the same pieces, fault and length, so a difference between
    // seeking back and replaying from the tape shows here.
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "a file" : "a stream");
        const walked w = walk_of(l.file, seekable);
        EXPECT_EQ(w.pieces, l.pieces);
        EXPECT_EQ(w.fault.what, l.fault);
        EXPECT_EQ(w.fault.at, l.fault_at);
        EXPECT_EQ(w.length, l.frames * FRAME_NS);
    }
}

// The survey must agree with the walk about the same bytes: plays is false just when no piece is
// handed out, as with a first block past the end. The fault is compared by kind, not by position.
TEST_P(VocWalk, SurveyFindsTheLengthAndTheFaultOfThePlay)
{
    const layout& l = GetParam();
    memory_file f{reinterpret_cast<const uint8_t*>(l.file.data()), l.file.size()};
    const voc::survey_result s = voc::survey(file_input(f), nullptr, 0);
    EXPECT_EQ(s.plays, !l.pieces.empty());
    EXPECT_EQ(s.length, l.frames * FRAME_NS);
    EXPECT_EQ(s.first_fault.what, l.fault);
}

// The layout's name becomes part of the test's name, so it has to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, VocWalk, testing::ValuesIn(LAYOUTS),
                         [](const testing::TestParamInfo<layout>& i) { return std::string(i.param.name); });

TEST(VocWalkSound, IsTheBlocksSoundInOrder)
{
    // Dropping 3 bytes makes b start at 0x83 where a and c start at 0x80, so parts joined in the
    // wrong order don't compare equal. With 297 bytes, b also spans many of the 5-byte reads.
    const std::string a = data(7), b = data(300).substr(3), c = data(2);
    const walked w = walk_of(voc().sound(TC, voc::PCM8, a).marker(1).more(b).more(c).file(), false);
    EXPECT_EQ(w.sound, a + b + c);
}

TEST(VocWalkRepeat, FromAStreamNeedsTheBodyOnTheTape)
{
    const std::string file = voc().repeat(1).sound(TC, voc::PCM8, data(100)).repeat_end().silence(10, TC).file();
    // The body is one block of 4 + 2 + 100 = 106 bytes, which fits in 200 bytes of tape but not in
    // 50.
    const walked kept = walk_of(file, false, 200);
    EXPECT_EQ(kept.pieces, (strings{"sound 0/1 at tc 131: 100 bytes", "again", "sound 0/1 at tc 131: 100 bytes",
                                    "silence 10 at tc 131"}));
    EXPECT_EQ(kept.fault.what, problem::none);

    // Too long for the tape: played once, and the walk goes on after it.
    const walked lost = walk_of(file, false, 50);
    // The "again" step is still handed out although the body can't be replayed, so a caller must
    // not count on a piece following it. The fault points at the repeat block, not at the place
    // where the tape ran out.
    EXPECT_EQ(lost.pieces, (strings{"sound 0/1 at tc 131: 100 bytes", "again", "silence 10 at tc 131"}));
    EXPECT_EQ(lost.fault.what, problem::repeat_past_tape);
    EXPECT_EQ(lost.fault.at, HEADER);
}

TEST(VocSurvey, CountsRoundsWithoutPlayingThem)
{
    // 65 535 rounds of a second of silence: counted, not walked.
    const std::string file = voc().repeat(65534).silence(8000, TC).repeat_end().file();
    memory_file f{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    const voc::survey_result s = voc::survey(file_input(f), nullptr, 0);
    EXPECT_EQ(s.length, 65535ull * 1000000000);
    // The bound is far below the number of rounds, so a survey that read the body again for each
    // round would fail here.
    EXPECT_LT(f.read, 20u);
}

TEST(VocSurvey, PlaysInTheFormatOfTheFirstRunThatHoldsSound)
{
    const std::string file = voc()
                                 .silence(10, TC)
                                 .sound(TC, voc::ADPCM4, data(1)) // one byte of ADPCM decodes to nothing
                                 .new_format(22050, 8, 2, voc::PCM8, data(4))
                                 .new_format(8000, 16, 1, voc::PCM16, data(4))
                                 .file();
    memory_file f{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    const voc::survey_result s = voc::survey(file_input(f), nullptr, 0);
    // The silence and the single ADPCM byte come first in the file but give no sound to take a
    // format from, and the 8000 Hz run comes too late, so the 22050 Hz stereo run decides.
    EXPECT_EQ(described(s.format), "sound 0/2 at 22050 Hz");
    EXPECT_TRUE(s.wide);

    const std::string silent = voc().silence(10, TC).file();
    memory_file g{reinterpret_cast<const uint8_t*>(silent.data()), silent.size()};
    // With no sound in the whole file the format falls back to that of the silence, so a file that
    // only pauses still has a rate to play at.
    EXPECT_EQ(described(voc::survey(file_input(g), nullptr, 0).format), "silence 10 at tc 131");
}

TEST(VocLength, FollowsEachKindOfRate)
{
    voc::piece byte{};
    // 1000000 / (256 - 156) is 10000 frames a second, so 10000 frames last exactly one second.
    byte.time_constant = 156; // 10 kHz
    EXPECT_EQ(voc::nanoseconds_of(byte, 10000), 1000000000u);
    voc::piece word{};
    word.extended = true;
    word.channels = 2;
    // The division gives 2902, so the constant is 62634 and the real rate about 44108 Hz. One step
    // of the constant changes the rate by about 1 part in 2900, which is the tolerance below.
    word.time_constant = 65536 - 256000000 / (2 * 44100); // 44 100 Hz, to the nearest constant
    EXPECT_NEAR(static_cast<double>(voc::nanoseconds_of(word, 44100)), 1e9, 1e9 / 2900);
    voc::piece hertz{};
    hertz.new_format = true;
    hertz.hertz = 3;
    // Two frames at 3 Hz last 666666666.67 nanoseconds, and the result is rounded to the nearest,
    // not cut.
    EXPECT_EQ(voc::nanoseconds_of(hertz, 2), 666666667u);
    // A length too large for 64 bits stays at the largest value instead of wrapping round to a
    // short one.
    EXPECT_EQ(voc::nanoseconds_of(hertz, ~uint64_t{0}), ~uint64_t{0});
}

TEST(VocPlainStream, HoldsWholeFramesInEveryBlock)
{
    // 16-bit stereo in blocks of 3, 5 and 9 bytes: 17 bytes, four whole frames.
    const std::string file = voc().new_format(8000, 16, 2, voc::PCM16, data(3)).more(data(5)).more(data(9)).file();
    memory_file f{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    voc::walk w;
    voc::start(w, file_input(f), nullptr, 0);
    voc::piece p{};
    // The run has to be opened first, since voc::stream then takes its sound from the walk's
    // current piece.
    ASSERT_EQ(voc::next_piece(w, p), voc::step::sound);
    static unsigned char block[voc::STREAM_ROOM];
    voc::plain_stream s;
    size_t sound = 0;
    for (size_t n = voc::stream(s, w, block); n > 0; n = voc::stream(s, w, block)) {
        // Each block handed out is a continuation with its own 4-byte head, a type and a 24-bit
        // length, so the sound is n - 4 bytes.
        EXPECT_EQ(block[0], voc::CONTINUATION);
        EXPECT_EQ(le24(block + 1), n - 4);
        // A 16-bit stereo frame takes 4 bytes, and none of the source blocks holds a multiple of
        // that, so frames split between two blocks have to be joined before they are handed out.
        EXPECT_EQ((n - 4) % 4, 0u);
        sound += n - 4;
    }
    // The 17th byte starts a frame that never gets its other three bytes, so it is left out.
    EXPECT_EQ(sound, 16u);
}

} // namespace
