// Faults through the real binary: damaged or odd configuration files, and a
// player that never ends. Each run ends as it should and the file is kept.
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

std::string garbage(size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct file_fault {
    const char* name;
    std::string content;
    long long sparse_size;  // grow the file to this size with a hole, if not 0
    strings list_plays;     // what -l plays
    bool random_plays_once; // whether -r reaches a player
};

class DamagedFile : public player_fixture, public testing::WithParamInterface<file_fault> {
protected:
    void SetUp() override { install_player("sb"); }
};

TEST_P(DamagedFile, PlayModesEndWellAndKeepTheFile)
{
    const file_fault& f = GetParam();
    configure(f.content);
    if (f.sparse_size > 0) {
        ASSERT_EQ(truncate(dir.file("VIMMOR.CFG").c_str(), f.sparse_size), 0);
    }
    struct stat before {};
    stat(dir.file("VIMMOR.CFG").c_str(), &before);

    const run_result list = vimmor({"-l"});
    EXPECT_EQ(list.status, 0);
    EXPECT_FALSE(list.timed_out);
    EXPECT_TRUE(is_banner(list.out)) << list.out;
    EXPECT_EQ(songs_played(), f.list_plays);

    std::remove(log.c_str());
    const run_result random = vimmor({"-r"});
    EXPECT_EQ(random.status, 0);
    EXPECT_TRUE(is_banner(random.out)) << random.out;
    EXPECT_EQ(runs().size(), f.random_plays_once ? 1u : 0u);

    struct stat after {};
    stat(dir.file("VIMMOR.CFG").c_str(), &after);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    if (f.sparse_size == 0) {
        EXPECT_EQ(dir.read("VIMMOR.CFG"), f.content);
    }
}

const std::string SONGS = "sb/vplay\n1.voc\n2.voc\n3.voc\n4.voc\n5.voc\n";

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    testing::Values(
        // The player path is empty, so vplay is looked for in the working directory: there is none.
        file_fault{"empty", "", 0, {}, false}, file_fault{"nul_bytes", std::string(65536, '\0'), 0, {}, false},
        // One long line: the player path's first 80 bytes, and every song empty.
        file_fault{"carriage_returns_only", "sb/vplay\r1.voc\r2.voc\r3.voc", 0, {}, true},
        // Only the first six lines are read, however large the file is.
        file_fault{"huge_and_sparse", SONGS, 4LL << 30, {"1.voc", "2.voc", "3.voc", "4.voc", "5.voc"}, true}),
    by_name());

// Configurations that never end, or never begin: each play run still ends
// at once, with nothing to play (the player path is empty or NUL bytes).
struct endless_case {
    const char* name;
    void (*make)(const temp_dir& dir);
};

class EndlessFile : public player_fixture, public testing::WithParamInterface<endless_case> {
protected:
    void SetUp() override { install_player("sb"); }
};

