// Saving through the real binary with keys piped in: what reaches the file,
// and that no failure loses the previous file or leaves a temporary one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
        return run_vimmor({"-c"}, options);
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

TEST_F(Save, EchoToANonTerminalIsTheEditorsCodesAlone)
{
    // Nothing to wrap on: a full value and Home give its 80 characters and 80 code 8s.
    const run_result r = vimmor_c(std::string(80, 'v') + "\x1b[H\r\r\r\r\r\ry");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("located? " + std::string(80, 'v') + std::string(80, '\b') + "\nEnter song 1"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos);
}

struct byte_echo_case {
    const char* name;
    const char* locale;
};

class EchoOverAPipe : public Save, public testing::WithParamInterface<byte_echo_case> {};

// Glyphs are for a screen: into a pipe the answer Ctrl+Z is its own code and
// an extended key's 0 (Left here) a blank, the same bytes in every locale.
TEST_P(EchoOverAPipe, IsTheCodesThemselves)
{
    run_options options;
    options.env = {{"LC_ALL", GetParam().locale}};
    const run_result r = vimmor_c(std::string("\r\r\r\r\r\r\x1a\r\r\r\r\r\r\x1b[D") + "\r\r\r\r\r\ry", options);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("(y/n)\x1a\nWhere is"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(y/n) \nWhere is"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Locales, EchoOverAPipe,
                         testing::Values(byte_echo_case{"utf8", "C.UTF-8"}, byte_echo_case{"single_byte", "C"}),
                         by_name());

TEST_F(Save, InputEndingMidDialogueSavesNothing)
{
    for (const char* keys : {"", "/new/path\rsong\r", "\r\r\r\r\r\r", "\r\r\r\r\r\rn\r\r"}) {
        dir.write("VIMMOR.CFG", OLD);
        const long long started = now_ms();
        const run_result r = vimmor_c(keys);
        EXPECT_EQ(r.status, 1) << keys;
        EXPECT_LT(now_ms() - started, START_MS + 1000) << keys;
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
    if (ON_WINE)
        GTEST_SKIP() << "the file-size limit ends wine itself";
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

// Run as an unprivileged user (nobody, when the tests run as root). The
// failure comes before the first prompt, so nobody types a dialogue for nothing.
// Under wine, whose prefix serves only its owner, the Windows program sees a
// file without write permission as read-only.
TEST_P(Unwritable, SaveIsRefusedAtOnceAndTheFileKept)
{
    if (ON_WINE && GetParam().dir_mode != 0777)
        GTEST_SKIP() << "Windows lets a program create files in a read-only directory";
    dir.write("VIMMOR.CFG", OLD, GetParam().file_mode);
    chmod(dir.path().c_str(), static_cast<mode_t>(GetParam().dir_mode));
    run_options options;
    options.cwd = dir.path();
    options.input = "\r\r\r\r\r\ry";
    options.unprivileged = !ON_WINE;
    const run_result r = run_vimmor_copy({"-c"}, options);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, OPEN_ERROR);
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
    EXPECT_EQ(r.out, OPEN_ERROR);
    EXPECT_EQ(dir.entries(), NO_TEMPORARY_FILE);
}

TEST_F(Save, ReplacedFileKeepsItsMode)
{
    if (ON_WINE)
        GTEST_SKIP() << "Windows has no file modes";
    dir.write("VIMMOR.CFG", OLD, 0600);
    ASSERT_EQ(vimmor_c("\r\r\r\r\r\ry").status, 0);
    struct stat st {};
    stat(dir.file("VIMMOR.CFG").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "\n\n\n\n\n");
}

// A configuration kept elsewhere through symbolic links: the save replaces
// the target, every link stays, and nothing is left behind in either place.
struct link_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // link, what it points to
    std::string target;                                     // the file the save must replace
    bool target_exists;
};

class SaveThroughLinks : public Save, public testing::WithParamInterface<link_case> {};

TEST_P(SaveThroughLinks, ReplacesTheTargetAndKeepsTheLinks)
{
    const link_case& c = GetParam();
    if (ON_WINE && !c.target_exists)
        GTEST_SKIP() << "a link that leads nowhere is followed on POSIX only";
    dir.mkdir("real");
    if (c.target_exists)
        dir.write(c.target, OLD, 0600);
    for (const auto& [link, to] : c.links) {
        const std::string where = to.rfind("@/", 0) == 0 ? dir.file(to.substr(2)) : to;
        ASSERT_EQ(symlink(where.c_str(), dir.file(link).c_str()), 0) << link;
    }
    const run_result r = vimmor_c("/new/vplay\rsong\r\r\r\r\ry");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read(c.target), "/new/vplay\nsong\n\n\n\n");
    for (const auto& link : c.links)
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link.first))) << link.first;
    struct stat st {};
    stat(dir.file(c.target).c_str(), &st);
    if (!ON_WINE) { // Windows files have no modes
        EXPECT_EQ(st.st_mode & 0777, c.target_exists ? 0600u : 0644u);
    }
    for (const std::string place : {"", "real"})
        for (const auto& name : dir.entries(place))
            EXPECT_NE(name[0], '.') << "left behind: " << place << "/" << name;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLinks,
    testing::Values(link_case{"relative", {{"VIMMOR.CFG", "real/conf"}}, "real/conf", true},
                    link_case{"absolute", {{"VIMMOR.CFG", "@/real/conf"}}, "real/conf", true},
                    // The second link is relative to its own directory, not to the working one.
                    link_case{"chain", {{"real/hop", "conf"}, {"VIMMOR.CFG", "real/hop"}}, "real/conf", true},
                    link_case{"dangling", {{"VIMMOR.CFG", "real/new"}}, "real/new", false}),
    by_name());

TEST_F(Save, ReplacedFileKeepsItsOwnerWhereTheSaverMay)
{
    if (geteuid() != 0 || ON_WINE)
        GTEST_SKIP() << "only root may give a file to another user, and Windows files have no such owners";
    dir.write("VIMMOR.CFG", OLD, 0640);
    ASSERT_EQ(chown(dir.file("VIMMOR.CFG").c_str(), 65534, 65534), 0);
    ASSERT_EQ(vimmor_c("\r\r\r\r\r\ry").status, 0);
    struct stat st {};
    stat(dir.file("VIMMOR.CFG").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "\n\n\n\n\n");
}

TEST_F(Save, LinkIntoAReadOnlyPlaceFailsAtOnce)
{
    if (ON_WINE)
        GTEST_SKIP() << "Windows lets a program create files in a read-only directory";
    dir.mkdir("real");
    dir.write("real/conf", OLD, 0666); // writable itself, but its directory takes no new file
    chmod(dir.file("real").c_str(), 0555);
    chmod(dir.path().c_str(), 0777);
    ASSERT_EQ(symlink("real/conf", dir.file("VIMMOR.CFG").c_str()), 0);
    run_options options;
    options.cwd = dir.path();
    options.input = "\r\r\r\r\r\ry";
    options.unprivileged = true;
    const run_result r = run_vimmor_copy({"-c"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, OPEN_ERROR);
    EXPECT_EQ(dir.read("real/conf"), OLD);
}

} // namespace
