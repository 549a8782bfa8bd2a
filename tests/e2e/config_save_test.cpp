// Saving through the real binary with keys piped in: what reaches the file,
// and that no failure loses the previous file or leaves a temporary one.
#include <sys/stat.h>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

const std::string OLD = "old/vplay\n1.voc\n2.voc\n3.voc\n4.voc\n5.voc";
// What the directory holds when a save left nothing behind: the file and the player's directory.
const strings NO_TEMPORARY_FILE = {"VIMMOR.CFG", "sb"};
const std::string INPUT_ENDED = "\nInput ended; nothing was saved.\n";

class Save : public player_fixture {
protected:
    run_result vimmor_c(const std::string& keys, run_options options = {}) const
    {
        options.cwd = dir.path();
        options.input = keys;
        options.pipe_input = true;
        return run(VIMMOR, {"-c"}, options);
    }
};

TEST_F(Save, PipedKeysDecodeLikeATerminal)
{
    // xterm sequences, the raw two-code form (0 then a scan code) and LF as Enter.
    const std::string keys = std::string("/sb/vplay\x1b[DX\r") + "abc" + std::string("\0G", 2) + "Z\n" + "\r\r\r\ry";
    const run_result r = vimmor_c(keys);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/sb/vplaX\nZbc\n\n\n\n"); // Home, then overtype
}

TEST_F(Save, InputEndingMidDialogueSavesNothing)
{
    for (const char* keys : {"", "/new/path\rsong\r", "\r\r\r\r\r\r", "\r\r\r\r\r\rn\r\r"}) {
        dir.write("VIMMOR.CFG", OLD);
        const long long started = now_ms();
        const run_result r = vimmor_c(keys);
        EXPECT_EQ(r.status, 1) << keys;
        EXPECT_LT(now_ms() - started, 1000) << keys;
        EXPECT_EQ(r.out.substr(r.out.size() - INPUT_ENDED.size()), INPUT_ENDED) << r.out;
        EXPECT_EQ(dir.read("VIMMOR.CFG"), OLD);
        EXPECT_EQ(dir.entries(), NO_TEMPORARY_FILE);
    }
}

TEST_F(Save, EightyCharacterValuesReadBackIntoTheirFields)
{
    const std::string long_path = "/" + std::string(79, 'p');
    const std::string long_song = std::string(80, 's');
    const run_result r = vimmor_c(long_path + "\r" + long_song + "\rsecond\r\r\r\ry");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), long_path + "\n" + long_song + "\nsecond\n\n\n");

    // Point the player path at a real player, keeping its 80 characters:
    // every song must still come from its own line.
    install_player("sb");
    std::string file = dir.read("VIMMOR.CFG");
    file.replace(0, long_path.size(), "sb/" + std::string(77, 'v'));
    configure(file);
    ASSERT_EQ(vimmor({"-l"}).status, 0);
    EXPECT_EQ(songs_played(), (strings{long_song, "second"}));
}

TEST_F(Save, WriteFailingPartWayKeepsThePreviousFile)
{
    dir.write("VIMMOR.CFG", OLD);
    run_options options;
    options.file_size_limit = 20; // the new content is longer
    const run_result r = vimmor_c("/a/much/longer/player/path\rsong one\rsong two\r\r\r\ry", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - WRITE_ERROR.size()), WRITE_ERROR) << r.out;
    EXPECT_EQ(r.out.find("Configuration finished!"), std::string::npos);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), OLD);
    EXPECT_EQ(dir.entries(), NO_TEMPORARY_FILE);
}

struct unwritable_case {
    const char* name;
    int dir_mode;
    int file_mode;
};

class Unwritable : public Save, public testing::WithParamInterface<unwritable_case> {};

// Run as an unprivileged user (nobody, when the tests run as root).
TEST_P(Unwritable, SaveIsRefusedAndTheFileKept)
{
    // A copy of the program that an unprivileged user can run.
    temp_dir tools;
    tools.copy_in(VIMMOR, "vimmor");

    dir.write("VIMMOR.CFG", OLD, GetParam().file_mode);
    chmod(dir.path().c_str(), static_cast<mode_t>(GetParam().dir_mode));
    run_options options;
    options.cwd = dir.path();
    options.input = "\r\r\r\r\r\ry";
    options.unprivileged = true;
    const run_result r = run(tools.file("vimmor"), {"-c"}, options);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - OPEN_ERROR.size()), OPEN_ERROR) << r.out;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), OLD);
    EXPECT_EQ(dir.entries(), NO_TEMPORARY_FILE);
}

INSTANTIATE_TEST_SUITE_P(Places, Unwritable,
                         testing::Values(unwritable_case{"read_only_directory", 0555, 0644},
                                         unwritable_case{"read_only_file_in_open_directory", 0777, 0444}),
                         by_name());

TEST_F(Save, ConfigurationThatIsADirectory)
{
    dir.mkdir("VIMMOR.CFG");
    const run_result r = vimmor_c("\r\r\r\r\r\ry");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - OPEN_ERROR.size()), OPEN_ERROR) << r.out;
    EXPECT_EQ(dir.entries(), NO_TEMPORARY_FILE);
}

TEST_F(Save, ReplacedFileKeepsItsMode)
{
    dir.write("VIMMOR.CFG", OLD, 0600);
    ASSERT_EQ(vimmor_c("\r\r\r\r\r\ry").status, 0);
    struct stat st {};
    stat(dir.file("VIMMOR.CFG").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "\n\n\n\n\n");
}

} // namespace
