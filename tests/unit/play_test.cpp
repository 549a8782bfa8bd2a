// Player launch and the two play modes, with the clock and the player faked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "double/platform_double.h"
#include "play/play_modes.h"
#include "play/player.h"
#include "play/random.h"
#include "support/key_script.h"

namespace {

using strings = std::vector<std::string>;

TEST(Random, FollowsThePortableGenerator)
{
    // The first values of the C standard's example generator after seeding with 1.
    seed_random(1);
    std::vector<int> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.push_back(draw_random());
    EXPECT_EQ(drawn, (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
}

TEST(Random, SeedKeepsLow16Bits)
{
    seed_random(0x10001);
    const int a = draw_random();
    seed_random(1);
    EXPECT_EQ(a, draw_random());
}

TEST(Random, IndexIsScaledAndCapped)
{
    EXPECT_EQ(random_index(0, 5), 0);
    EXPECT_EQ(random_index(32766, 5), 4);
    EXPECT_EQ(random_index(32767, 5), 4);
    EXPECT_EQ(random_index(32767, 1), 0);
    EXPECT_EQ(random_index(16383, 2), 0);
    EXPECT_EQ(random_index(16384, 2), 1);
}

TEST(IsBlank, WhiteSpaceOnly)
{
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("\n"));
    EXPECT_TRUE(is_blank(" \t\r\n\v\f"));
    EXPECT_FALSE(is_blank(" a\n"));
    EXPECT_FALSE(is_blank("-"));
}

void prepare(const std::string& file)
{
    fake::reset();
    fake::world.config = file;
}

// The entry each player was handed, as held: what the host makes of it is its own.
strings played()
{
    strings songs;
    for (const auto& run : fake::world.runs) {
        EXPECT_EQ(run.args.size(), 2u);
        EXPECT_EQ(run.args.at(0), "/q");
        songs.push_back(run.args.at(1));
    }
    return songs;
}

struct random_case {
    const char* name;
    std::string file;
    long long now;
    std::string expected;
};

class PlayRandom : public testing::TestWithParam<random_case> {};

TEST_P(PlayRandom, PicksTheDrawnEntry)
{
    prepare(GetParam().file);
    fake::world.now = GetParam().now;
    fake::run_to_exit(play_random);
    EXPECT_EQ(played(), strings{GetParam().expected});
}

// Expected picks worked out by hand from the generator's values for each seed.
INSTANTIATE_TEST_SUITE_P(Seeds, PlayRandom,
                         testing::Values(
                             // Seed 24884 draws 32767 first: k = 5 gives index 4, entry 5.
                             random_case{"r_32767_picks_entry_5", "/sb/vplay\n1\n2\n3\n4\n5", 24884, "5"},
                             // Seed 1 draws 16838: 16838 * 5 / 32767 = 2, entry 3.
                             random_case{"all_filled", "/sb/vplay\n1\n2\n3\n4\n5", 1, "3\n"},
                             // Only the low 16 bits of the time count.
                             random_case{"seed_from_low_bits", "/sb/vplay\n1\n2\n3\n4\n5", 0x50001, "3\n"},
                             // Entry 3 blank: draws 16838, 5758 (entry 3); k = 2, 5758 * 2 / 32767 = 0.
                             random_case{"entry_3_blank", "/sb/vplay\n1\n2\n\n4\n5", 1, "1\n"},
                             // Entry 2 blank: k = 1 whatever is drawn.
                             random_case{"entry_2_blank_always_1", "/sb/vplay\n1\n \t\n3\n4\n5", 24884, "1\n"},
                             // A blank entry 1 plays too, as held.
                             random_case{"entries_1_and_2_blank", "/sb/vplay\n\n\n3\n4\n5", 1, "\n"},
                             random_case{"file_ends_after_path", "/sb/vplay", 7, ""}),
                         by_name());

// Over many seeds: which entries play_random ever picks.
std::set<std::string> picks_over_seeds(const std::string& file)
{
    std::set<std::string> seen;
    for (long long now = 0; now < 2000; ++now) {
        prepare(file);
        fake::world.now = now;
        fake::run_to_exit(play_random);
        for (const auto& s : played())
            seen.insert(s);
    }
    return seen;
}

TEST(PlayRandomSpread, OnlyTheLeadingFilledEntriesAreCandidates)
{
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n1\n2\n3\n4\n5"), (std::set<std::string>{"1\n", "2\n", "3\n", "4\n", "5"}));
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n1\n2\n\n4\n5"), (std::set<std::string>{"1\n", "2\n"}));
    // A blank first entry is never tested, so it stays a candidate.
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n\n2\n3\n4\n5"), (std::set<std::string>{"\n", "2\n", "3\n", "4\n", "5"}));
}

TEST(PlayList, PlaysFilledEntriesInOrderAsHeld)
{
    prepare("/sb/vplay\n a.voc \n\n \t\nd.voc\r\ne.voc");
    fake::run_to_exit(play_list);
    EXPECT_EQ(played(), (strings{" a.voc \n", "d.voc\r\n", "e.voc"}));
}

TEST(PlayList, EveryEntryBlankPlaysNothing)
{
    prepare("/sb/vplay\n\n \n\t\n\n");
    EXPECT_EQ(fake::run_to_exit(play_list), std::nullopt);
    EXPECT_TRUE(fake::world.runs.empty());
}

TEST(PlayList, MissingFileEndsTheProgram)
{
    fake::reset();
    EXPECT_EQ(fake::run_to_exit(play_list), 1);
    EXPECT_TRUE(fake::world.runs.empty());
}

struct launch_case {
    const char* name;
    std::string player_path;
    std::string drive; // what the host is asked to run the player in
    std::string dir;
};

class LaunchPlayer : public testing::TestWithParam<launch_case> {};

TEST_P(LaunchPlayer, AsksForThePlayersDirectory)
{
    prepare(GetParam().player_path + "\nsong.voc");
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    const fake::player_run& run = fake::world.runs[0];
    EXPECT_EQ(run.drive, GetParam().drive);
    EXPECT_EQ(run.dir, GetParam().dir);
    EXPECT_EQ(run.file, "vplay");
    EXPECT_EQ(run.args, (strings{"/q", "song.voc"}));
}

// The final separator goes, as the directory has none; a root keeps its
// lone separator and is entered, with or without a drive, and where the
// last name counts as the file name. Separators go as typed.
INSTANTIATE_TEST_SUITE_P(
    Paths, LaunchPlayer,
    testing::Values(launch_case{"drive_and_dir", "C:/sb/VPLAY.EXE", "C:", "/sb"},
                    launch_case{"final_separator", "C:\\SB\\", "C:", "\\SB"},
                    launch_case{"relative_with_backslashes", "C:sb\\sub\\VPLAY.EXE", "C:", "sb\\sub"},
                    launch_case{"relative", "sb/vplay", "", "sb"}, launch_case{"root", "/vplay", "", "/"},
                    launch_case{"root_of_a_drive", "C:\\VPLAY.EXE", "C:", "\\"},
                    launch_case{"root_without_final_separator", "C:\\SB", "C:", "\\"},
                    launch_case{"double_separator", "//vplay", "", "/"}, launch_case{"no_directory", "vplay", "", ""},
                    launch_case{"drive_alone", "C:vplay", "C:", ""}),
    by_name());

TEST(LaunchPlayerRecord, KeepsWhatWasTyped)
{
    prepare("C:sb\\sub\\VPLAY.EXE\n1\n2");
    fake::run_to_exit(play_list);
    EXPECT_STREQ(settings.player_dir, "sb\\sub\\");
    ASSERT_EQ(fake::world.runs.size(), 2u);
    EXPECT_EQ(fake::world.runs[1].dir, "sb\\sub") << "every launch enters the same directory";
}

TEST(LaunchPlayerNames, VplayThenComThenExe)
{
    prepare("/sb/\nsong");
    fake::world.startable = {"vplay.EXE", "vplay.COM"};
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].file, "vplay.COM");

