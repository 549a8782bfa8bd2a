// Our player built for Windows, vplay.exe, under wine: the files it writes
// against this build's vplay, and the sound it makes through wine's waveOut,
// which wine hands to a private PulseAudio that the test records.
#include <cmath>
#include <memory>

#include "support/sound_server.h"
#include "support/vimmor_fixture.h"

namespace {

const std::string NATIVE_VPLAY = VPLAY_BIN;

std::string vplay_exe()
{
    return wine_build() + "/vplay.exe";
}

class WindowsPlayer : public testing::Test {
protected:
    temp_dir dir;

    void SetUp() override
    {
        ONLY_UNDER_WINE("the Windows build's player");
        NEED(SOX);
    }

    run_result vplay(const std::vector<std::string>& args, const environment& env) const
    {
        run_options options;
        options.cwd = dir.path();
        options.env = env;
        std::vector<std::string> command = {vplay_exe()};
        command.insert(command.end(), args.begin(), args.end());
        return run(WINE, command, options);
    }
};

struct file_case {
    const char* name;
    std::string file;
    std::vector<std::string> format;
};

class WindowsPlayerFiles : public WindowsPlayer, public testing::WithParamInterface<file_case> {};

// Into a file and onto standard output (binary there too), byte for byte.
TEST_P(WindowsPlayerFiles, WritesWhatTheNativePlayerWrites)
{
    const file_case& c = GetParam();
    ASSERT_TRUE(make_tone_clip(dir.file(c.file), c.format, {{0.3, 440, 0.5}, {0.3, 660, 0.5}}, 0.05));
    for (const bool to_stdout : {false, true}) {
        const char* what = to_stdout ? "stdout" : "file";
        run_options native;
        native.cwd = dir.path();
        native.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", to_stdout ? "-" : "native.wav"}};
        const run_result expected = run(NATIVE_VPLAY, {"/q", c.file}, native);
        ASSERT_EQ(expected.status, 0) << expected.err;
        const std::string expected_bytes = to_stdout ? expected.out : dir.read("native.wav");
        ASSERT_GT(expected_bytes.size(), 44u) << what;

        const run_result r = vplay({"/q", c.file}, {{"AUDIODRIVER", "wav"}, {"AUDIODEV", to_stdout ? "-" : "exe.wav"}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string bytes = to_stdout ? r.out : dir.read("exe.wav");
        EXPECT_EQ(bytes.size(), expected_bytes.size()) << what;
        EXPECT_TRUE(bytes == expected_bytes) << what << ": not the native player's bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WindowsPlayerFiles,
    testing::Values(
        file_case{"voc_8bit_mono", "a.voc", {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"}},
        file_case{"voc_16bit_stereo", "b.voc", {"-r", "22050", "-c", "2", "-b", "16", "-e", "signed-integer"}},
        file_case{"wav_16bit_mono", "c.wav", {"-r", "44100", "-c", "1", "-b", "16"}},
        file_case{"wav_8bit_stereo", "d.wav", {"-r", "8000", "-c", "2", "-b", "8", "-e", "unsigned-integer"}}),
    by_name());

// A clip whose folder and name no one code page holds opens as any other, by
// a relative or a full name: its 8-bit name is UTF-8 to the C runtime. A VOC
// file, which vplay walks itself, and a WAV file, which libsox opens.
TEST_F(WindowsPlayer, OpensNamesOutsideTheCodePage)
{
    dir.mkdir("Музыка");
    for (const std::string clip : {"Музыка/звук μουσική 音.voc", "Музыка/звук μουσική 音.wav"}) {
        ASSERT_TRUE(make_tone_clip(dir.file(clip), VOC_8BIT_MONO, {{0.2, 440, 0.5}}));
        run_options native;
        native.cwd = dir.path();
        native.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "native.wav"}};
        const run_result expected = run(NATIVE_VPLAY, {"/q", clip}, native);
        ASSERT_EQ(expected.status, 0) << expected.err;
        for (const std::string& given : {clip, host_path(dir.file(clip))}) {
            std::remove(dir.file("exe.wav").c_str());
            const run_result r = vplay({"/q", given}, {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "exe.wav"}});
            EXPECT_EQ(r.status, 0) << given << ": " << r.err;
            EXPECT_TRUE(dir.exists("exe.wav") && dir.read("exe.wav") == dir.read("native.wav")) << given;
        }
    }
}

// A VOC file plays whatever %TEMP% is: a folder that is not there, or one
// named outside the code page. wine takes TEMP from its registry, so cmd sets
// it for the one run.
TEST_F(WindowsPlayer, PlaysWhateverTempIs)
{
    dir.mkdir("Темп μ 音");
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.2, 440, 0.5}, {0.1, 660, 0.5}}));
    run_options native;
    native.cwd = dir.path();
    native.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "native.wav"}};
    ASSERT_EQ(run(NATIVE_VPLAY, {"/q", "a.voc"}, native).status, 0);
    for (const std::string& temp : {host_path(dir.file("nowhere")), host_path(dir.file("Темп μ 音"))}) {
        SCOPED_TRACE(temp);
        std::remove(dir.file("exe.wav").c_str());
        run_options options;
        options.cwd = dir.path();
        options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "exe.wav"}};
        const std::string set = "set TEMP=" + temp + "&& set TMP=" + temp + "&& ";
        const run_result r = run(WINE, {"cmd", "/c", set + host_path(vplay_exe()) + " /q a.voc"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.exists("exe.wav") && dir.read("exe.wav") == dir.read("native.wav"));
    }
}

