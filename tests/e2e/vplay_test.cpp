// Our player, headless: clips made with sox, played into WAV files through
// AUDIODRIVER=wav, and measured against their source.
#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

const std::string VPLAY = VPLAY_BIN;

struct audio {
    double rate = 0;
    int channels = 0;
    long samples = 0; // over all channels
    double rms = 0;
};

double stat_field(const std::string& stat, const std::string& name)
{
    const size_t at = stat.find(name);
    return at == std::string::npos ? -1 : std::stod(stat.substr(stat.find(':', at) + 1));
}

audio measure(const std::string& path)
{
    audio a;
    a.rate = std::stod(run("/usr/bin/soxi", {"-r", path}).out);
    a.channels = std::stoi(run("/usr/bin/soxi", {"-c", path}).out);
    const std::string stat = run("/usr/bin/sox", {path, "-n", "stat"}).err;
    a.samples = static_cast<long>(stat_field(stat, "Samples read"));
    a.rms = stat_field(stat, "RMS     amplitude");
    return a;
}

void make_clip(const std::string& path, const std::vector<std::string>& format, const std::string& seconds)
{
    std::vector<std::string> args = {"-q", "-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {path, "synth", seconds, "sine", "440", "vol", "0.5"});
    ASSERT_EQ(run("/usr/bin/sox", args).status, 0) << path;
}

void expect_same_sound(const audio& played, const audio& source)
{
    EXPECT_EQ(played.rate, source.rate);
    EXPECT_EQ(played.channels, source.channels);
    EXPECT_EQ(played.samples, source.samples);
    EXPECT_NEAR(played.rms, source.rms, 0.02);
}

class Vplay : public testing::Test {
protected:
    temp_dir dir;
    run_result vplay(const std::vector<std::string>& args, const std::string& device = "out.wav",
                     const std::string& driver = "wav") const
    {
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", driver}, {"AUDIODEV", device}};
        return run(VPLAY, args, options);
    }
};

struct clip_case {
    const char* name;
    std::string file;
    std::vector<std::string> format;
};

class VplayFormats : public Vplay, public testing::WithParamInterface<clip_case> {};

TEST_P(VplayFormats, PlaysTheClipAsItIs)
{
    const std::string source = dir.file(GetParam().file);
    make_clip(source, GetParam().format, "0.4");
    const run_result r = vplay({"/q", source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    expect_same_sound(measure(dir.file("out.wav")), measure(source));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VplayFormats,
    testing::Values(
        clip_case{"voc_8bit_mono", "a.voc", {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}},
        clip_case{"voc_16bit_stereo", "b.voc", {"-r", "22050", "-c", "2", "-b", "16", "-e", "signed-integer"}},
        clip_case{"flac", "c.flac", {"-r", "44100", "-c", "1", "-b", "16"}},
        clip_case{"aiff_stereo", "d.aiff", {"-r", "8000", "-c", "2", "-b", "16"}}),
    by_name());

TEST_F(Vplay, WithoutQuietNamesTheFileAndItsFormat)
{
    make_clip(dir.file("a.voc"), {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, "0.5");
    const run_result r = vplay({"a.voc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("a.voc: voc, 8-bit unsigned, mono, 10989 Hz, ~0.50 s\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Vplay, OptionsTakeSlashOrDash)
{
    make_clip(dir.file("a.wav"), {"-r", "8000"}, "0.1");
    for (const char* quiet : {"/q", "-q", "/Q"}) {
        const run_result r = vplay({quiet, "a.wav"});
        EXPECT_EQ(r.status, 0) << quiet;
        EXPECT_EQ(r.err, "") << quiet;
    }
    // An absolute path is a file, not an option.
    EXPECT_EQ(vplay({"/q", dir.file("a.wav")}).status, 0);
}

struct error_case {
    const char* name;
    std::vector<std::string> args;
    std::string driver, device;
    std::string message;
    int status;
};

class VplayErrors : public Vplay, public testing::WithParamInterface<error_case> {};

TEST_P(VplayErrors, OneLineAndTheRestStillPlays)
{
    make_clip(dir.file("good.wav"), {"-r", "8000"}, "0.1");
    dir.write("text.voc", "not a sound at all\n");
    const error_case& c = GetParam();
    const run_result r = vplay(c.args, c.device, c.driver);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    if (c.status == 1 && c.driver == "wav") {
        ASSERT_TRUE(dir.exists("out.wav")) << "the good file after the bad one is still played";
        EXPECT_EQ(measure(dir.file("out.wav")).samples, 800);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, VplayErrors,
    testing::Values(
        error_case{"no_file", {"/q"}, "wav", "out.wav", "vplay: no file given (usage: vplay [/q] FILE...)\n", 2},
        error_case{"unknown_option",
                   {"-z", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: unknown option -z (usage: vplay [/q] FILE...)\n",
                   2},
        error_case{"missing_file",
                   {"/q", "gone.voc", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: gone.voc: No such file or directory\n",
                   1},
        error_case{"not_a_sound",
                   {"/q", "text.voc", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: text.voc: not a sound file vplay can read\n",
                   1},
        error_case{"no_device",
                   {"/q", "good.wav"},
                   "oss",
                   "/nonexistent/dsp",
                   "vplay: no audio device could be opened: /nonexistent/dsp (oss)\n",
                   1}),
    by_name());

// vimmor -l with our player: every listed clip reaches the audio output,
// which here is standard output, one WAV stream per launch.
TEST(VplayFromVimmor, EveryListedClipIsPlayed)
{
    temp_dir dir;
    const std::vector<std::string> seconds = {"0.1", "0.2", "0.3"};
    std::string config = VPLAY + "\n";
    for (size_t i = 0; i < seconds.size(); ++i) {
        const std::string clip = dir.file("clip" + std::to_string(i) + ".voc");
        make_clip(clip, {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, seconds[i]);
        config += clip + "\n";
    }
    dir.write("VIMMOR.CFG", config);
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "-"}};
    const run_result r = run(VIMMOR, {"-l"}, options);
    ASSERT_EQ(r.status, 0) << r.err;

    // Split the output at each stream's header; the banner closes it.
    const std::string banner_start = "\n VIMMOR";
    const std::string streams = r.out.substr(0, r.out.rfind(banner_start));
    std::vector<size_t> starts;
    for (size_t at = streams.find("RIFF"); at != std::string::npos; at = streams.find("RIFF", at + 4))
        starts.push_back(at);
    ASSERT_EQ(starts.size(), seconds.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : streams.size();
        const std::string piece = dir.file("played" + std::to_string(i) + ".wav");
        dir.write("played" + std::to_string(i) + ".wav", streams.substr(starts[i], end - starts[i]));
        const audio source = measure(dir.file("clip" + std::to_string(i) + ".voc"));
        const audio played = measure(piece);
        EXPECT_EQ(played.rate, source.rate);
        // A stream to a pipe cannot go back to fix its header, so an odd length's
        // RIFF pad byte reads as one more sample.
        EXPECT_GE(played.samples, source.samples) << "clip " << i;
        EXPECT_LE(played.samples, source.samples + 1) << "clip " << i;
    }
}

} // namespace
