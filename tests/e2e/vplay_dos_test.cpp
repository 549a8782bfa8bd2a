// VPLAY.COM in DOSBox, heard: what DOSBox's Sound Blaster plays is recorded
// (support/dosbox.h) and each clip found in it with its length, pitch and
// level, on every card DOSBox emulates; and the ways there is no card to play on.
#include <cmath>
#include <cstdlib>

#include "support/dosbox.h"
#include "support/sound_server.h"

namespace {

class VplayDos : public testing::Test {
protected:
    void SetUp() override { NEED(DOSBOX, SOX); }
};

// A clip's place in VPLAY.COM's folder C:\SB, made by sox.
struct clip {
    const char* name;
    std::vector<std::string> format;
    std::vector<tone> channels; // one tone each, of the first one's length
};

// The player in C:\SB, the clips beside it.
void put_player(dosbox_batch& box, const std::vector<clip>& clips)
{
    box.c.mkdir("SB");
    box.c.copy_in(dos_build() + "/VPLAY.COM", "SB/VPLAY.COM", 0644);
    for (const clip& c : clips)
        ASSERT_TRUE(make_tone_clip(box.c.file(std::string("SB/") + c.name), c.format, c.channels)) << c.name;
    box.line("cd \\SB");
}

// As the card plays it: each tone's length within 5 ms, its pitch within 1%
// and its level within 1 dB.
void expect_played(const std::vector<burst>& bursts, const std::vector<tone>& tones)
{
    expect_heard(bursts, tones, {0.005, 0, 0.01, 1});
}

const std::vector<std::string> WAV_8BIT_MONO = {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"};
const std::vector<std::string> WAV_16BIT_STEREO = {"-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"};
const std::vector<std::string> VOC_22K_STEREO = {"-r", "22050", "-c", "2", "-b", "8", "-e", "unsigned-integer"};

class VplayDosCard : public VplayDos, public testing::WithParamInterface<const char*> {};

// One clip of each kind on each card: its own format where the card has it,
// converted where not (16 bits to 8, stereo to mono, a rate past the card's
// to the nearest it has), and never at another pitch.
TEST_P(VplayDosCard, PlaysEachKindOfClip)
{
    dosbox_batch box;
    box.sbtype = GetParam();
    const std::vector<clip> clips = {
        {"MONO8.WAV", WAV_8BIT_MONO, {{0.5, 440, 0.5}}},
        {"CD.WAV", WAV_16BIT_STEREO, {{0.4, 660, 0.5}, {0.4, 660, 0.5}}},
        {"STEREO.VOC", VOC_22K_STEREO, {{0.3, 550, 0.5}, {0.3, 550, 0.5}}},
    };
    put_player(box, clips);
    int run = 0;
    for (const clip& c : clips)
        run = box.run(std::string("VPLAY.COM ") + c.name);
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(run).status, 0) << box.result(run).out;
    const recording heard = box.heard();
    for (int channel = 0; channel < 2; ++channel)
        expect_played(bursts_in(heard, channel), {{0.5, 440, 0.5}, {0.4, 660, 0.5}, {0.3, 550, 0.5}});
}

INSTANTIATE_TEST_SUITE_P(Cards, VplayDosCard, testing::Values("sb1", "sb2", "sbpro1", "sbpro2", "sb16"),
                         [](const testing::TestParamInfo<const char*>& card) { return std::string(card.param); });

// A stereo card keeps each channel its own.
TEST_F(VplayDos, StereoCardsKeepTheChannels)
{
    for (const char* card : {"sbpro2", "sb16"}) {
        dosbox_batch box;
        box.sbtype = card;
        put_player(box, {{"TWO.WAV", WAV_16BIT_STEREO, {{0.4, 440, 0.5}, {0.4, 660, 0.5}}}});
        const int run = box.run("VPLAY.COM TWO.WAV");
        ASSERT_TRUE(box.start());
        EXPECT_EQ(box.result(run).status, 0) << card;
        const recording heard = box.heard();
        expect_played(bursts_in(heard, 0), {{0.4, 440, 0.5}});
        expect_played(bursts_in(heard, 1), {{0.4, 660, 0.5}});
    }
}

// Seconds of sound in a channel of the recording, from its first loud
// sample to its last, less every pause of 2 ms or more: what a pause of the
// recorder leaves out of the sound, and never what the sound holds (a sine
// is quiet for microseconds at a time).
double sound_seconds(const recording& heard, int channel)
{
    const auto channels = static_cast<size_t>(heard.channels);
    const size_t frames = heard.samples.size() / channels;
    const auto loud = [&](size_t frame) {
        return std::fabs(heard.samples[frame * channels + static_cast<size_t>(channel)]) > 0.02f;
    };
    const auto pause = static_cast<size_t>(0.002 * heard.rate);
    size_t first = 0;
    while (first < frames && !loud(first))
        ++first;
    size_t sound = 0;
    size_t quiet = 0;
    for (size_t frame = first; frame < frames; ++frame) {
        if (loud(frame)) {
            sound += 1 + (quiet < pause ? quiet : 0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return static_cast<double>(sound) / heard.rate;
}

// A minute from disk, the double buffer refilled some thousand times: heard
// whole, at its pitch, with no half played twice or left out. Over a
// minute a loaded machine may hold DOSBox's mixer back for a moment, which
// then plays silence and goes on where it was: such a pause delays the
// sound, and is not counted in its length.
TEST_F(VplayDos, PlaysAMinuteFromDisk)
{
    dosbox_batch box;
    box.sbtype = "sb16";
    put_player(box, {{"MINUTE.WAV", WAV_16BIT_STEREO, {{60, 440, 0.5}, {60, 440, 0.5}}}});
    const int run = box.run("VPLAY.COM MINUTE.WAV");
    ASSERT_TRUE(box.start(110000));
    EXPECT_EQ(box.result(run).status, 0);
    const recording heard = box.heard();
    const std::vector<burst> bursts = bursts_in(heard, 0);
    ASSERT_FALSE(bursts.empty());
    for (const burst& b : bursts)
        EXPECT_NEAR(b.pitch_hz, 440, 4.4) << describe(bursts);
    EXPECT_NEAR(sound_seconds(heard, 0), 60, 0.005) << describe(bursts);
}

// Where there is no card to play on: one line, status 1, and no hang.
TEST_F(VplayDos, NoCardToPlayOn)
{
    struct no_card {
        const char* sbtype;
        const char* blaster; // "" for none
        const char* line;
    };
    const std::vector<no_card> cases = {
        {"sb16", "", "vplay: BLASTER is not set: no Sound Blaster to play on\n"},
        {"sb16", "A240 I7 D1 H5 T6", "vplay: no Sound Blaster answers at port 240\n"},
        {"sb16", "A220 I7", "vplay: BLASTER=A220 I7 is not a Sound Blaster's setting (A220 I7 D1)\n"},
        {"sb16", "A22O I7 D1", "vplay: BLASTER=A22O I7 D1 is not a Sound Blaster's setting (A220 I7 D1)\n"},
        {"none", "A220 I7 D1 H5 T6", "vplay: no Sound Blaster answers at port 220\n"},
    };
    for (const no_card& c : cases) {
        dosbox_batch box;
        box.sbtype = c.sbtype;
        put_player(box, {{"MONO8.WAV", WAV_8BIT_MONO, {{0.2, 440, 0.5}}}});
        box.line(std::string("set BLASTER=") + c.blaster);
        const int run = box.run("VPLAY.COM MONO8.WAV");
        ASSERT_TRUE(box.start()) << c.blaster << " on " << c.sbtype;
        EXPECT_EQ(box.result(run).status, 1) << c.blaster << " on " << c.sbtype;
        EXPECT_EQ(box.result(run).out, crlf(c.line)) << c.blaster << " on " << c.sbtype;
        EXPECT_TRUE(bursts_in(box.heard(), 0).empty());
    }
}

// Files it cannot play are said, one line each, and the next file plays;
// the status says one did not.
TEST_F(VplayDos, FilesItCannotPlay)
{
    dosbox_batch box;
    box.sbtype = "sb16";
    put_player(box, {{"MONO8.WAV", WAV_8BIT_MONO, {{0.3, 440, 0.5}}},
                     {"FLOAT.WAV", {"-r", "8000", "-c", "1", "-b", "32", "-e", "floating-point"}, {{0.3, 440, 0.5}}}});
    box.c.write("SB/TEXT.VOC", "not a sound\r\n");
    const int mixed = box.run("VPLAY.COM /q MISSING.VOC TEXT.VOC FLOAT.WAV MONO8.WAV");
    const int blank = box.run("VPLAY.COM /q");
    const int none = box.run("VPLAY.COM");
    const int told = box.run("VPLAY.COM MONO8.WAV");
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(mixed).status, 1);
    EXPECT_EQ(box.result(mixed).out,
              crlf("vplay: MISSING.VOC: no such file\n"
                   "vplay: TEXT.VOC: not a sound file vplay can read\n"
                   "vplay: FLOAT.WAV: WAV sound that is not 8- or 16-bit PCM, which vplay cannot play\n"));
    EXPECT_EQ(box.result(blank).status, 0);
    EXPECT_EQ(box.result(blank).out, "");
    EXPECT_EQ(box.result(none).status, 2);
    // Without /q, what each file is, as vplay says it.
    EXPECT_EQ(box.result(told).status, 0);
    EXPECT_EQ(box.result(told).out, crlf("MONO8.WAV: wav, 8-bit unsigned, mono, 8000 Hz, 0.30 s\n"));
    expect_played(bursts_in(box.heard(), 0), {{0.3, 440, 0.5}, {0.3, 440, 0.5}});
}

// Ctrl+C, typed ahead, stops the sound at once with status 1; the card, its
// interrupt and the speaker are left as they were, so that the next run plays.
TEST_F(VplayDos, CtrlCStopsTheSound)
{
    dosbox_batch box;
    box.sbtype = "sb16";
    // A silence between the runs, so that what the first plays stands apart.
    put_player(box, {{"LONG.WAV", WAV_8BIT_MONO, {{5, 440, 0.5}}},
                     {"QUIET.WAV", WAV_8BIT_MONO, {{0.2, 440, 0}}},
                     {"MONO8.WAV", WAV_8BIT_MONO, {{0.3, 660, 0.5}}}});
    box.c.write("SB/CTRLC.KEY", std::string("\x03\x2e", 2));
    box.line("C:\\TOOLS\\KEYS.COM CTRLC.KEY");
    const int stopped = box.run("VPLAY.COM LONG.WAV MONO8.WAV");
    const int next = box.run("VPLAY.COM QUIET.WAV MONO8.WAV");
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(stopped).status, 1);
    EXPECT_EQ(box.result(next).status, 0);
    // At most a moment of the long clip, and none of the files after it.
    std::vector<burst> heard = bursts_in(box.heard(), 0);
    ASSERT_FALSE(heard.empty());
    if (heard.size() == 2) {
        EXPECT_LT(heard[0].length_s, 0.5) << describe(heard);
        heard.erase(heard.begin());
    }
    expect_played(heard, {{0.3, 660, 0.5}});
}

// The download for DOS (VIMMOR_DOS_ZIP, made by scripts/package-dos),
// unpacked: VIMMOR -l plays its demo on the Sound Blaster with the player
// it holds, each clip in order, as long and at the pitch vplay here plays it.
TEST_F(VplayDos, TheDownloadsDemoSounds)
{
    const char* zip = std::getenv("VIMMOR_DOS_ZIP");
    if (zip == nullptr)
        GTEST_SKIP() << "needs the DOS download (VIMMOR_DOS_ZIP, made by scripts/package-dos)";
    dosbox_batch box;
    box.sbtype = "sb16";
    ASSERT_EQ(run("/usr/bin/python3", {"-m", "zipfile", "-e", zip, box.c.path()}).status, 0);
    ASSERT_TRUE(box.c.exists("VIMMOR/SB/VPLAY.COM"));
    box.line("cd \\VIMMOR");
    const int play = box.run("VIMMOR.COM -l");
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(play).status, 0);
    EXPECT_EQ(box.result(play).out.find("vplay"), std::string::npos) << box.result(play).out;
    const std::vector<burst> dos = bursts_in(box.heard(), 0);

#ifdef VPLAY_BIN
    // Each clip as vplay here plays it, into a WAV file.
    std::vector<burst> here;
    for (const char* clip : {"chime-c.voc", "chime-e.voc", "chime-g.voc", "chime-hi.voc", "bell.voc"}) {
        temp_dir dir;
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}};
        const run_result r = run(VPLAY_BIN, {"/q", std::string(DEMO_DIR) + "/sb/" + clip}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<burst> one = bursts_in(read_wav(dir.file("out.wav")), 0);
        ASSERT_EQ(one.size(), 1u) << clip << ":\n" << describe(one);
        here.push_back(one[0]);
    }
    ASSERT_EQ(dos.size(), here.size()) << "VPLAY.COM:\n" << describe(dos) << "vplay:\n" << describe(here);
    for (size_t i = 0; i < dos.size(); ++i) {
        EXPECT_NEAR(dos[i].length_s, here[i].length_s, 0.005) << i << ":\n" << describe(dos) << describe(here);
        EXPECT_NEAR(dos[i].pitch_hz, here[i].pitch_hz, here[i].pitch_hz * 0.01) << i << ":\n" << describe(dos);
    }
#else
    EXPECT_EQ(dos.size(), 5u) << describe(dos);
#endif
}

} // namespace
