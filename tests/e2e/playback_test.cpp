// -l and -r through the real binary, with a fake player that records its runs.
#include <set>

#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

class Playback : public player_fixture {
protected:
    void SetUp() override { install_player("sb"); }
    std::string abs_player() const { return player_dir + "/VPLAY.EXE"; }
    void songs(const std::string& lines) const { configure(abs_player() + "\n" + lines); }

    // The songs that -r picked over a few runs.
    std::set<std::string> random_picks(int runs_wanted = 6) const
    {
        for (int i = 0; i < runs_wanted; ++i) {
            const run_result r = vimmor({"-r"});
            EXPECT_EQ(r.status, 0);
        }
        const strings played = songs_played();
        EXPECT_EQ(played.size(), static_cast<size_t>(runs_wanted));
        return std::set<std::string>(played.begin(), played.end());
    }
};

TEST_F(Playback, ListPlaysFilledEntriesInOrder)
{
    songs("a.voc\n\n \t \nd.voc\ne.voc");
    const run_result r = vimmor({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(is_banner(r.out)) << r.out;
    EXPECT_EQ(songs_played(), (strings{"a.voc", "d.voc", "e.voc"}));
    for (const auto& run : runs()) {
        EXPECT_EQ(run.cwd, player_dir);
        EXPECT_EQ(run.argv0, "vplay");
    }
}

TEST_F(Playback, ListWithEveryEntryBlankPlaysNothing)
{
    for (const std::string& file : {abs_player() + "\n\n \n\t\n\n", abs_player()}) {
        configure(file);
        const run_result r = vimmor({"-l"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(is_banner(r.out));
        EXPECT_TRUE(runs().empty());
    }
}

TEST_F(Playback, RandomChoosesFromLeadingFilledEntries)
{
    songs("1.voc\n2.voc\n\n4.voc\n5.voc");
    const auto picks = random_picks();
    for (const auto& p : picks)
        EXPECT_TRUE(p == "1.voc" || p == "2.voc") << p;
}

TEST_F(Playback, RandomWithEntryTwoBlankAlwaysPlaysEntryOne)
{
    songs("1.voc\n\n3.voc\n4.voc\n5.voc");
    EXPECT_EQ(random_picks(), (std::set<std::string>{"1.voc"}));
}

TEST_F(Playback, RandomOnBlankEntryOneGivesSlashQAlone)
{
    for (const std::string& file : {abs_player() + "\n\n\n3.voc\n4.voc\n5.voc", abs_player()}) {
        std::remove(log.c_str());
        configure(file);
        EXPECT_EQ(random_picks(2), (std::set<std::string>{""}));
    }
}

TEST_F(Playback, RandomWithBlankEntryOneChoosesAmongAllFive)
{
    songs("\n2.voc\n3.voc\n4.voc\n5.voc");
    for (const auto& p : random_picks())
        EXPECT_TRUE(p == "" || p == "2.voc" || p == "3.voc" || p == "4.voc" || p == "5.voc") << p;
}

TEST_F(Playback, RelativePlayerDirectoryIsEnteredForEverySong)
{
    // Without restoring the working directory, "sb" would not be found from the second song on.
    configure("sb/vplay\n1\n2\n3\n4\n5");
    const run_result r = vimmor({"-l"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(runs().size(), 5u);
    for (const auto& run : runs())
        EXPECT_EQ(run.cwd, player_dir);
}

TEST_F(Playback, PathWithoutSeparatorUsesWorkingDirectory)
{
    install_player(".");
    configure("sb\nsong.voc");
    vimmor({"-l"});
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].cwd, dir.path());
}

TEST_F(Playback, SongNamesResolveAgainstPlayerDirectory)
{
    dir.write("sb/bell.voc", "x");
    songs("bell.voc\nnot-there.voc");
    vimmor({"-l"});
    const auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].song_exists);
    EXPECT_FALSE(r[1].song_exists);
}

TEST_F(Playback, PlayerFoundUnderItsOtherNames)
{
    std::remove(dir.file("sb/vplay").c_str());
    dir.write("sb/vplay", "not a program", 0644);
    install_player("sb", "vplay.EXE");
    songs("song.voc");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].argv0, "vplay.EXE");
}

TEST_F(Playback, PlayerNeverLookedUpAlongPath)
{
    std::remove(dir.file("sb/vplay").c_str());
    dir.mkdir("bin");
    install_player("bin");
    songs("song.voc");
    const run_result r = vimmor({"-l"}, {{"PATH", dir.file("bin") + ":/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(runs().empty());
}

struct fault_case {
    const char* name;
    std::string action; // what the player does
};

class PlayerFaults : public Playback, public testing::WithParamInterface<fault_case> {};

TEST_P(PlayerFaults, RunGoesOnAndEndsWell)
{
    songs("1.voc\n2.voc");
    const run_result r = vimmor({"-l"}, {{"FAKE_VPLAY_ACTION", GetParam().action}});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(songs_played(), (strings{"1.voc", "2.voc"}));
    // The banner comes last, after everything the players wrote.
    EXPECT_TRUE(r.out.size() >= 9 && is_banner(r.out.substr(r.out.rfind("\n VIMMOR"))));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlayerFaults,
                         testing::Values(fault_case{"exits_at_once", ""}, fault_case{"killed_by_signal", "crash"},
                                         fault_case{"fails", "fail"}, fault_case{"floods_output", "flood"}),
                         by_name());

TEST_F(Playback, MissingOrUnstartablePlayerIsSilent)
{
    for (const int mode : {-1, 0644}) {
        std::remove(dir.file("sb/vplay").c_str());
        if (mode > 0)
            dir.write("sb/vplay", "#!/bin/sh\necho ran\n", mode);
        songs("1.voc\n2.voc");
        const run_result r = vimmor({"-l"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(is_banner(r.out)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Playback, ShellMetacharactersReachThePlayerAsText)
{
    const std::string nasty = "a; touch pwned1 $(touch pwned2) `touch pwned3` | touch pwned4 & 'x\"";
    songs(nasty + "\n" + "  spaced name.voc  \n");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    EXPECT_EQ(songs_played(), (strings{nasty, "spaced name.voc"}));
    for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(dir.exists(name)) << name;
        EXPECT_FALSE(dir.exists(std::string("sb/") + name)) << name;
    }
}

struct load_error_case {
    const char* name;
    std::string arg;
    bool config_is_directory;
};

class LoadErrors : public player_fixture, public testing::WithParamInterface<load_error_case> {};

TEST_P(LoadErrors, MessageAndStatusOne)
{
    if (GetParam().config_is_directory)
        dir.mkdir("VIMMOR.CFG");
    const run_result r = vimmor({GetParam().arg});
    EXPECT_EQ(r.out, OPEN_ERROR);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(runs().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, LoadErrors,
                         testing::Values(load_error_case{"list_without_file", "-l", false},
                                         load_error_case{"random_without_file", "-r", false},
                                         load_error_case{"list_file_is_directory", "-l", true},
                                         load_error_case{"random_file_is_directory", "-r", true}),
                         by_name());

} // namespace
