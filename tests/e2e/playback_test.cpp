// -l and -r through the real binary, with a fake player that records its runs.
#include <set>
#include <sys/stat.h>

#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

// The common ground of these tests: a fake player in "sb" below the working directory, and a
// configuration whose first line is the player's path and whose next lines are the songs, entry
// one first.
class Playback : public player_fixture {
protected:
    void SetUp() override { install_player("sb"); }
    // The last name differs on purpose from the installed "vplay": only the directory part is
    // used, and the runs are expected to show "vplay" as their argv0.
    std::string abs_player() const { return host_path(player_dir) + (ON_WINE ? "\\VPLAY.EXE" : "/VPLAY.EXE"); }
    void songs(const std::string& lines) const { configure(abs_player() + "\n" + lines); }

    // The songs that -r picked over a few runs.
    std::set<std::string> random_picks(int runs_wanted = 6) const
    {
        // Every run appends to the same log and the log is not cleared here, so the count below
        // holds only if nothing was played before. A caller that loops removes the log first.
        for (int i = 0; i < runs_wanted; ++i) {
            const run_result r = vimmor({"-r"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        const strings played = songs_played();
        EXPECT_EQ(played.size(), static_cast<size_t>(runs_wanted));
        return std::set<std::string>(played.begin(), played.end());
    }
};

TEST_F(Playback, ListPlaysFilledEntriesInOrder)
{
    // Entry two is empty and entry three holds only blanks and a tab. Both are passed over, and
    // the list goes on with entries four and five instead of stopping at the gap.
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

// A player splitting a DOS command tail would see the song without the
// blanks, tabs and line ends around it: here it gets the song so.
TEST_F(Playback, SongsArriveWithoutTheBlanksAroundThem)
{
    // Only the ends are trimmed: "\tb c.voc\r" arrives as "b c.voc", with its inner blank.
    songs(" a.voc \t\n\tb c.voc\r\n\v\fd.voc\f");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    EXPECT_EQ(songs_played(), (strings{"a.voc", "b c.voc", "d.voc"}));
}

TEST_F(Playback, ListWithEveryEntryBlankPlaysNothing)
{
    // The second file ends after the player's path, without even a line feed: entries that are
    // absent count as blank ones.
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
    // Entry three is blank, so the choice is between entries one and two, and the filled entries
    // behind the gap are out of reach. Six runs may all pick the same song, so only membership is
    // checked, not that both turn up.
    songs("1.voc\n2.voc\n\n4.voc\n5.voc");
    const auto picks = random_picks();
    for (const auto& p : picks)
        EXPECT_TRUE(p == "1.voc" || p == "2.voc") << p;
}

TEST_F(Playback, RandomWithEntryTwoBlankAlwaysPlaysEntryOne)
{
    // The gap comes right after entry one, which leaves a single candidate: six runs, one distinct
    // song.
    songs("1.voc\n\n3.voc\n4.voc\n5.voc");
    EXPECT_EQ(random_picks(), (std::set<std::string>{"1.voc"}));
}

TEST_F(Playback, RandomOnBlankEntryOneGivesSlashQAlone)
{
    // Entries one and two are both blank here, or absent in the second file. The player is still
    // started, with /q and no song, which songs_played() gives as an empty string.
    for (const std::string& file : {abs_player() + "\n\n\n3.voc\n4.voc\n5.voc", abs_player()}) {
        std::remove(log.c_str());
        configure(file);
        EXPECT_EQ(random_picks(2), (std::set<std::string>{""}));
    }
}

TEST_F(Playback, RandomWithBlankEntryOneChoosesAmongAllFive)
{
    // Unlike the test above, entry two is filled. The choice then covers all five entries, the
    // blank first one included, so an empty song is a valid pick.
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
    // "sb" is also a directory here, and it holds a player from SetUp. Without a separator the
    // name is taken as the file's, so the run has to start in the working directory and not in
    // "sb".
    configure("sb\nsong.voc");
    vimmor({"-l"});
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].cwd, dir.path());
}

TEST_F(Playback, LongPlayerDirectoryIsKeptWhole)
{
    // 76 characters: a directory cut to 65 would be the outer one, which holds a player too.
    const std::string outer = "sb/" + std::string(60, 'a');
    const std::string inner = outer + "/bbbbbb";
    dir.mkdir(inner);
    install_player(outer);
    install_player(inner);
    // The directory has 3 + 60 + 7 = 70 characters, and "/vplay" brings the line to 76.
    configure(inner + "/vplay\nsong.voc");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].cwd, dir.file(inner));
}

TEST_F(Playback, BackslashesSeparateDirectories)
{
    dir.mkdir("sb/sub");
    install_player("sb/sub");
    // A drive letter is the working directory's own: on POSIX any, on Windows its drive.
    const std::string drive = ON_WINE ? host_path(dir.path()).substr(0, 2) : "C:";
    // No backslash follows the colon, so the path is relative to the working directory. SetUp left
    // a player in "sb" too: a search that stopped one level early would show up as a different
    // cwd.
    configure(drive + "sb\\sub\\VPLAY.EXE\nsong.voc");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].cwd, dir.file("sb/sub"));
}