// The same name in VIMMOR.CFG, as Notepad saves it (UTF-8), reaches vplay.exe
// through vimmor.exe whole.
TEST_F(WindowsPlayer, PlaysNamesOutsideTheCodePageFromVimmor)
{
    dir.mkdir("Музыка");
    dir.mkdir("sb");
    dir.copy_in(vplay_exe(), "sb/vplay.exe");
    ASSERT_TRUE(make_tone_clip(dir.file("Музыка/звук 音.voc"), VOC_8BIT_MONO, {{0.2, 440, 0.5}}));
    dir.write("VIMMOR.CFG", "sb\\vplay.exe\n..\\Музыка\\звук 音.voc\n\n\n\n");
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", host_path(dir.file("exe.wav"))}};
    const run_result r = run(WINE, {VIMMOR, "-l"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(dir.exists("exe.wav")) << r.out << r.err;
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "native.wav"}};
    ASSERT_EQ(run(NATIVE_VPLAY, {"/q", "Музыка/звук 音.voc"}, options).status, 0);
    EXPECT_TRUE(dir.read("exe.wav") == dir.read("native.wav"));
}

// Without a sound server there is no waveOut device: the driver's reason and,
// for the default output, what it needs. Messages are text, so their lines
// end as Windows' do. wine's ALSA driver is kept out: it would fall back to a
// sound card, and ALSA's own complaints about the missing one would come from
// wine's side of the process.
struct no_device_case {
    const char* name;
    environment env;
    std::string message;
};

const std::string DEVICE_NEEDS = "vplay: AUDIODEV names a sound device by its number, 0 for the first, or the start "
                                 "of its name, as the sound settings show them; set AUDIODEV= to play on the default "
                                 "one\r\n";

class WindowsPlayerNoDevice : public WindowsPlayer, public testing::WithParamInterface<no_device_case> {};

