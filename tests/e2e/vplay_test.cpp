// Our player, headless: clips made with sox, played into WAV files through
// AUDIODRIVER=wav, and measured against their source.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/memory_limit.h"
#include "support/needs.h"
#include "support/sound_server.h"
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

void expect_same_sound(const audio& played, const audio& source, long samples)
{
    EXPECT_EQ(played.rate, source.rate);
    EXPECT_EQ(played.channels, source.channels);
    EXPECT_EQ(played.samples, samples);
    EXPECT_NEAR(played.rms, source.rms, 0.02);
}

class Vplay : public testing::Test {
protected:
    temp_dir dir;

    void SetUp() override
    {
        NOT_UNDER_WINE(OWN_VPLAY);
        NEED(SOX);
    }

    run_result vplay(const std::vector<std::string>& args, const std::string& device = "out.wav",
                     const std::string& driver = "wav") const
    {
        run_options options;
        options.cwd = dir.path();
        // Never the user's own sound server, even where a test falls back to it.
        options.env = {{"AUDIODRIVER", driver}, {"AUDIODEV", device}, {"PULSE_SERVER", "unix:/nonexistent/native"}};
        return run(VPLAY, args, options);
    }
};

struct clip_case {
    const char* name;
    std::string file;
    std::vector<std::string> format;
    long samples; // in 0.4 seconds, over all channels
};

class VplayFormats : public Vplay, public testing::WithParamInterface<clip_case> {};