    prepare("/sb/\nsong");
    fake::world.startable = {"vplay.EXE"};
    fake::run_to_exit(play_list);
    strings tried;
    for (const auto& attempt : fake::world.attempts)
        tried.push_back(attempt.file + " in " + attempt.dir);
    EXPECT_EQ(tried, (strings{"vplay in /sb", "vplay.COM in /sb", "vplay.EXE in /sb"}));
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].file, "vplay.EXE");
}

TEST(LaunchPlayerNames, NothingRunsWhereNoPlayerStarts)
{
    // No player at all, or a directory that cannot be entered: nothing else
    // is tried in its place, and the list goes on to its end.
    for (const bool unenterable : {false, true}) {
        prepare("/sb/\nsong\nother");
        if (unenterable)
            fake::world.unenterable = {"/sb"};
        else
            fake::world.startable = {};
        EXPECT_EQ(fake::run_to_exit(play_list), std::nullopt);
        EXPECT_TRUE(fake::world.runs.empty()) << unenterable;
        EXPECT_EQ(fake::world.attempts.size(), 6u);
        for (const auto& attempt : fake::world.attempts)
            EXPECT_EQ(attempt.dir, "/sb");
    }
}

struct trouble_case {
    const char* name;
    std::string player_path;
    std::set<std::string> unstartable;
    bool unenterable;
    std::string expected; // on standard error, once for the whole list
};

