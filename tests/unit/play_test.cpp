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
    fake::world.cwd = "/home/user";
}

strings played()
{
    strings songs;
    for (const auto& run : fake::world.runs) {
        EXPECT_EQ(run.args.at(0), "/q");
        songs.push_back(run.args.size() > 1 ? run.args[1] : "<none>");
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
                             random_case{"all_filled", "/sb/vplay\n1\n2\n3\n4\n5", 1, "3"},
                             // Only the low 16 bits of the time count.
                             random_case{"seed_from_low_bits", "/sb/vplay\n1\n2\n3\n4\n5", 0x50001, "3"},
                             // Entry 3 blank: draws 16838, 5758 (entry 3); k = 2, 5758 * 2 / 32767 = 0.
                             random_case{"entry_3_blank", "/sb/vplay\n1\n2\n\n4\n5", 1, "1"},
                             // Entry 2 blank: k = 1 whatever is drawn.
                             random_case{"entry_2_blank_always_1", "/sb/vplay\n1\n \t\n3\n4\n5", 24884, "1"},
                             random_case{"entries_1_and_2_blank", "/sb/vplay\n\n\n3\n4\n5", 1, "<none>"},
                             random_case{"file_ends_after_path", "/sb/vplay", 7, "<none>"}),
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
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n1\n2\n3\n4\n5"), (std::set<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n1\n2\n\n4\n5"), (std::set<std::string>{"1", "2"}));
    // A blank first entry is never tested, so it stays a candidate.
    EXPECT_EQ(picks_over_seeds("/sb/vplay\n\n2\n3\n4\n5"), (std::set<std::string>{"<none>", "2", "3", "4", "5"}));
}

TEST(PlayList, PlaysFilledEntriesInOrder)
{
    prepare("/sb/vplay\n a.voc \n\n \t\nd.voc\r\ne.voc");
    fake::run_to_exit(play_list);
    EXPECT_EQ(played(), (strings{"a.voc", "d.voc", "e.voc"}));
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

TEST(LaunchPlayer, RunsFromPlayerDirectoryAndComesBack)
{
    prepare("C:/sb/VPLAY.EXE\nsong.voc");
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].file, "vplay");
    EXPECT_EQ(fake::world.runs[0].cwd, "/sb");
    EXPECT_EQ(fake::world.dir_changes, (strings{"/sb", "/home/user"}));
    EXPECT_EQ(fake::world.cwd, "/home/user");
    EXPECT_STREQ(settings.player_dir, "/sb/") << "the record keeps its separator";
}

TEST(LaunchPlayer, RootOrNoDirectoryStaysWhereItIs)
{
    for (const char* path : {"/vplay", "vplay", "C:\\SB"}) {
        prepare(std::string(path) + "\nsong");
        fake::run_to_exit(play_list);
        ASSERT_EQ(fake::world.runs.size(), 1u) << path;
        EXPECT_EQ(fake::world.runs[0].cwd, "/home/user") << path;
    }
}

TEST(LaunchPlayer, BackslashesEnterAsSlashes)
{
    prepare("C:sb\\sub\\VPLAY.EXE\nsong");
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].cwd, "sb/sub");
    EXPECT_STREQ(settings.player_dir, "sb\\sub\\") << "the record keeps what was typed";
}

TEST(LaunchPlayer, LooksForComThenExe)
{
    prepare("/sb/\nsong");
    fake::world.startable = {"vplay.EXE", "vplay.COM"};
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].file, "vplay.COM");

    prepare("/sb/\nsong");
    fake::world.startable = {"vplay.EXE"};
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 1u);
    EXPECT_EQ(fake::world.runs[0].file, "vplay.EXE");
}

TEST(LaunchPlayer, NothingToRunStillComesBack)
{
    // No player at all, or a directory that cannot be entered: the working
    // directory's player must not run in its place.
    for (const bool unenterable : {false, true}) {
        prepare("/sb/\nsong\nother");
        if (unenterable)
            fake::world.unenterable = {"/sb"};
        else
            fake::world.startable = {};
        EXPECT_EQ(fake::run_to_exit(play_list), std::nullopt);
        EXPECT_TRUE(fake::world.runs.empty()) << unenterable;
        EXPECT_EQ(fake::world.cwd, "/home/user");
    }
}

TEST(LaunchPlayer, EveryLaunchEntersTheSameDirectory)
{
    prepare("sb/vplay\n1\n2\n3\n4\n5");
    fake::run_to_exit(play_list);
    ASSERT_EQ(fake::world.runs.size(), 5u);
    for (const auto& run : fake::world.runs)
        EXPECT_EQ(run.cwd, "sb");
}

} // namespace
