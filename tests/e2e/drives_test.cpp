// Real drives under wine: the player on another drive than the working
// directory, or relative to it, entered for every song and left again.
#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

struct drive_case {
    const char* name;
    bool work_on_c;   // the working directory on C:, otherwise on Z:
    bool player_on_c; // the player's directory on C:, otherwise on Z:
    // The configured path: {drive} and {dir} make up the player's directory
    // as Windows names it, and {lower} is its drive in lower case.
    const char* player;
};

class Drives : public testing::TestWithParam<drive_case> {
protected:
    void SetUp() override { ONLY_UNDER_WINE("POSIX has no drives"); }
};

std::string with_player_dir(std::string path, const std::string& sb)
{
    const std::string lower = {static_cast<char>(std::tolower(sb[0])), ':'};
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{drive}", sb.substr(0, 2)},
                                   {"{lower}", lower},
                                   {"{dir}", sb.substr(2)}}) {
        const size_t at = path.find(from);
        if (at != std::string::npos)
            path.replace(at, from.size(), to);
    }
    return path;
}

TEST_P(Drives, EachSongPlaysFromThePlayersDirectory)
{
    const drive_case& c = GetParam();
    temp_dir on_c(wine_drive_c());
    temp_dir on_z;
    const temp_dir& work = c.work_on_c ? on_c : on_z;
    const temp_dir& players = c.player_on_c ? on_c : on_z;
    // Relative player paths name sb/ in the working directory itself.
    const std::string sb = players.mkdir("sb");
    players.copy_in(FAKE_VPLAY, "sb/vplay.EXE");
    const std::string log = on_z.file("player.log");
    work.write("VIMMOR.CFG", with_player_dir(c.player, host_path(sb)) + "\n1.voc\n2.voc\n3.voc");

    run_options options;
    options.cwd = work.path();
    options.env = {{"FAKE_VPLAY_LOG", host_path(log)}};
    const run_result r = run_vimmor({"-l"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(is_banner(r.out)) << r.out;

    // Every launch enters the same directory, on its drive: the one before
    // it put the working drive and directory back.
    strings dirs;
    std::istringstream in(on_z.read("player.log"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("cwd ", 0) == 0)
            dirs.push_back(unescaped(line.substr(4)));
    EXPECT_EQ(dirs, strings(3, host_path(sb)));
    EXPECT_EQ(host_path(sb)[0], c.player_on_c ? 'C' : 'Z');
}

INSTANTIATE_TEST_SUITE_P(Paths, Drives,
                         testing::Values(drive_case{"player_on_z_working_on_c", true, false, "{drive}{dir}\\VPLAY.EXE"},
                                         drive_case{"player_on_c_working_on_z", false, true, "{drive}{dir}\\VPLAY.EXE"},
                                         drive_case{"directory_with_final_separator", true, false, "{drive}{dir}\\"},
                                         drive_case{"lower_case_drive_and_slashes", true, false,
                                                    "{lower}{dir}/vplay.exe"},
                                         drive_case{"relative_on_c", true, true, "sb\\VPLAY.EXE"},
                                         drive_case{"relative_with_its_drive", true, true, "C:sb\\VPLAY.EXE"},
                                         drive_case{"relative_on_z", false, false, "sb/vplay"}),
                         by_name());

} // namespace