TEST_P(VplayFormats, PlaysTheClipAsItIs)
{
    const std::string source = dir.file(GetParam().file);
    make_clip(source, GetParam().format, "0.4");
    const run_result r = vplay({"/q", source});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    expect_same_sound(measure(dir.file("out.wav")), measure(source), GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VplayFormats,
    testing::Values(
        clip_case{"voc_8bit_mono", "a.voc", {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, 4410},
        // sox writes this block 8 bytes short and its own reader stops there.
        clip_case{"voc_16bit_stereo", "b.voc", {"-r", "22050", "-c", "2", "-b", "16", "-e", "signed-integer"}, 17640},
        clip_case{"flac", "c.flac", {"-r", "44100", "-c", "1", "-b", "16"}, 17640},
        clip_case{"aiff_stereo", "d.aiff", {"-r", "8000", "-c", "2", "-b", "16"}, 6400}),
    by_name());

struct described_case {
    const char* name;
    std::string file;
    std::vector<std::string> format;
    std::string line;
};

class VplayDescribes : public Vplay, public testing::WithParamInterface<described_case> {};

// Without /q: the file's name, format and duration, leaving out what the format does not record.
TEST_P(VplayDescribes, NamesTheFileAndItsFormat)
{
    make_clip(dir.file(GetParam().file), GetParam().format, "0.5");
    const run_result r = vplay({GetParam().file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, GetParam().line);
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, VplayDescribes,
                         testing::Values(described_case{"voc_length_from_its_blocks",
                                                        "a.voc",
                                                        {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
                                                        "a.voc: voc, 8-bit unsigned, mono, 10989 Hz, 0.50 s\n"},
                                         described_case{"mp3_without_bit_depth",
                                                        "b.mp3",
                                                        {"-r", "8000", "-c", "2"},
                                                        "b.mp3: mp3, MPEG audio, stereo, 8000 Hz, 0.58 s\n"},
                                         described_case{"gsm_without_bit_depth_or_length",
                                                        "c.gsm",
                                                        {"-r", "8000", "-c", "1"},
                                                        "c.gsm: gsm, GSM, mono, 8000 Hz\n"}),
                         by_name());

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

// What VIMMOR runs for a blank song.
TEST_F(Vplay, QuietAloneEndsAtOnceAndPlaysNothing)
{
    const run_result r = vplay({"/q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(dir.exists("out.wav"));
}

TEST_F(Vplay, VersionIsPrintedAndNothingPlayed)
{
    const run_result r = vplay({"--version", "missing.voc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vplay (VIMMOR) " VIMMOR_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// Like sox's: the usage on standard output, status 0, and nothing played.
TEST_F(Vplay, HelpIsPrintedAndNothingPlayed)
{
    make_clip(dir.file("a.wav"), {"-r", "8000"}, "0.1");
    const run_result help = vplay({"--help", "a.wav"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: vplay [/q] FILE...\n", 0), 0u) << help.out;
    for (const char* option : {"/q, -q", "--", "-h, --help", "--version", "AUDIODRIVER", "AUDIODEV=+"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const run_result h = vplay({"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_FALSE(dir.exists("out.wav"));
}

// File names that look like options: vplay's own options stand alone before
// the files, and /q or -- ends them, so VIMMOR's "vplay /q SONG" plays any song.
struct names_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> heard; // the clips, in order
};

class VplayNames : public Vplay, public testing::WithParamInterface<names_case> {};

const std::vector<std::string> OPTION_LIKE_NAMES = {"-loud.voc", "-h", "--help", "--version", "-q", "--"};

// Each clip its own pitch, so the recording says which played.
double pitch_of(const std::string& name)
{
    const auto at = std::find(OPTION_LIKE_NAMES.begin(), OPTION_LIKE_NAMES.end(), name);
    return 300 + 100 * static_cast<double>(at - OPTION_LIKE_NAMES.begin());
}

TEST_P(VplayNames, ArePlayedAsFiles)
{
    for (const std::string& name : OPTION_LIKE_NAMES) {
        // VOC files by their bytes, whatever their names.
        ASSERT_TRUE(make_tone_clip(dir.file("clip.voc"), VOC_8BIT_MONO, {{0.1, pitch_of(name), 0.5}}, 0.05));
        ASSERT_EQ(std::rename(dir.file("clip.voc").c_str(), dir.file(name).c_str()), 0) << name;
    }
    const run_result r = vplay(GetParam().args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<tone> expected;
    for (const std::string& name : GetParam().heard)
        expected.push_back({0.1, pitch_of(name), 0.5});
    ASSERT_TRUE(dir.exists("out.wav")) << r.err;
    expect_heard(bursts_in(read_wav(dir.file("out.wav")), 0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, VplayNames,
    testing::Values(names_case{"after_quiet", {"/q", "-loud.voc"}, {"-loud.voc"}},
                    names_case{"options_after_quiet",
                               {"/q", "-h", "--help", "--version", "-q", "--"},
                               {"-h", "--help", "--version", "-q", "--"}},
                    names_case{"after_dash_quiet", {"-q", "-h"}, {"-h"}},
                    names_case{"after_double_dash", {"--", "-h", "--version"}, {"-h", "--version"}},
                    names_case{"after_quiet_and_double_dash", {"-q", "--", "-loud.voc", "-h"}, {"-loud.voc", "-h"}},
                    // What VIMMOR runs for a song called "--".
                    names_case{"double_dash_alone_after_quiet", {"/q", "--"}, {"--"}},
                    names_case{"after_a_file", {"--", "-loud.voc", "-h", "-q"}, {"-loud.voc", "-h", "-q"}}),
    by_name());

// A message with $DIR for where vplay ran, which a relative name is looked up in.
std::string in_dir(std::string message, const std::string& dir)
{
    if (const size_t at = message.find("$DIR"); at != std::string::npos)
        message.replace(at, 4, dir);
    return message;
}

// The programs a traced run started, from `strace -f -e trace=execve`'s log.
std::vector<std::string> programs_started(const std::string& trace)
{
    std::vector<std::string> programs;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("execve(\"");
        if (at != std::string::npos && line.find(" = 0") != std::string::npos)
            programs.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    return programs;
}

// Names libsox reads as a command ('|...') or an address (http:, https:, ftp:,
// fetched through a shell): each is only ever the file of that name, whatever
// route it takes, and vplay starts nothing.
struct hostile_name_case {
    const char* name;
    std::string file;
    const char* holds; // "wav", "voc", "text", "fifo" (a WAV through a named FIFO), "" for no file
    int status;
    std::string message; // "" when it plays
};

class VplayHostileNames : public Vplay, public testing::WithParamInterface<hostile_name_case> {};

TEST_P(VplayHostileNames, AreOnlyEverFiles)
{
    NEED(STRACE);
    const hostile_name_case& c = GetParam();
    make_clip(dir.file("clip.wav"), {"-r", "8000", "-b", "16"}, "0.1");
    ASSERT_TRUE(make_tone_clip(dir.file("clip.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    const std::string holds = c.holds;
    std::string command = "strace -f -qq -e trace=execve -e signal=none -o trace \"$VPLAY\" /q \"$NAME\"";
    if (holds == "wav" || holds == "voc")
        ASSERT_EQ(std::rename(dir.file("clip." + holds).c_str(), dir.file(c.file).c_str()), 0);
    else if (holds == "text")
        dir.write(c.file, "not a sound at all\n");
    else if (holds == "fifo")
        command = "mkfifo \"$NAME\" && { cat clip.wav > \"$NAME\" & " + command + "; }; s=$?; wait; exit $s";
    const std::vector<std::string> before = dir.entries();
    run_options options;
    options.cwd = dir.path();
    // LeakSanitizer cannot run under strace: a sanitized build checks the rest without it.
    options.env = {{"AUDIODRIVER", "wav"},
                   {"AUDIODEV", "out.wav"},
                   {"VPLAY", VPLAY},
                   {"NAME", c.file},
                   {"ASAN_OPTIONS", "detect_leaks=0"}};
    const run_result r = run("/bin/bash", {"-c", command}, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, in_dir(c.message, dir.path()));
    EXPECT_EQ(programs_started(dir.read("trace")), std::vector<std::string>{VPLAY});
    std::vector<std::string> made = dir.entries();
    std::erase_if(made, [&](const std::string& e) {
        return e == "trace" || e == "out.wav" || e == c.file || "./" + e == c.file ||
               std::find(before.begin(), before.end(), e) != before.end();
    });
    EXPECT_TRUE(made.empty()) << "made: " << made.front();
    if (c.status == 0) {
        EXPECT_EQ(measure(dir.file("out.wav")).samples, 800);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, VplayHostileNames,
    testing::Values(hostile_name_case{"pipe_command", "|touch PWNED", "wav", 0, ""},
                    hostile_name_case{"address_with_a_substitution", "http:$(touch X)", "wav", 0, ""},
                    hostile_name_case{"address_with_backquotes", "https:`touch Y`", "wav", 0, ""},
                    hostile_name_case{"a_command_in_backquotes", "`touch Z`.wav", "wav", 0, ""},
                    hostile_name_case{"a_voc_file", "|touch V", "voc", 0, ""},
                    hostile_name_case{"through_a_fifo", "|touch F", "fifo", 0, ""},
                    // "-" alone is standard input; the file of that name is "./-".
                    hostile_name_case{"the_file_named_as_standard_input", "./-", "wav", 0, ""},
                    hostile_name_case{"no_such_file", "ftp:$(touch M)", "", 1,
                                      "vplay: ftp:$(touch M): No such file or directory in $DIR\n"},
                    hostile_name_case{"not_a_sound", "|touch T", "text", 1,
                                      "vplay: |touch T: not a sound file vplay can read\n"}),
    by_name());

// What to do when no output opens: for a device named, how to name one; else
// a file named in full and appended to, which records a list from vimmor too.
const std::string DEVICE_NEEDS = "vplay: AUDIODEV names a sink of the sound server (pactl list short sinks lists "
                                 "them) or an ALSA device (aplay -L); unset it to play on the default one\n";
const std::string DEFAULT_NEEDS = "vplay: the default output needs a sound server (PulseAudio or PipeWire) running; "
                                  "to write a file instead, a whole list from vimmor too: "
                                  "AUDIODRIVER=wav AUDIODEV=\"+$HOME/vplay.wav\"\n";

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
    dir.mkdir("folder");
    const error_case& c = GetParam();
    const run_result r = vplay(c.args, c.device, c.driver);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, in_dir(c.message, dir.path()));
    if (c.status == 2) {
        EXPECT_FALSE(dir.exists("out.wav")) << "a bad command line plays nothing";
    }
    if (c.status == 1 && c.driver == "wav" && c.device == "out.wav") {
        ASSERT_TRUE(dir.exists("out.wav")) << "the good file after the bad one is still played";
        EXPECT_EQ(measure(dir.file("out.wav")).samples, 800);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, VplayErrors,
    testing::Values(
        error_case{"no_arguments", {}, "wav", "out.wav", "vplay: no file given (usage: vplay [/q] FILE...)\n", 2},
        error_case{
            "double_dash_alone", {"--"}, "wav", "out.wav", "vplay: no file given (usage: vplay [/q] FILE...)\n", 2},
        // Before the files, anything else that starts with "-" is named, and nothing plays.
        error_case{"unknown_option",
                   {"-z", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: unknown option -z (usage: vplay [/q] FILE...)\n",
                   2},
        error_case{"unknown_long_option",
                   {"--bogus"},
                   "wav",
                   "out.wav",
                   "vplay: unknown option --bogus (usage: vplay [/q] FILE...)\n",
                   2},
        error_case{"upper_case_version",
                   {"-V"},
                   "wav",
                   "out.wav",
                   "vplay: unknown option -V (usage: vplay [/q] FILE...)\n",
                   2},
        // Help on Windows only; here no option either.
        error_case{"slash_question_mark",
                   {"/?", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: unknown option /? (usage: vplay [/q] FILE...)\n",
                   2},
        error_case{"missing_file",
                   {"/q", "gone.voc", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: gone.voc: No such file or directory in $DIR\n",
                   1},
        // Named in full, it says nothing more.
        error_case{"missing_file_in_full",
                   {"/q", "/nonexistent/gone.voc", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: /nonexistent/gone.voc: No such file or directory\n",
                   1},
        error_case{"not_a_sound",
                   {"/q", "text.voc", "good.wav"},
                   "wav",
                   "out.wav",
                   "vplay: text.voc: not a sound file vplay can read\n",
                   1},
        error_case{"directory", {"/q", "folder", "good.wav"}, "wav", "out.wav", "vplay: folder: Is a directory\n", 1},
        error_case{"no_device",
                   {"/q", "good.wav"},
                   "oss",
                   "/nonexistent/dsp",
                   "vplay: no audio device could be opened: /nonexistent/dsp (oss): open failed for device: "
                   "/nonexistent/dsp\n",
                   1},
        // libsox cuts a driver's reason at 255 characters; the device is named whole.
        error_case{"long_device_name",
                   {"/q", "good.wav"},
                   "oss",
                   "/nonexistent/" + std::string(300, 'x'),
                   "vplay: no audio device could be opened: /nonexistent/" + std::string(300, 'x') +
                       " (oss): open failed for device\n",
                   1},
        error_case{"no_file_there",
                   {"/q", "good.wav"},
                   "wav",
                   "/nonexistent/" + std::string(300, 'x') + "/out.wav",
                   "vplay: no audio device could be opened: /nonexistent/" + std::string(300, 'x') +
                       "/out.wav (wav): No such file or directory\n",
                   1},
        // Every default's reason, and what the default output needs.
        error_case{"no_default_driver_opens_the_named_device",
                   {"/q", "good.wav", "good.wav"},
                   "",
                   "/nonexistent/dsp",
                   "vplay: no audio device could be opened: /nonexistent/dsp (tried pulseaudio: Connection refused; "
                   "alsa: snd_pcm_open error: No such file or directory; oss: open failed for device: "
                   "/nonexistent/dsp)\n" +
                       DEVICE_NEEDS,
                   1},
        error_case{"no_default_driver_opens",
                   {"/q", "good.wav", "good.wav"},
                   "",
                   "",
                   "vplay: no audio device could be opened: default (tried pulseaudio: Connection refused; "
                   "alsa: snd_pcm_open error: No such file or directory; oss: open failed for device: "
                   "/dev/dsp)\n" +
                       DEFAULT_NEEDS,
                   1},
        error_case{"unknown_driver",
                   {"/q", "good.wav"},
                   "nosuch",
                   "out.wav",
                   "vplay: AUDIODRIVER=nosuch: unknown audio driver\n",
                   1}),
    by_name());

// Bytes changed at `at` in a file.
std::string patched(std::string file, size_t at, const std::string& bytes)
{
    file.replace(at, bytes.size(), bytes);
    return file;
}

std::string le16(unsigned v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}

std::string le32(uint32_t v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

struct hostile_file_case {
    const char* name;
    std::string file;    // in.wav or in.flac's bytes
    std::string message; // after "vplay: in.FILE: "
    bool plays_in_part;  // some of its sound before the fault
};

// Files of other formats that libsox cannot decode whole, or that are no
// sound: one line naming the file and why, status 1, and the clip after it
// still plays, in the output's own format, under a limit on memory.
TEST_F(Vplay, AFileLibsoxCannotDecodeIsOneLineAndStatusOne)
{
    make_clip(dir.file("good.wav"), {"-r", "8000", "-b", "16"}, "0.1");
    make_clip(dir.file("clip.flac"), {"-r", "8000", "-b", "16"}, "3");
    make_clip(dir.file("clip.wav"), {"-r", "8000", "-b", "16"}, "0.5");
    const std::string flac = dir.read("clip.flac"), wav = dir.read("clip.wav");
    const std::string lost_sync = "FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC; played what is sound\n";
    const std::vector<hostile_file_case> files = {
        {"flac_with_2000_bytes_overwritten", patched(flac, flac.size() / 2, std::string(2000, '\x55')), lost_sync,
         true},
        {"flac_cut_in_half", flac.substr(0, flac.size() / 2), lost_sync, true},
        {"wav_of_13_bits", patched(wav, 34, le16(13)),
         "this handler does not support this data size; nothing in it is sound\n", false},
        {"wav_of_65535_channels", patched(wav, 22, le16(65535)),
         "sound of 65535 channels at 8000 Hz; nothing in it is sound\n", false},
        {"wav_of_256_channels", patched(wav, 22, le16(256)),
         "sound of 256 channels at 8000 Hz; nothing in it is sound\n", false},
        {"wav_at_4294967295_hz", patched(wav, 24, le32(4294967295)),
         "sound of 1 channels at 4294967295 Hz; nothing in it is sound\n", false},
        {"wav_at_1_hz", patched(wav, 24, le32(1)), "sound of 1 channels at 1 Hz; nothing in it is sound\n", false},
    };
    for (const hostile_file_case& c : files) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("in.") + (c.file.rfind("fLaC", 0) == 0 ? "flac" : "wav");
        dir.write(name, c.file);
        std::vector<std::string> command = limited(40000000, VPLAY);
        command.insert(command.end(), {"/q", name, "good.wav"});
        run_options options;
        options.cwd = dir.path();
        // In a sanitized build: libsox's FLAC reader loses a buffer on a
        // damaged file, which is libsox's (the stack walked in full shows it).
        options.env = {{"AUDIODRIVER", "wav"},
                       {"AUDIODEV", "out.wav"},
                       {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
                       {"LSAN_OPTIONS", std::string("print_suppressions=0:suppressions=") + LSAN_SUPPRESSIONS}};
        const run_result r = run(command[0], {command.begin() + 1, command.end()}, options);
        std::remove(dir.file(name).c_str());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vplay: " + name + ": " + c.message);
        const audio played = measure(dir.file("out.wav"));
        EXPECT_EQ(played.rate, 8000);
        EXPECT_EQ(played.channels, 1);
        if (c.plays_in_part) {
            EXPECT_GT(played.samples, 800 + 8000);
            EXPECT_LT(played.samples, 800 + 3 * 8000);
        } else {
            EXPECT_EQ(played.samples, 800);
        }
    }
}

// Where libsox ends vplay itself (out of memory in its own allocation, with
// its own status), vplay still says why in its own line, with status 1: at
// every limit on memory from too little to start to enough to play.
TEST_F(Vplay, AnEndLibsoxChoosesIsStillOneLine)
{
    if (SANITIZED)
        GTEST_SKIP() << "a sanitized build runs without a limit on memory";
    // A megahertz, then a kilohertz converted to it: a few MB of filters.
    make_clip(dir.file("a.wav"), {"-r", "1000000", "-b", "16"}, "0.05");
    make_clip(dir.file("b.wav"), {"-r", "1000", "-b", "16"}, "3");
    int out_of_memory = 0;
    for (long limit = 4000000; limit <= 24000000; limit += 250000) {
        SCOPED_TRACE(std::to_string(limit) + " bytes");
        std::vector<std::string> command = limited(limit, VPLAY);
        // Too little for the loader to start vplay at all: it gives up, or
        // falls in its own start (glibc's loader does not check every
        // allocation), before any of vplay runs.
        std::vector<std::string> starts = command;
        starts.push_back("--version");
        if (run(starts[0], {starts.begin() + 1, starts.end()}).status != 0)
            continue;
        command.insert(command.end(), {"/q", "a.wav", "b.wav"});
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "/dev/null"}};
        const run_result r = run(command[0], {command.begin() + 1, command.end()}, options);
        // Too little to start at all: the loader, or a library's own start
        // before vplay's (libsox's OpenMP runtime), gives up.
        if (r.err.find("error while loading shared libraries") != std::string::npos ||
            r.err.find("libgomp: ") != std::string::npos)
            continue;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << ": " << r.err;
        if (r.status != 0) {
            EXPECT_EQ(r.err.rfind("vplay: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            out_of_memory += r.err.find(": out of memory\n") != std::string::npos;
        }
    }
    EXPECT_GT(out_of_memory, 0) << "no limit ended vplay in libsox's allocation";
}

// Several files into one output file: all of them, in order, in the first one's format.
TEST_F(Vplay, SeveralFilesIntoOneOutput)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
                               {{0.2, 300, 0.5}}, 0.1));
    ASSERT_TRUE(make_tone_clip(dir.file("b.flac"), {"-r", "44100", "-c", "2", "-b", "16"},
                               {{0.3, 500, 0.5}, {0.3, 500, 0.5}}, 0.1));
    ASSERT_TRUE(make_tone_clip(dir.file("c.wav"), {"-r", "16000", "-c", "1", "-b", "16"}, {{0.4, 700, 0.5}}));
    for (const std::string device : {"out.wav", "-"}) {
        const run_result r = vplay({"/q", "a.voc", "b.flac", "c.wav"}, device);
        EXPECT_EQ(r.status, 0) << device;
        EXPECT_EQ(r.err, "") << device;
        if (device == "-")
            dir.write("out.wav", r.out);
        const recording written = read_wav(dir.file("out.wav"));
        EXPECT_EQ(written.rate, 8000) << device;
        EXPECT_EQ(written.channels, 1) << device;
        expect_heard(bursts_in(written, 0), {{0.2, 300, 0.5}, {0.3, 500, 0.5}, {0.4, 700, 0.5}});
    }
}

// Sound data is never written onto a terminal.
TEST_F(Vplay, FileDriverRefusesATerminal)
{
    make_clip(dir.file("a.wav"), {"-r", "8000"}, "0.1");
    pty_session vplay(VPLAY, {"/q", "a.wav", "a.wav"}, dir.path(), {{"AUDIODRIVER", "wav"}, {"AUDIODEV", ""}});
    EXPECT_EQ(vplay.wait_exit(), 1);
    EXPECT_EQ(vplay.output(), "vplay: AUDIODRIVER=wav: will not write sound data to a terminal (set AUDIODEV)\r\n");
}

// vimmor -l with our player: every listed clip reaches the audio output,
// which here is standard output, one WAV stream per launch.
TEST(VplayFromVimmor, EveryListedClipIsPlayed)
{
    NOT_UNDER_WINE(VIMMOR_PLAYING_OWN_VPLAY);
    NEED(SOX);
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

// The same names as songs beside the player, through vimmor -l: each is
// played as the file it names, and nothing but the player is started.
TEST(VplayFromVimmor, ASongNameIsOnlyAFile)
{
    NOT_UNDER_WINE(VIMMOR_PLAYING_OWN_VPLAY);
    NEED(SOX, STRACE);
    temp_dir dir;
    const std::string player_dir = dir.mkdir("sb");
    dir.copy_in(VPLAY, "sb/vplay");
    const std::vector<std::string> songs = {"|touch PWNED", "http:$(touch X)", "ftp:`touch Y`"};
    std::string config = player_dir + "/vplay\n";
    for (const std::string& song : songs) {
        make_clip(player_dir + "/clip.wav", {"-r", "8000", "-b", "16"}, "0.1");
        ASSERT_EQ(std::rename((player_dir + "/clip.wav").c_str(), (player_dir + "/" + song).c_str()), 0);
        config += song + "\n";
    }
    dir.write("VIMMOR.CFG", config);
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "-"}, {"ASAN_OPTIONS", "detect_leaks=0"}}; // as above
    const run_result r =
        run("/usr/bin/strace",
            {"-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", dir.file("trace"), VIMMOR, "-l"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t streams = 0;
    for (size_t at = r.out.find("RIFF"); at != std::string::npos; at = r.out.find("RIFF", at + 4))
        ++streams;
    EXPECT_EQ(streams, songs.size());
    // The player is run in its own directory, by its name there.
    EXPECT_EQ(programs_started(dir.read("trace")), (std::vector<std::string>{VIMMOR, "vplay", "vplay", "vplay"}));
    std::vector<std::string> made = dir.entries("sb");
    std::sort(made.begin(), made.end());
    std::vector<std::string> expected = songs;
    expected.push_back("vplay");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    EXPECT_EQ(dir.entries().size(), 3u) << "VIMMOR.CFG, sb and the trace";
}

// The advice, pasted before `vimmor -l` as printed, records the whole list
// where vimmor's player runs in a directory nobody may write to.
TEST(VplayFromVimmor, TheNoDeviceAdviceRecordsAWholeList)
{
    NOT_UNDER_WINE(VIMMOR_PLAYING_OWN_VPLAY);
    NEED(SOX);
    temp_dir dir;
    const std::string home = dir.mkdir("home");
    const std::string player = dir.mkdir("player");
    // Both programs are copied out of the build tree, which the unprivileged
    // user may not be let into.
    dir.copy_in(VPLAY, "player/vplay");
    dir.copy_in(VIMMOR, "vimmor");
    std::string config = player + "/vplay\n";
    for (const char* clip : {"a.voc", "b.voc", "c.voc"}) {
        make_clip(dir.file(clip), {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, "0.2");
        config += dir.file(clip) + "\n";
    }
    dir.write("VIMMOR.CFG", config);
    chmod(player.c_str(), 0555);
    run_options options;
    options.cwd = dir.path();
    options.unprivileged = true; // root writes anywhere
    chmod(dir.path().c_str(), 0777);
    chmod(home.c_str(), 0777);
    options.env = {{"PULSE_SERVER", "unix:/nonexistent/native"}, {"HOME", home}};
    const run_result failed = run(player + "/vplay", {"/q", dir.file("a.voc")}, options);
    ASSERT_EQ(failed.status, 1);
    const std::string advice = failed.err.substr(failed.err.rfind(": ") + 2);
    ASSERT_EQ(advice.rfind("AUDIODRIVER=", 0), 0u) << failed.err;
    const run_result r =
        run("/bin/sh", {"-c", advice.substr(0, advice.size() - 1) + " " + dir.file("vimmor") + " -l"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    chmod(player.c_str(), 0755);
    ASSERT_TRUE(std::ifstream(home + "/vplay.wav").good()) << r.err;
    EXPECT_NEAR(std::stod(run("/usr/bin/soxi", {"-D", home + "/vplay.wav"}).out), 0.6, 0.01);
}

} // namespace