class PlayerTrouble : public testing::TestWithParam<trouble_case> {};

TEST_P(PlayerTrouble, SaidOnceOnStandardErrorAndTheRunGoesOn)
{
    prepare(GetParam().player_path + "\nsong\nother\nthird");
    fake::world.startable = {};
    fake::world.unstartable = GetParam().unstartable;
    if (GetParam().unenterable)
        fake::world.unenterable = {"/usr/local/bin"};
    EXPECT_EQ(fake::run_to_exit(play_list), std::nullopt) << "the list plays to its end";
    EXPECT_EQ(fake::world.attempts.size(), 9u);
    EXPECT_EQ(fake::world.errors, GetParam().expected);
    EXPECT_EQ(fake::world.written, "") << "standard output stays as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerTrouble,
    testing::Values(
        trouble_case{"no_player",
                     "/usr/local/bin/vplay",
                     {},
                     false,
                     "vimmor: no vplay, vplay.COM or vplay.EXE in /usr/local/bin/\n"},
        trouble_case{"directory_not_entered",
                     "/usr/local/bin/vplay",
                     {},
                     true,
                     "vimmor: no vplay, vplay.COM or vplay.EXE in /usr/local/bin/\n"},
        trouble_case{
            "without_final_separator", "/usr/bin", {}, false, "vimmor: no vplay, vplay.COM or vplay.EXE in /usr/\n"},
        trouble_case{
            "with_a_drive", "C:\\SB\\VPLAY.EXE", {}, false, "vimmor: no vplay, vplay.COM or vplay.EXE in C:\\SB\\\n"},
        trouble_case{"drive_alone", "C:VPLAY.EXE", {}, false, "vimmor: no vplay, vplay.COM or vplay.EXE in C:\n"},
        trouble_case{
            "no_directory", "vplay", {}, false, "vimmor: no vplay, vplay.COM or vplay.EXE in the current directory\n"},
        trouble_case{"there_but_not_started",
                     "/sb/vplay",
                     {"vplay.COM", "vplay.EXE"},
                     false,
                     "vimmor: cannot start vplay.COM in /sb/\n"}),
    by_name());

TEST(PlayerTrouble, NothingSaidWhenThePlayerRuns)
{
    prepare("/sb/\nsong\n\nother");
    fake::world.startable = {"vplay.EXE"};
    fake::world.unstartable = {"vplay"};
    fake::run_to_exit(play_list);
    EXPECT_EQ(fake::world.runs.size(), 2u);
    EXPECT_EQ(fake::world.errors, "");
}

} // namespace
