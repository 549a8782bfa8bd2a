// The demo as a user runs it: `vimmor -l` in a copy of demo/, our player in
// its sb/ directory (vplay.exe there under wine), heard through a private
// sound server clip by clip, each as long, as high and as loud as its file;
// and the demo of the Windows download, played where it was unpacked.
#include <cmath>
#include <fstream>
#include <sstream>

#include "support/sound_server.h"
#include "support/vimmor_fixture.h"

namespace {

const std::string DEMO = DEMO_DIR;

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The clip's one burst, as the recorder would hear it and measured the same way.
burst as_heard(const temp_dir& dir, const std::string& clip)
{
    const std::string wav = dir.file("reference.wav");
    EXPECT_EQ(run("/usr/bin/sox", {clip, "-r", "48000", "-c", "2", "-b", "16", wav}).status, 0) << clip;
    const std::vector<burst> bursts = bursts_in(read_wav(wav), 0);
    EXPECT_EQ(bursts.size(), 1u) << clip << ":\n" << describe(bursts);
    return bursts.empty() ? burst{} : bursts[0];
}

// Plucked notes have no one pitch that zero crossings find: length and level only.
void expect_like(const std::vector<burst>& heard, const std::vector<burst>& clips)
{
    ASSERT_EQ(heard.size(), clips.size()) << "heard:\n" << describe(heard);
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_NEAR(heard[i].length_s, clips[i].length_s, 0.05) << "clip " << i << " of:\n" << describe(heard);
        EXPECT_NEAR(20 * std::log10(heard[i].rms / clips[i].rms), 0, 1) << "clip " << i << " of:\n" << describe(heard);
    }
}

// `vimmor -l` run in a demo's directory: each clip heard in turn on both channels.
void expect_list_heard(const std::string& cwd, const std::vector<std::string>& command, const std::vector<burst>& clips)
{
    sound_server server;
    ASSERT_SERVER_READY(server);
    run_options options;
    options.cwd = cwd;
    options.env = server.env();
    options.timeout_ms = 60000;
    run_result r;
    const recording sound = server.record([&] { r = run(command[0], {command.begin() + 1, command.end()}, options); });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_banner(r.out)) << r.out;
    expect_like(bursts_in(sound, 0), clips);
    expect_like(bursts_in(sound, 1), clips);
}

TEST(DemoSound, ListIsHeardClipByClip)
{
    NEED(SOX);
    temp_dir dir;
    dir.mkdir("sb");
    dir.copy_in(DEMO + "/VIMMOR.CFG", "VIMMOR.CFG", 0644);
    const std::vector<std::string> config = lines_of(DEMO + "/VIMMOR.CFG");
    ASSERT_EQ(config.size(), 6u);
    ASSERT_EQ(config[0], "sb/VPLAY.EXE");
    if (ON_WINE)
        dir.copy_in(wine_build() + "/vplay.exe", "sb/VPLAY.EXE");
    else
        dir.copy_in(VPLAY_BIN, "sb/vplay");
    std::vector<burst> clips;
    for (size_t i = 1; i < config.size(); ++i) {
        dir.copy_in(DEMO + "/sb/" + config[i], "sb/" + config[i], 0644);
        clips.push_back(as_heard(dir, dir.file("sb/" + config[i])));
    }
    expect_list_heard(dir.path(), vimmor_command({"-l"}), clips);
}

// Unpacked into a folder whose name no one code page holds, the download
// plays its own demo with `vimmor -l` run there, and nothing more to do.
TEST(DemoSound, WindowsZipPlaysWhereUnpacked)
{
    ONLY_UNDER_WINE("the Windows download's demo");
    if (WINDOWS_ZIP == nullptr)
        GTEST_SKIP() << "needs the Windows download (VIMMOR_WINDOWS_ZIP, made by scripts/package-windows)";
    NEED(SOX);
    temp_dir dir;
    const std::string top = unpack_windows_zip(dir.mkdir("Музыка μουσική 音楽"));
    ASSERT_NE(top, "") << WINDOWS_ZIP;
    const std::vector<std::string> config = lines_of(top + "/VIMMOR.CFG");
    ASSERT_EQ(config.size(), 6u);
    std::vector<burst> clips;
    for (size_t i = 1; i < config.size(); ++i)
        clips.push_back(as_heard(dir, top + "/sb/" + config[i]));
    expect_list_heard(top, {WINE, top + "/vimmor.exe", "-l"}, clips);
}

} // namespace
