// Our player heard through a real sound server: a private PulseAudio or
// PipeWire with a null sink, its monitor recorded while vplay plays, and the
// recording's bursts measured against the clips.
#include "support/sound_server.h"
#include "support/vimmor_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <unistd.h>

namespace {

const std::string VPLAY = VPLAY_BIN;

// The analysis itself, on a file whose bursts are known.
TEST(SoundAnalysis, FindsEachBurstWithItsLengthPitchAndLevel)
{
    NOT_UNDER_WINE(TEST_HELPERS);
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
    explicit VplaySound(sound_server_kind server_kind = sound_server_kind::pulseaudio) : kind(server_kind) {}

    const sound_server_kind kind;
    temp_dir dir;
    std::unique_ptr<sound_server> server; // started where the test runs

    void SetUp() override
    {
        NOT_UNDER_WINE(OWN_VPLAY);
        NEED(SOX);
        server = std::make_unique<sound_server>(kind);
        ASSERT_SERVER_READY(*server);
    }

    // Runs the program while the server records; it must succeed without a word.
    recording heard(const std::string& program, const std::vector<std::string>& args, const environment& extra = {})
    {
        run_options options;
        options.cwd = dir.path();
        options.env = server->env();
        options.env.insert(options.env.end(), extra.begin(), extra.end());
        run_result r;
        const recording sound = server->record([&] { r = run(program, args, options); });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(server->ready()) << server->why_not();
        return sound;
    }

    // A mono clip is heard on both channels of the sink.
    static void expect_on_both(const recording& sound, const std::vector<tone>& tones)
    {
        expect_heard(bursts_in(sound, 0), tones);
        expect_heard(bursts_in(sound, 1), tones);
    }
};

// Each driver by which a program reaches PulseAudio, named; unnamed, the
// default output (VplayServer).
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

INSTANTIATE_TEST_SUITE_P(Drivers, VplayDrivers,
                         testing::Values(driver_case{"pulseaudio", {{"AUDIODRIVER", "pulseaudio"}}},
                                         driver_case{"pulse", {{"AUDIODRIVER", "pulse"}}},
                                         // ALSA's pulse plugin is what a desktop routes ALSA programs through.
                                         driver_case{"alsa_pulse_plugin",
                                                     {{"AUDIODRIVER", "alsa"}, {"AUDIODEV", "pulse"}}}),
                         by_name());

TEST_F(VplaySound, SixteenBitStereoVocKeepsItsChannelsApart)
{
    ASSERT_TRUE(make_tone_clip(dir.file("b.voc"), VOC_16BIT_STEREO, {{0.4, 440, 0.5}, {0.4, 660, 0.5}}));
    const recording sound = heard(VPLAY, {"/q", "b.voc"});
    expect_heard(bursts_in(sound, 0), {{0.4, 440, 0.5}});
    expect_heard(bursts_in(sound, 1), {{0.4, 660, 0.5}});
}

// Several files into one output: each in its own format, heard in order,
// and announced without /q.
TEST_F(VplaySound, SeveralFormatsOneAfterAnother)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.2, 300, 0.5}}, 0.2));
    ASSERT_TRUE(make_tone_clip(dir.file("b.flac"), {"-r", "44100", "-c", "1", "-b", "16"}, {{0.3, 500, 0.25}}, 0.2));
    ASSERT_TRUE(make_tone_clip(dir.file("c.voc"), VOC_16BIT_STEREO, {{0.4, 700, 0.5}, {0.4, 700, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    run_result r;
    const recording sound = server->record([&] { r = run(VPLAY, {"a.voc", "b.flac", "c.voc"}, options); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "a.voc: voc, 8-bit unsigned, mono, 8000 Hz, 0.40 s\n"
                     "b.flac: flac, 16-bit FLAC, mono, 44100 Hz, 0.50 s\n"
                     "c.voc: voc, 16-bit signed, stereo, 8000 Hz, 0.40 s\n");
    expect_on_both(sound, {{0.2, 300, 0.5}, {0.3, 500, 0.25}, {0.4, 700, 0.5}});
}

// A clip of a 1 kHz tone whose last 10 ms are louder, so that its end can
// be told apart in what is heard.
constexpr double TAIL_S = 0.01;
constexpr double QUIET = 0.25, LOUD = 0.5;

void make_clip_with_a_loud_tail(const temp_dir& dir, const std::string& name, const std::vector<std::string>& format,
                                double seconds)
{
    const std::string body = dir.file("body-" + name), tail = dir.file("tail-" + name);
    const auto channels = static_cast<size_t>(std::stoi(format.at(3)));
    ASSERT_TRUE(make_tone_clip(body, format, std::vector<tone>(channels, {seconds - TAIL_S, 1000, QUIET})));
    ASSERT_TRUE(make_tone_clip(tail, format, std::vector<tone>(channels, {TAIL_S, 1000, LOUD})));
    ASSERT_EQ(run("/usr/bin/sox", {body, tail, dir.file(name)}).status, 0);
}

// The longest run of silence inside a burst: a pause in the sound.
double longest_pause(const recording& heard, const burst& b)
{
    const auto channels = static_cast<size_t>(heard.channels);
    const auto first = static_cast<size_t>(b.start_s * heard.rate);
    const auto end = first + static_cast<size_t>(b.length_s * heard.rate);
    size_t run = 0, longest = 0;
    for (size_t frame = first; frame < end && frame * channels < heard.samples.size(); ++frame) {
        run = std::fabs(heard.samples[frame * channels]) < 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / heard.rate;
}

// Heard whole: one burst with no pause inside, its last 10 ms at their full
// length. PulseAudio's null sink mixes a new stream in by rewinding what it
// has already rendered, which its monitor has already handed on, so up to
// one block of a clip's start may be missing from the recording (for every
// player alike); where the whole is recorded, `exact_start` checks it all.
void expect_whole(const recording& heard, double seconds, bool exact_start)
{
    const std::vector<burst> bursts = bursts_in(heard, 0);
    ASSERT_EQ(bursts.size(), 1u) << describe(bursts);
    EXPECT_LE(bursts[0].length_s, seconds + 0.003) << describe(bursts);
    EXPECT_GE(bursts[0].length_s, seconds - (exact_start ? 0.003 : 0.025)) << describe(bursts);
    EXPECT_LT(longest_pause(heard, bursts[0]), 0.001) << describe(bursts);
    const std::vector<burst> tail = bursts_in(heard, 0, (QUIET + LOUD) / 2);
    ASSERT_EQ(tail.size(), 1u) << describe(tail);
    EXPECT_NEAR(tail[0].length_s, TAIL_S, 0.0015) << describe(tail);
    EXPECT_NEAR(tail[0].start_s + tail[0].length_s, bursts[0].start_s + bursts[0].length_s, 0.001);
}

// The server is drained to the last sample, so a short clip is not cut.
TEST_F(VplaySound, ASixtyMillisecondClipIsHeardWhole)
{
    make_clip_with_a_loud_tail(dir, "a.wav", {"-r", "44100", "-c", "1", "-b", "16"}, 0.06);
    expect_whole(heard(VPLAY, {"/q", "a.wav"}), 0.06, false);
}

TEST_F(VplaySound, AnEightKilohertzClipIsHeardWhole)
{
    make_clip_with_a_loud_tail(dir, "a.voc", VOC_8BIT_MONO, 0.2);
    expect_whole(heard(VPLAY, {"/q", "a.voc"}), 0.2, false);
}

// Low-priority work on every core starves no part of the clip.
TEST_F(VplaySound, AClipIsHeardWholeWithEveryCoreBusy)
{
    make_clip_with_a_loud_tail(dir, "a.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 1.0);
    std::vector<std::unique_ptr<background_process>> busy;
    for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); ++i)
        busy.push_back(std::make_unique<background_process>(
            "/usr/bin/nice", std::vector<std::string>{"-n", "19", "/bin/sh", "-c", "while :; do :; done"},
            environment{}, dir.file("busy.log")));
    const recording sound = heard(VPLAY, {"/q", "a.wav"});
    busy.clear();
    expect_whole(sound, 1.0, false);
}

// More than the server queues for a stream (4 MiB): written as room opens, none of it lost.
TEST_F(VplaySound, AClipLargerThanTheServersQueueIsHeardWhole)
{
    make_clip_with_a_loud_tail(dir, "big.wav", {"-r", "384000", "-c", "2", "-b", "32"}, 2.0);
    expect_whole(heard(VPLAY, {"/q", "big.wav"}), 2.0, false);
}

struct plugin_case {
    const char* name;
    std::string file;
    bool loads_plugins;
};

class VplayPlugins : public VplaySound, public testing::WithParamInterface<plugin_case> {};

// libsox has WAV and VOC built in: played to our output they load none of its
// format plugins (the loader names each library it loads); FLAC needs one.
TEST_P(VplayPlugins, OnlyWhatTheFormatNeeds)
{
    ASSERT_TRUE(make_tone_clip(dir.file(GetParam().file), {"-r", "8000", "-c", "1"}, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    options.env.emplace_back("LD_DEBUG", "files");
    run_result r;
    server->record([&] { r = run(VPLAY, {"/q", GetParam().file}, options); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("/libsox_fmt_") != std::string::npos, GetParam().loads_plugins);
}

INSTANTIATE_TEST_SUITE_P(Formats, VplayPlugins,
                         testing::Values(plugin_case{"wav", "a.wav", false}, plugin_case{"voc", "a.voc", false},
                                         plugin_case{"flac", "a.flac", true}),
                         by_name());

// At a terminal the progress line follows what is heard, not the decoding
// ahead of it: it counts through the first file, whose whole sound the
// server takes at once, and the second is named only once the first is heard.
TEST_F(VplaySound, ProgressFollowsTheSound)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{1.5, 440, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("b.voc"), VOC_8BIT_MONO, {{0.3, 660, 0.5}}));
    const auto start = std::chrono::steady_clock::now();
    pty_session vplay(VPLAY, {"a.voc", "b.voc"}, dir.path(), server->env());
    ASSERT_TRUE(vplay.wait_for("b.voc: ", 1, 15000)) << vplay.output();
    const double named = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(vplay.wait_exit(15000), 0) << vplay.output();
    // A late start only makes it later: the first clip's 1.5 s, less what stays queued.
    EXPECT_GE(named, 1.2) << vplay.output();
    const std::string first = vplay.output().substr(0, vplay.output().find("b.voc: "));
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(\r  0:00\.[4-9]\d / 0:01\.50)"))) << first;
    EXPECT_NE(first.find("\r  0:01.50 / 0:01.50\r\n"), std::string::npos) << first;
}

// What VIMMOR runs for a blank song: no sound, no word, status 0.
TEST_F(VplaySound, QuietAloneIsSilent)
{
    EXPECT_EQ(describe(bursts_in(heard(VPLAY, {"/q"}), 0)), describe({}));
}

// A sink named that the server does not have: how to name one.
const std::string SINK_ADVICE = "vplay: AUDIODEV names a sink of the sound server (pactl list short sinks lists "
                                "them) or an ALSA device (aplay -L); unset it to play on the default one\n";

struct missing_sink_case {
    const char* name;
    environment env;
    std::string message;
};

class VplayMissingSink : public VplaySound, public testing::WithParamInterface<missing_sink_case> {};

TEST_P(VplayMissingSink, OneLineAndStatusOne)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.wav"), {"-r", "8000"}, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    options.env.insert(options.env.end(), GetParam().env.begin(), GetParam().env.end());
    const run_result r = run(VPLAY, {"/q", "a.wav"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, VplayMissingSink,
    testing::Values(
        // The server's reason, and each other default's; then what the default output needs.
        missing_sink_case{"default_list",
                          {{"AUDIODEV", "no_such_sink"}},
                          "vplay: no audio device could be opened: no_such_sink (tried pulseaudio: No such entity; "
                          "alsa: snd_pcm_open error: No such file or directory; oss: open failed for device: "
                          "no_such_sink)\n" +
                              SINK_ADVICE},
        // PipeWire's own output, asked for where only PulseAudio runs.
        missing_sink_case{"pipewire_not_running",
                          {{"AUDIODRIVER", "pipewire"}},
                          "vplay: no audio device could be opened: default (pipewire): Host is down\n"}),
    by_name());

// The server ends while a clip plays: one line, status 1, and no hang.
TEST_F(VplaySound, TheServerGoingAwayMidClipIsOneLine)
{
    ASSERT_TRUE(make_tone_clip(dir.file("long.wav"), {"-r", "44100", "-c", "1", "-b", "16"}, {{3.0, 440, 0.5}}));
    // Once the clip's stream is there, the server is asked to end.
    background_process ender(
        "/bin/sh",
        {"-c", "until /usr/bin/pactl list short sink-inputs | grep -q .; do sleep 0.01; done; /usr/bin/pactl exit"},
        server->env(), dir.file("ender.log"));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    options.timeout_ms = 15000;
    const run_result r = run(VPLAY, {"/q", "long.wav"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vplay: long.wav: playing failed on default (pulseaudio): Connection terminated\n");
}

// The same on either server: PulseAudio, and PipeWire with its PulseAudio
// server, as on most desktops now; each skipped with the packages to install
// where its server is missing.
struct server_case {
    const char* name;
    sound_server_kind kind;
    const char* library;  // the one the default output loads
    const char* left_out; // and the other server's
};

class VplayServer : public VplaySound, public testing::WithParamInterface<server_case> {
protected:
    VplayServer() : VplaySound(GetParam().kind) {}
};

TEST_P(VplayServer, HearsTheClip)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.3, 440, 0.5}}));
    expect_on_both(heard(VPLAY, {"/q", "a.voc"}), {{0.3, 440, 0.5}});
}

// Each file in its own format: a 44.1 kHz file after an 8 kHz one keeps its
// 6 kHz tone, which at the first file's rate could not be.
TEST_P(VplayServer, EachFileAtItsOwnRate)
{
    ASSERT_TRUE(make_tone_clip(dir.file("low.voc"), VOC_8BIT_MONO, {{0.3, 440, 0.5}}, 0.1));
    ASSERT_TRUE(make_tone_clip(dir.file("high.wav"), {"-r", "44100", "-c", "1", "-b", "16"}, {{0.3, 6000, 0.5}}));
    expect_on_both(heard(VPLAY, {"/q", "low.voc", "high.wav"}), {{0.3, 440, 0.5}, {0.3, 6000, 0.5}});
}

// The default output loads the one library its server needs (the loader,
// asked to, names each library it loads).
TEST_P(VplayServer, TheDefaultLoadsOneLibrary)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.wav"), {"-r", "8000"}, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    options.env.emplace_back("LD_DEBUG", "files");
    const run_result r = run(VPLAY, {"/q", "a.wav"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(GetParam().library), std::string::npos);
    EXPECT_EQ(r.err.find(GetParam().left_out), std::string::npos);
}

// A sink the server lacks is an error, though PipeWire would play on its default one.
TEST_P(VplayServer, AMissingSinkIsAnError)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.wav"), {"-r", "8000"}, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = server->env();
    options.env.insert(options.env.end(), {{"AUDIODRIVER", "pulse"}, {"AUDIODEV", "no_such_sink"}});
    run_result r;
    const recording sound = server->record([&] { r = run(VPLAY, {"/q", "a.wav"}, options); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vplay: no audio device could be opened: no_such_sink (pulse): No such entity\n" + SINK_ADVICE);
    EXPECT_EQ(describe(bursts_in(sound, 0)), describe({})) << "nothing is heard";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VplayServer,
    testing::Values(server_case{"pulseaudio", sound_server_kind::pulseaudio, "/libpulse.so.0", "/libpipewire-0.3.so.0"},
                    server_case{"pipewire", sound_server_kind::pipewire, "/libpipewire-0.3.so.0", "/libpulse.so.0"}),
    by_name());

// On PipeWire, straight to it by default, through its PulseAudio server when
// asked: every clip whole either way, the 8 kHz ones too, whose last buffer
// is short.
struct whole_case {
    const char* name;
    environment env;
    std::string file;
    std::vector<std::string> format;
    double seconds;
};

class VplayPipeWireWhole : public VplaySound, public testing::WithParamInterface<whole_case> {
protected:
    VplayPipeWireWhole() : VplaySound(sound_server_kind::pipewire) {}
};

TEST_P(VplayPipeWireWhole, HeardWhole)
{
    const whole_case& c = GetParam();
    make_clip_with_a_loud_tail(dir, c.file, c.format, c.seconds);
    expect_whole(heard(VPLAY, {"/q", c.file}, c.env), c.seconds, true);
}

const std::vector<std::string> WAV_MONO = {"-r", "44100", "-c", "1", "-b", "16"};
const std::vector<std::string> WAV_STEREO = {"-r", "44100", "-c", "2", "-b", "16"};

INSTANTIATE_TEST_SUITE_P(
    Clips, VplayPipeWireWhole,
    testing::Values(whole_case{"wav_60ms", {}, "a.wav", WAV_MONO, 0.06},
                    whole_case{"wav_200ms", {}, "a.wav", WAV_STEREO, 0.2},
                    whole_case{"voc_200ms", {}, "a.voc", VOC_8BIT_MONO, 0.2},
                    whole_case{"voc_500ms", {}, "a.voc", VOC_8BIT_MONO, 0.5},
                    whole_case{"pulse_wav_60ms", {{"AUDIODRIVER", "pulseaudio"}}, "a.wav", WAV_MONO, 0.06},
                    whole_case{"pulse_voc_200ms", {{"AUDIODRIVER", "pulseaudio"}}, "a.voc", VOC_8BIT_MONO, 0.2}),
    by_name());

// VIMMOR launching our player, one run per song.
class VimmorSound : public VplaySound {
protected:
    std::vector<tone> songs = {{0.2, 300, 0.5}, {0.3, 500, 0.5}, {0.4, 700, 0.5}};

    void SetUp() override
    {
        NOT_UNDER_WINE(VIMMOR_PLAYING_OWN_VPLAY);
        VplaySound::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string config = VPLAY + "\n";
        for (size_t i = 0; i < songs.size(); ++i) {
            const std::string name = "song" + std::to_string(i) + ".voc";
            // Silence after each, since one run follows another closer than the gap a burst may hold.
            ASSERT_TRUE(make_tone_clip(dir.file(name), VOC_8BIT_MONO, {songs[i]}, 0.1));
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