struct unenterable_case {
    const char* name;
    std::string player_path;
    // Runs the program without root's rights, since root passes over permission bits and would
    // enter the locked directory.
    bool unprivileged;
    std::string where; // as the message names it
};

class UnenterableDirectory : public Playback, public testing::WithParamInterface<unenterable_case> {};

// The working directory holds a player nobody configured: it must not run.
TEST_P(UnenterableDirectory, RunsNothingAndEndsAsUsual)
{
    if (GetParam().unprivileged)
        NOT_UNDER_WINE("a wine prefix serves only its owner");
    install_player(".");
    dir.write("plain", "not a directory");
    dir.mkdir("locked");
    install_player("locked");
    chmod(dir.file("locked").c_str(), 0);
    chmod(dir.path().c_str(), 0777); // the player's log is writable for anyone
    configure(GetParam().player_path + "\nsong.voc\nother.voc");
    run_options options;
    options.cwd = dir.path();
    options.env = {{"FAKE_VPLAY_LOG", host_path(log)}};
    options.unprivileged = GetParam().unprivileged;
    for (const char* mode : {"-l", "-r"}) {
        const run_result r = run_vimmor_copy({mode}, options);
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_TRUE(is_banner(r.out)) << r.out;
        // Compared whole, so the message has to come exactly once although -l has two songs to
        // play.
        EXPECT_EQ(r.err, "vimmor: no vplay, vplay.COM or vplay.EXE in " + GetParam().where + "\n") << mode;
    }
    // Opened again so that the directory can be listed and removed after the test.
    chmod(dir.file("locked").c_str(), 0755);
    // The streamed part is evaluated only when the check fails, that is when there is a first run
    // to name.
    EXPECT_TRUE(runs().empty()) << runs()[0].cwd;
}

// The message keeps the directory part as configured, with its closing slash: "plain/vplay" is
// reported as "plain/".
INSTANTIATE_TEST_SUITE_P(Directories, UnenterableDirectory,
                         testing::Values(unenterable_case{"missing", "/nonexistent/vplay", false, "/nonexistent/"},
                                         unenterable_case{"not_a_directory", "plain/vplay", false, "plain/"},
                                         unenterable_case{"no_permission", "locked/vplay", true, "locked/"}),
                         by_name());

TEST_F(Playback, SongNamesResolveAgainstPlayerDirectory)
{
    // The song lies in "sb" alone. The fake player looks it up from its own working directory, so
    // it is found only if the player was started there; the second song shows that the check can
    // also say no.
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
    // vplay is no program; vplay.COM comes before vplay.EXE.
    std::remove(dir.file("sb/vplay").c_str());
    dir.write("sb/vplay", "not a program", 0644);
    songs("song.voc");
    // The order matters: the first pass has only vplay.EXE, the second adds vplay.COM beside it.
    // The second pass therefore proves that COM is preferred, which the reverse order would not.
    for (const char* name : {"vplay.EXE", "vplay.COM"}) {
        install_player("sb", name);
        std::remove(log.c_str());
        EXPECT_EQ(vimmor({"-l"}).status, 0);
        ASSERT_EQ(runs().size(), 1u);
        EXPECT_EQ(runs()[0].argv0, name);
    }
}

TEST_F(Playback, PlayerNeverLookedUpAlongPath)
{
    std::remove(dir.file("sb/vplay").c_str());
    dir.mkdir("bin");
    // The only player left is the one in "bin", which the run gets as its search path. A launch
    // that searched PATH would start it and leave a record in the log.
    install_player("bin");
    songs("song.voc");
    const run_result r = vimmor({"-l"}, {search_path_env(dir.file("bin"))});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(runs().empty());
}

struct fault_case {
    const char* name;
    // The value of FAKE_VPLAY_ACTION. An empty one matches no action, so the player logs its run
    // and exits with 0.
    std::string action; // what the player does
};

class PlayerFaults : public Playback, public testing::WithParamInterface<fault_case> {};

TEST_P(PlayerFaults, RunGoesOnAndEndsWell)
{
    songs("1.voc\n2.voc");
    const run_result r = vimmor({"-l"}, {{"FAKE_VPLAY_ACTION", GetParam().action}});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    // Both songs are expected each time: the fault of the first player must not keep the second
    // from starting.
    EXPECT_EQ(songs_played(), (strings{"1.voc", "2.voc"}));
    // The banner comes last, after everything the players wrote.
    EXPECT_TRUE(r.out.size() >= 9 && is_banner(r.out.substr(r.out.rfind("\n VIMMOR"))));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlayerFaults,
                         testing::Values(fault_case{"exits_at_once", ""}, fault_case{"killed_by_signal", "crash"},
                                         fault_case{"fails", "fail"}, fault_case{"floods_output", "flood"}),
                         by_name());