TEST_P(EndlessFile, IsReadWithinABound)
{
    NOT_UNDER_WINE("devices, FIFOs and sparse files are POSIX's");
    GetParam().make(dir);
    for (const char* mode : {"-l", "-r"}) {
        run_options options;
        options.cwd = dir.path();
        options.env = {{"FAKE_VPLAY_LOG", log}};
        options.timeout_ms = 10000; // a ceiling for a read that never ends
        const run_result r = run_vimmor({mode}, options);
        EXPECT_FALSE(r.timed_out) << mode;
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_TRUE(is_banner(r.out)) << mode << ": " << r.out;
    }
    EXPECT_TRUE(runs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EndlessFile,
    testing::Values(endless_case{"linked_to_dev_zero",
                                 [](const temp_dir& d) {
                                     ASSERT_EQ(symlink("/dev/zero", d.file("VIMMOR.CFG").c_str()), 0);
                                 }},
                    endless_case{"fifo_without_a_writer",
                                 [](const temp_dir& d) { ASSERT_EQ(mkfifo(d.file("VIMMOR.CFG").c_str(), 0644), 0); }},
                    // Holes read as NUL bytes, without a line feed in a terabyte.
                    endless_case{"terabyte_of_nul_bytes",
                                 [](const temp_dir& d) {
                                     d.write("VIMMOR.CFG", "");
                                     ASSERT_EQ(truncate(d.file("VIMMOR.CFG").c_str(), 1LL << 40), 0);
                                 }}),
    by_name());

TEST_F(player_fixture, GarbageSongsReachThePlayerAsText)
{
    install_player("sb");
    const std::string file = "sb/vplay\n" + garbage(4096);
    configure(file);
    for (const char* mode : {"-l", "-r"}) {
        const run_result r = vimmor({mode});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_TRUE(is_banner(r.out.substr(r.out.rfind("\n VIMMOR")))) << mode;
    }
    EXPECT_EQ(dir.read("VIMMOR.CFG"), file);
    EXPECT_FALSE(runs().empty());
    // Whatever the bytes, each launch hands over one song as a single argument.
    for (const auto& run : runs()) {
        EXPECT_EQ(run.cwd, player_dir);
        EXPECT_LE(run.args.size(), 2u);
    }
}

TEST_F(player_fixture, PlayerThatHangsUntilKilled)
{
    install_player("sb");
    configure("sb/vplay\n1.voc\n2.voc");
    auto s = vimmor_session({"-l"}, dir.path(), {{"FAKE_VPLAY_LOG", host_path(log)}, {"FAKE_VPLAY_ACTION", "hang"}});
    for (size_t wanted = 1; wanted <= 2; ++wanted) {
        wait_for_runs(wanted, 20000);
        ASSERT_EQ(runs().size(), wanted);
        // Under wine the number is a Windows process's.
        if (ON_WINE)
            run(WINE, {"taskkill", "/F", "/PID", std::to_string(runs().back().pid)});
        else
            kill(static_cast<pid_t>(runs().back().pid), SIGKILL);
    }
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_NE(s->output().find("\r\n VIMMOR"), std::string::npos) << s->output();
    EXPECT_EQ(songs_played(), (strings{"1.voc", "2.voc"}));
}

// The Windows counterpart of a signal: vimmor.exe killed outright (taskkill
// /F, a closed console, Ctrl+Break) can pass nothing on, so the player runs
// in a job that ends with it.
TEST_F(player_fixture, KilledWhilePlayingTakesThePlayerAlong)
{
    ONLY_UNDER_WINE("on POSIX the signal is passed on (EndedWhilePlaying)");
    install_player("sb", "vplay.EXE");
    configure("sb\\vplay\n1.voc\n2.voc");
    // No console of its own: the console's ending would take the player along anyway.
    background_process vimmor_exe("/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), WINE, VIMMOR, "-l"},
                                  {{"FAKE_VPLAY_LOG", host_path(log)}, {"FAKE_VPLAY_ACTION", "hang"}},
                                  dir.file("output"));
    wait_for_runs(1, START_MS + 20000);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(vimmor_exe.stop(SIGKILL), 128 + SIGKILL);
    // taskkill finds no such process once the job has ended it; a player
    // found is ended here and counts as one that played on.
    usleep(500000);
    EXPECT_NE(run(WINE, {"taskkill", "/F", "/PID", std::to_string(runs()[0].pid)}).status, 0) << "the player plays on";
    EXPECT_EQ(runs().size(), 1u) << "no further song starts";
}

struct ending_case {
    const char* name;
    int signal_number;
    const char* mode;
};

class EndedWhilePlaying : public player_fixture, public testing::WithParamInterface<ending_case> {};

// Ended from outside while the player runs: the player is ended too, and
// waited for, before the program ends as the signal has it.
// Not on a terminal of its own: the end of a session would hang the player up
// and hide an orphan.
TEST_P(EndedWhilePlaying, PlayerIsEndedToo)
{
    NOT_UNDER_WINE("signals are POSIX's, and the player's process number is a Windows one");
    install_player("sb");
    configure("sb/vplay\n1.voc\n2.voc");
    pid_t player = 0;
    std::thread outside([&] {
        wait_for_runs(1, 20000);
        if (runs().empty())
            return;
        player = static_cast<pid_t>(runs()[0].pid);
        kill(parent_of(player), GetParam().signal_number);
    });
    const run_result r = vimmor({GetParam().mode}, {{"FAKE_VPLAY_ACTION", "hang"}});
    outside.join();
    ASSERT_NE(player, 0);
    EXPECT_EQ(r.status, 128 + GetParam().signal_number);
    EXPECT_FALSE(r.timed_out);
    const bool orphan = kill(player, 0) == 0;
    if (orphan)
        kill(player, SIGKILL);
    EXPECT_FALSE(orphan) << "the player plays on";
    EXPECT_EQ(runs().size(), 1u) << "no further song starts";
    EXPECT_EQ(r.out, "") << "no banner";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedWhilePlaying,
                         testing::Values(ending_case{"term_list", SIGTERM, "-l"},
                                         ending_case{"hang_up_list", SIGHUP, "-l"},
                                         ending_case{"interrupt_list", SIGINT, "-l"},
                                         ending_case{"term_random", SIGTERM, "-r"}),
                         by_name());

} // namespace