TEST_P(WindowsPlayerNoDevice, TheDevicesReason)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    environment env = {{"HOME", dir.path()},
                       {"XDG_RUNTIME_DIR", dir.path()},
                       {"PULSE_SERVER", "unix:" + dir.file("no-server")},
                       {"WINEDLLOVERRIDES", "winealsa.drv=d"}};
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    const run_result r = vplay({"/q", "a.voc"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WindowsPlayerNoDevice,
    testing::Values(
        no_device_case{"default",
                       {},
                       "vplay: no audio device could be opened: default (tried waveaudio: WaveAudio sample format "
                       "negotiation failed with code 6: Invalid handle.)\r\n"
                       "vplay: the default output is the sound device, which must be there and enabled; "
                       "to write a file instead, a whole list from vimmor too: set AUDIODRIVER=wav and "
                       "set AUDIODEV=+%USERPROFILE%\\vplay.wav\r\n"},
        no_device_case{"named",
                       {{"AUDIODRIVER", "waveaudio"}, {"AUDIODEV", "Speakers"}},
                       "vplay: no audio device could be opened: Speakers (waveaudio): WaveAudio waveOutGetDevCapsA "
                       "failed with code 6: Invalid handle.\r\n" +
                           DEVICE_NEEDS},
        no_device_case{"named_by_number",
                       {{"AUDIODEV", "7"}},
                       "vplay: no audio device could be opened: 7 (tried waveaudio: WaveAudio device not found.)\r\n" +
                           DEVICE_NEEDS}),
    by_name());

// What VIMMOR runs for a blank song ends quietly on Windows too.
TEST_F(WindowsPlayer, QuietAloneEndsAtOnce)
{
    const run_result r = vplay({"/q"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(WindowsPlayer, HelpOnStandardOutput)
{
    for (const char* option : {"--help", "-h", "/?"}) {
        const run_result r = vplay({option}, {});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
        EXPECT_EQ(r.out.rfind("usage: vplay [/q] FILE...\r\n", 0), 0u) << option << ": " << r.out;
        // Windows' own forms and drivers.
        for (const char* text : {"the sound device (waveaudio)", "set AUDIODRIVER=wav", "$env:AUDIODRIVER=\"wav\""})
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
        for (const char* text : {"AUDIODRIVER=alsa", "AUDIODRIVER=wav AUDIODEV="})
            EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    }
}

// The null device answers yes to isatty, but only a console is refused.
TEST_F(WindowsPlayer, SoundDataGoesToTheNullDeviceButNotToAConsole)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}};
    const run_result r = run(WINE, {"cmd", "/c", host_path(vplay_exe()) + " /q a.voc > NUL"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");

    pty_session console(WINE, {vplay_exe(), "/q", "a.voc"}, dir.path(), {{"AUDIODRIVER", "wav"}});
    console.behind_wine_console();
    const int WAIT_MS = static_cast<int>(START_MS) + 10000;
    EXPECT_TRUE(console.wait_for("will not write sound data to a terminal", 1, WAIT_MS)) << console.output();
    EXPECT_EQ(console.wait_exit(WAIT_MS), 1);
}

// Appending with Windows' own file calls, byte for byte as the native player appends.
TEST_F(WindowsPlayer, AppendsAsTheNativePlayerDoes)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.2, 440, 0.5}}));
    ASSERT_TRUE(
        make_tone_clip(dir.file("b.wav"), {"-r", "22050", "-c", "2", "-b", "16"}, {{0.3, 550, 0.5}, {0.3, 660, 0.5}}));
    for (const std::string clip : {"a.voc", "b.wav", "a.voc"}) {
        run_options native;
        native.cwd = dir.path();
        native.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "+native.wav"}};
        ASSERT_EQ(run(NATIVE_VPLAY, {"/q", clip}, native).status, 0);
        const run_result r = vplay({"/q", clip}, {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "+exe.wav"}});
        EXPECT_EQ(r.status, 0) << clip << ": " << r.err;
    }
    ASSERT_TRUE(dir.exists("exe.wav"));
    EXPECT_TRUE(dir.read("exe.wav") == dir.read("native.wav"));
}

// A sound server for each test, started only where the test runs.
class WindowsPlayerSound : public WindowsPlayer {
protected:
    std::unique_ptr<sound_server> server;

    void SetUp() override
    {
        WindowsPlayer::SetUp();
        if (IsSkipped())
            return;
        server = std::make_unique<sound_server>();
        ASSERT_SERVER_READY(*server);
    }

    // Each run must succeed without a word.
    recording heard(const std::vector<std::vector<std::string>>& runs, const environment& extra = {})
    {
        environment env = server->env();
        env.insert(env.end(), extra.begin(), extra.end());
        const recording sound = server->record([&] {
            for (const auto& args : runs) {
                const run_result r = vplay(args, env);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
            }
        });
        EXPECT_TRUE(server->ready()) << server->why_not();
        return sound;
    }
};

// One run per clip, so that each run's closing of the device has to let its
// sound play out: the short clip fits in the driver's queue whole. It is 8-bit
// at the demo's rate, which wine converts on the way.
TEST_F(WindowsPlayerSound, EachClipIsHeardAtItsLengthPitchAndLevel)
{
    ASSERT_TRUE(make_tone_clip(dir.file("short.voc"), {"-r", "10989", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
                               {{0.3, 440, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("stereo.voc"), VOC_16BIT_STEREO, {{1.2, 550, 0.5}, {1.2, 660, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("mono.wav"), {"-r", "22050", "-c", "1", "-b", "16"}, {{0.6, 350, 0.25}}));
    const recording sound = heard({{"/q", "short.voc"}, {"/q", "stereo.voc"}, {"/q", "mono.wav"}});
    expect_heard(bursts_in(sound, 0), {{0.3, 440, 0.5}, {1.2, 550, 0.5}, {0.6, 350, 0.25}});
    expect_heard(bursts_in(sound, 1), {{0.3, 440, 0.5}, {1.2, 660, 0.5}, {0.6, 350, 0.25}});
}

// The driver and the device by name, as with any libsox driver.
TEST_F(WindowsPlayerSound, WaveaudioByNameAndDeviceByNumber)
{
    ASSERT_TRUE(make_tone_clip(dir.file("short.voc"), VOC_8BIT_MONO, {{0.3, 440, 0.5}}));
    const recording sound = heard({{"/q", "short.voc"}}, {{"AUDIODRIVER", "waveaudio"}, {"AUDIODEV", "0"}});
    expect_heard(bursts_in(sound, 0), {{0.3, 440, 0.5}});
}

} // namespace