// Said once a run on standard error; standard output and the status stay.
TEST_F(Playback, MissingOrUnstartablePlayerIsToldOnce)
{
    const std::string where = host_path(player_dir) + (ON_WINE ? "\\" : "/");
    // -1 leaves no file at all, while 0644 puts a script there that lacks the execute permission.
    // The two give different messages, and each is expected once for two songs.
    for (const int mode : {-1, 0644}) {
        std::remove(dir.file("sb/vplay").c_str());
        if (mode > 0)
            dir.write("sb/vplay", "#!/bin/sh\necho ran\n", mode);
        songs("1.voc\n2.voc");
        const run_result r = vimmor({"-l"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(is_banner(r.out)) << r.out;
        EXPECT_EQ(r.err, mode > 0 ? "vimmor: cannot start vplay in " + where + "\n"
                                  : "vimmor: no vplay, vplay.COM or vplay.EXE in " + where + "\n");
    }
}

TEST_F(Playback, ShellMetacharactersReachThePlayerAsText)
{
    // Each command would leave a file of its own if a shell ran it. The files are looked for below
    // in the start directory and in the player's, as either could have been the shell's.
    const std::string nasty = "a; touch pwned1 $(touch pwned2) `touch pwned3` | touch pwned4 & 'x\"";
    // Backslashes and quotes as a command line's parser sees them, and a wildcard.
    const std::string quoting = "dir\\ \\\"quoted\\\" name\\\\";
    // Only the blanks around the second song are dropped. The last entry is two quote characters
    // and has to arrive as those two, not as an empty argument.
    songs(nasty + "\n" + "  spaced name.voc  \n" + quoting + "\n*.voc\n\"\"");
    // Gives the wildcard something to match: were it expanded, the log would show "a.voc" in place
    // of "*.voc".
    dir.write("sb/a.voc", "x");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    EXPECT_EQ(songs_played(), (strings{nasty, "spaced name.voc", quoting, "*.voc", "\"\""}));
    for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(dir.exists(name)) << name;
        EXPECT_FALSE(dir.exists(std::string("sb/") + name)) << name;
    }
}

struct notepad_case {
    const char* name;
    // Turns the same lines into the file's bytes, so the cases differ in their encoding only.
    std::string (*file)(const std::string& lines);
    strings played;
};

class NotepadFiles : public Playback, public testing::WithParamInterface<notepad_case> {};

// A UTF-8 byte-order mark is skipped, with Windows' line ends or without.
TEST_P(NotepadFiles, PlayFromThePlayersDirectory)
{
    configure(GetParam().file(abs_player() + "\r\n1.voc\r\n2.voc\r\n3.voc"));
    const run_result r = vimmor({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(is_banner(r.out)) << r.out;
    EXPECT_EQ(songs_played(), GetParam().played);
    for (const auto& run : runs())
        EXPECT_EQ(run.cwd, player_dir);
}

// If the three bytes of the mark were kept, they would become part of the player's path, and its
// directory would not be found.
INSTANTIATE_TEST_SUITE_P(Files, NotepadFiles,
                         testing::Values(notepad_case{"utf8_with_mark",
                                                      [](const std::string& lines) { return "\xEF\xBB\xBF" + lines; },
                                                      strings{"1.voc", "2.voc", "3.voc"}},
                                         notepad_case{"without_mark", [](const std::string& lines) { return lines; },
                                                      strings{"1.voc", "2.voc", "3.voc"}}),
                         by_name());

// UTF-16 little-endian with its byte-order mark, as Notepad saves "Unicode".
std::string utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// What stands where VIMMOR.CFG is looked for.
enum class config_kind { missing, directory, utf16 };

struct load_error_case {
    const char* name;
    std::string arg;
    config_kind config;
};

class LoadErrors : public player_fixture, public testing::WithParamInterface<load_error_case> {};

TEST_P(LoadErrors, MessageAndStatusOne)
{
    // A player that could run is in place, so an empty log shows that the program refused the
    // configuration, not that it found nothing to start.
    install_player("sb");
    if (GetParam().config == config_kind::directory)
        dir.mkdir("VIMMOR.CFG");
    // Notepad's "Unicode": zero bytes in every text, no file this program reads.
    if (GetParam().config == config_kind::utf16)
        configure(utf16("sb/vplay\r\n1.voc\r\n2.voc"));
    const run_result r = vimmor({GetParam().arg});
    // The message is expected on standard output and is all that appears there: a run that cannot
    // load its file shows no banner.
    EXPECT_EQ(r.out, OPEN_ERROR);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(runs().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, LoadErrors,
                         testing::Values(load_error_case{"list_without_file", "-l", config_kind::missing},
                                         load_error_case{"random_without_file", "-r", config_kind::missing},
                                         load_error_case{"list_file_is_directory", "-l", config_kind::directory},
                                         load_error_case{"random_file_is_directory", "-r", config_kind::directory},
                                         load_error_case{"list_utf16_file", "-l", config_kind::utf16},
                                         load_error_case{"random_utf16_file", "-r", config_kind::utf16}),
                         by_name());

} // namespace
