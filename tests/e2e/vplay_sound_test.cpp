// Our player heard through a real sound server: a private PulseAudio (and once
// PipeWire) with a null sink, its monitor recorded while vplay plays, and the
// recording's bursts measured against the clips.
#include "support/sound_server.h"
#include "support/vimmor_fixture.h"

namespace {

const std::string VPLAY = VPLAY_BIN;

// The analysis itself, on a file whose bursts are known.
TEST(SoundAnalysis, FindsEachBurstWithItsLengthPitchAndLevel)
{
    NEED(SOX);
    temp_dir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), both = dir.file("both.wav");
    ASSERT_TRUE(make_tone_clip(a, {"-r", "48000", "-c", "2", "-b", "16"}, {{0.25, 440, 0.5}, {0.25, 440, 0.5}}, 0.2));
    ASSERT_TRUE(make_tone_clip(b, {"-r", "48000", "-c", "2", "-b", "16"}, {{0.4, 300, 0.25}, {0.4, 700, 0.25}}));
    ASSERT_EQ(run("/usr/bin/sox", {a, b, both}).status, 0);
    const recording r = read_wav(both);
    ASSERT_EQ(r.rate, 48000);
    ASSERT_EQ(r.channels, 2);
    expect_heard(bursts_in(r, 0), {{0.25, 440, 0.5}, {0.4, 300, 0.25}});
    expect_heard(bursts_in(r, 1), {{0.25, 440, 0.5}, {0.4, 700, 0.25}});
}

class VplaySound : public testing::Test {
protected:
    explicit VplaySound(sound_server_kind kind = sound_server_kind::pulseaudio) : server(kind) {}

    temp_dir dir;
    sound_server server;

    void SetUp() override
    {
        NEED(SOX);
        ASSERT_SERVER_READY(server);
    }

    // Runs the program while the server records; it must succeed without a word.
    recording heard(const std::string& program, const std::vector<std::string>& args, const environment& extra = {})
    {
        run_options options;
        options.cwd = dir.path();
        options.env = server.env();
        options.env.insert(options.env.end(), extra.begin(), extra.end());
        run_result r;
        const recording sound = server.record([&] { r = run(program, args, options); });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(server.ready()) << server.why_not();
        return sound;
    }

    // A mono clip is heard on both channels of the sink.
    static void expect_on_both(const recording& sound, const std::vector<tone>& tones)
    {
        expect_heard(bursts_in(sound, 0), tones);
        expect_heard(bursts_in(sound, 1), tones);
    }
};

struct driver_case {
    const char* name;
    environment env;
};

class VplayDrivers : public VplaySound, public testing::WithParamInterface<driver_case> {};

TEST_P(VplayDrivers, HearsTheClip)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.3, 440, 0.5}}));
    expect_on_both(heard(VPLAY, {"/q", "a.voc"}, GetParam().env), {{0.3, 440, 0.5}});
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, VplayDrivers,
    testing::Values(driver_case{"default", {}}, driver_case{"pulseaudio", {{"AUDIODRIVER", "pulseaudio"}}},
                    // ALSA's pulse plugin is what a desktop routes ALSA programs through.
                    driver_case{"alsa_pulse_plugin", {{"AUDIODRIVER", "alsa"}, {"AUDIODEV", "pulse"}}}),
    by_name());

TEST_F(VplaySound, SixteenBitStereoVocKeepsItsChannelsApart)
{
    ASSERT_TRUE(make_tone_clip(dir.file("b.voc"), VOC_16BIT_STEREO, {{0.4, 440, 0.5}, {0.4, 660, 0.5}}));
    const recording sound = heard(VPLAY, {"/q", "b.voc"});
    expect_heard(bursts_in(sound, 0), {{0.4, 440, 0.5}});
    expect_heard(bursts_in(sound, 1), {{0.4, 660, 0.5}});
}

// Several files into one output: each converted to the first one's format,
// heard in order, and announced without /q.
TEST_F(VplaySound, SeveralFormatsOneAfterAnother)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.2, 300, 0.5}}, 0.2));
    ASSERT_TRUE(make_tone_clip(dir.file("b.flac"), {"-r", "44100", "-c", "1", "-b", "16"}, {{0.3, 500, 0.25}}, 0.2));
    ASSERT_TRUE(make_tone_clip(dir.file("c.voc"), VOC_16BIT_STEREO, {{0.4, 700, 0.5}, {0.4, 700, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server.env();
    run_result r;
    const recording sound = server.record([&] { r = run(VPLAY, {"a.voc", "b.flac", "c.voc"}, options); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "a.voc: voc, 8-bit unsigned, mono, 8000 Hz, 0.40 s\n"
                     "b.flac: flac, 16-bit FLAC, mono, 44100 Hz, 0.50 s\n"
                     "c.voc: voc, 16-bit signed, stereo, 8000 Hz, 0.40 s\n");
    expect_on_both(sound, {{0.2, 300, 0.5}, {0.3, 500, 0.25}, {0.4, 700, 0.5}});
}

// PipeWire's PulseAudio server, as on most desktops now.
class VplayPipeWire : public VplaySound {
protected:
    VplayPipeWire() : VplaySound(sound_server_kind::pipewire) {}
};

TEST_F(VplayPipeWire, HearsTheClip)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.3, 440, 0.5}}));
    expect_on_both(heard(VPLAY, {"/q", "a.voc"}), {{0.3, 440, 0.5}});
}

// VIMMOR launching our player, one run per song.
class VimmorSound : public VplaySound {
protected:
    std::vector<tone> songs = {{0.2, 300, 0.5}, {0.3, 500, 0.5}, {0.4, 700, 0.5}};

    void SetUp() override
    {
        VplaySound::SetUp();
        std::string config = VPLAY + "\n";
        for (size_t i = 0; i < songs.size(); ++i) {
            const std::string name = "song" + std::to_string(i) + ".voc";
            ASSERT_TRUE(make_tone_clip(dir.file(name), VOC_8BIT_MONO, {songs[i]}));
            config += dir.file(name) + "\n";
        }
        dir.write("VIMMOR.CFG", config);
    }
};

TEST_F(VimmorSound, ListPlaysEverySongInOrder)
{
    expect_on_both(heard(VIMMOR, {"-l"}), songs);
}

TEST_F(VimmorSound, RandomPlaysOneSong)
{
    const std::vector<burst> bursts = bursts_in(heard(VIMMOR, {"-r"}), 0);
    ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
    bool matched = false;
    for (const tone& t : songs)
        if (std::abs(bursts[0].pitch_hz - t.hz) < 5) {
            expect_heard(bursts, {t});
            matched = true;
        }
    EXPECT_TRUE(matched) << describe(bursts);
}

} // namespace
