// Saving through the real binary with keys piped in: what reaches the file,
// and that no failure loses the previous file or leaves a temporary one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/dialogue_keys.h"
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

class KeysFromAPipe : public Save, public testing::WithParamInterface<dialogue_keys_case> {};

// The table the DOS build answers from a file too: the same bytes, the same file.
TEST_P(KeysFromAPipe, SaveWhatTheEditorMadeOfThem)
{
    const run_result r = vimmor_c(GetParam().keys);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Editor, KeysFromAPipe, testing::ValuesIn(DIALOGUE_KEYS_CASES), by_name());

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
    NOT_UNDER_WINE("the file-size limit ends wine itself");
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
    if (GetParam().dir_mode != 0777)
        NOT_UNDER_WINE("Windows lets a program create files in a read-only directory");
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
    NOT_UNDER_WINE("Windows has no file modes");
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
    if (!c.target_exists)
        NOT_UNDER_WINE("a link that leads nowhere is followed on POSIX only");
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
    NOT_UNDER_WINE("Windows files have no such owners");
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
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
    NOT_UNDER_WINE("Windows lets a program create files in a read-only directory");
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

// A configuration that is a device or a FIFO, reached through a link as
// people turn a file off: written into where it stands, never replaced.
struct special_case {
    const char* name;
    bool device;      // else a FIFO
    bool with_reader; // a FIFO's reader is there
    int status;
};

class SaveIntoSpecialFile : public Save, public testing::WithParamInterface<special_case> {};

TEST_P(SaveIntoSpecialFile, WritesInPlace)
{
    const special_case& c = GetParam();
    NOT_UNDER_WINE("devices and FIFOs are POSIX's");
    if (c.device && geteuid() != 0)
        GTEST_SKIP() << "making a device node (the null device's own numbers) needs root";
    const std::string special = dir.file("special");
    if (c.device)
        ASSERT_EQ(mknod(special.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    else
        ASSERT_EQ(mkfifo(special.c_str(), 0666), 0);
    ASSERT_EQ(symlink("special", dir.file("VIMMOR.CFG").c_str()), 0);
    // A reader opened first, so that neither side waits for the other.
    const int reader = c.with_reader ? open(special.c_str(), O_RDONLY | O_NONBLOCK) : -1;

    run_options options;
    options.timeout_ms = 10000; // a ceiling for an open that waits for ever
    const run_result r = vimmor_c("/new/vplay\rsong\r\r\r\r\ry", options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 0)
        EXPECT_NE(r.out.find("Configuration finished!"), std::string::npos) << r.out;
    else
        EXPECT_EQ(r.out.substr(r.out.size() - OPEN_ERROR.size()), OPEN_ERROR) << r.out;
    if (reader >= 0) {
        char got[100] = {};
        EXPECT_GT(read(reader, got, sizeof got - 1), 0);
        EXPECT_EQ(std::string(got), "/new/vplay\nsong\n\n\n\n");
        close(reader);
    }
    struct stat st {};
    ASSERT_EQ(lstat(special.c_str(), &st), 0);
    EXPECT_TRUE(c.device ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("VIMMOR.CFG")));
    EXPECT_EQ(dir.entries(), (strings{"VIMMOR.CFG", "sb", "special"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveIntoSpecialFile,
                         testing::Values(special_case{"null_device", true, false, 0},
                                         special_case{"fifo_with_a_reader", false, true, 0},
                                         special_case{"fifo_without_a_reader", false, false, 1}),
                         by_name());

// A configuration that is a file mounted over the one in the directory, as a
// container mounts a single file: its name cannot be given to a new file, so
// it is written where it stands; one mounted read-only is refused before the
// dialogue, as any file that cannot be written.
struct mounted_case {
    const char* name;
    std::string mount; // the shell's commands, in a mount namespace of the test's own
    bool from_other;   // other/real.cfg is the file mounted
    int status;
};

class SaveIntoMountedFile : public Save, public testing::WithParamInterface<mounted_case> {};

TEST_P(SaveIntoMountedFile, IsWrittenInPlaceOrRefusedAtOnce)
{
    const mounted_case& c = GetParam();
    NOT_UNDER_WINE("mounts are POSIX's");
    if (run("/usr/bin/unshare", {"--map-root-user", "--mount", "/bin/true"}).status != 0)
        GTEST_SKIP() << "needs unshare (util-linux), mount (mount) and user namespaces";
    dir.mkdir("other");
    dir.mkdir("fs");
    dir.write("other/real.cfg", OLD);
    dir.write("VIMMOR.CFG", "");
    const std::string script = "cd \"$0\" && " + c.mount + " && \"$1\" -c";
    run_options options;
    options.cwd = dir.path();
    options.input = "/new/vplay\rsong\r\r\r\r\ry";
    options.pipe_input = true;
    const run_result r = run("/usr/bin/unshare",
                             {"--map-root-user", "--mount", "--propagation", "private", "/bin/sh", "-c",
                              script + " && cat VIMMOR.CFG >&2", dir.path(), VIMMOR},
                             options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 0) {
        EXPECT_NE(r.out.find("Configuration finished!"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "/new/vplay\nsong\n\n\n\n") << "read back through the mount";
    } else {
        EXPECT_EQ(r.out, OPEN_ERROR) << "refused before the first prompt";
    }
    // Outside the namespace the mount is gone: what it wrote is in the mounted file.
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "");
    EXPECT_EQ(dir.read("other/real.cfg"), c.status == 0 && c.from_other ? "/new/vplay\nsong\n\n\n\n" : OLD);
    EXPECT_EQ(dir.entries(), (strings{"VIMMOR.CFG", "fs", "other", "sb"}));
    EXPECT_EQ(dir.entries("fs"), strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, SaveIntoMountedFile,
    testing::Values(
        mounted_case{"from_the_same_file_system", "mount --bind other/real.cfg VIMMOR.CFG", true, 0},
        mounted_case{"from_another_file_system",
                     "mount -t tmpfs none fs && cp other/real.cfg fs/ && mount --bind fs/real.cfg VIMMOR.CFG", false,
                     0},
        mounted_case{"read_only", "mount --bind other/real.cfg VIMMOR.CFG && mount -o remount,bind,ro VIMMOR.CFG", true,
                     1}),
    by_name());

// Signals delivered by strace as a system call of the save returns, at
// every call of the kinds a save makes, one run each.
class SaveEndedBySignal : public Save {
protected:
    const std::string NEW = "/new/vplay\nsong\n\n\n\n";

    void SetUp() override
    {
        NOT_UNDER_WINE("signals are POSIX's");
        NEED(STRACE);
    }

    // Runs a save with the signal injected at the call'th call of syscall;
    // false once the save made fewer calls than that and ended as usual.
    // extra: a further injection, for another system call.
    bool save_with_signal(const std::string& syscall, int call, const char* signal_name, const std::string& extra)
    {
        std::vector<std::string> args = {"-qq",
                                         "-o",
                                         "/dev/null",
                                         "-e",
                                         "trace=" + syscall + (extra.empty() ? "" : ",linkat"),
                                         "-e",
                                         "inject=" + syscall + ":signal=" + signal_name +
                                             ":when=" + std::to_string(call)};
        if (!extra.empty()) {
            args.push_back("-e");
            args.push_back(extra);
        }
        args.push_back(VIMMOR);
        args.push_back("-c");
        run_options options;
        options.cwd = dir.path();
        options.input = "/new/vplay\rsong\r\r\r\r\ry";
        const run_result r = run(STRACE.programs[0], args, options);
        const std::string what = syscall + " call " + std::to_string(call);
        if (r.status == 0)
            return false;
        EXPECT_EQ(r.status, 128 + (std::string(signal_name) == "TERM" ? SIGTERM : SIGKILL)) << what << r.err;
        const std::string now = dir.read("VIMMOR.CFG");
        EXPECT_TRUE(now == OLD || now == NEW) << what << ": " << now;
        return true;
    }

    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> found;
        for (const auto& name : dir.entries())
            if (name[0] == '.')
                found.push_back(name);
        return found;
    }
};

// Every kind of call a save makes, from its files' opens to the rename.
const strings SAVE_CALLS = {"openat", "write", "fsync", "close", "linkat", "rename"};
// Without /proc the unnamed file cannot be linked, and the save writes a named one.
const std::string NO_PROC = "inject=linkat:error=ENOENT";

TEST_F(SaveEndedBySignal, SigtermLeavesNoTemporaryFile)
{
    install_player("sb");
    for (const std::string& extra : {std::string(), NO_PROC}) {
        for (const std::string& syscall : SAVE_CALLS) {
            if (syscall == "linkat" && !extra.empty())
                continue;
            int call = 1;
            for (dir.write("VIMMOR.CFG", OLD); save_with_signal(syscall, call, "TERM", extra); ++call) {
                EXPECT_EQ(temporary_files(), strings{}) << syscall << " call " << call << " " << extra;
                dir.write("VIMMOR.CFG", OLD);
            }
            EXPECT_GT(call, 1) << syscall << " was never called";
        }
    }
}

// SIGKILL cannot be caught: what it leaves, the next save removes, and only
// the temporary files of processes that no longer exist.
TEST_F(SaveEndedBySignal, NextSaveRemovesWhatSigkillLeft)
{
    install_player("sb");
    int left_behind = 0;
    for (const std::string& extra : {std::string(), NO_PROC})
        for (const std::string& syscall : SAVE_CALLS) {
            if (syscall == "linkat" && !extra.empty())
                continue;
            for (int call = 1; (dir.write("VIMMOR.CFG", OLD), save_with_signal(syscall, call, "KILL", extra)); ++call)
                left_behind += temporary_files().empty() ? 0 : 1;
        }
    EXPECT_GT(left_behind, 0) << "no kill came between a temporary file's making and its rename";

    // Killed once more between link and rename, beside a live save's file and one of someone's own.
    ASSERT_TRUE(save_with_signal("rename", 1, "KILL", ""));
    ASSERT_EQ(temporary_files().size(), 1u);
    const std::string live = ".VIMMOR.CFG." + std::to_string(getpid()) + ".0";
    const std::string not_ours = ".VIMMOR.CFG.notes";
    dir.write(live, "a save in progress");
    dir.write(not_ours, "someone's own file");
    ASSERT_EQ(vimmor_c("/new/vplay\rsong\r\r\r\r\ry").status, 0);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), NEW);
    EXPECT_EQ(temporary_files(), (strings{live, not_ours}));
}

// A process number that no process has now: a child's, once it has ended.
pid_t ended_process()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

std::string temp_name_of(long long pid)
{
    return ".VIMMOR.CFG." + std::to_string(pid) + ".0";
}

struct leftover_case {
    const char* name;
    long long pid_above; // added to an ended process's number
    bool held;           // locked, as a save in progress holds its file
    bool others;         // another user's
    bool removed;
};

class StaleTemporaryFiles : public Save, public testing::WithParamInterface<leftover_case> {
protected:
    void SetUp() override { NOT_UNDER_WINE("the temporary files are POSIX's"); }
};

// A leftover beside the file is removed only when it is certainly abandoned:
// this user's, and held by no save; a number that says its process ended
// proves nothing (another PID namespace, another host), nor one no process
// can have.
TEST_P(StaleTemporaryFiles, OnlyTheCertainlyAbandonedAreRemoved)
{
    const leftover_case& c = GetParam();
    if (c.others && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    install_player("sb");
    dir.write("VIMMOR.CFG", OLD);
    const std::string leftover = temp_name_of(ended_process() + c.pid_above);
    dir.write(leftover, "a save's new file");
    if (c.others) {
        ASSERT_EQ(chown(dir.file(leftover).c_str(), 65534, 65534), 0) << std::strerror(errno);
    }
    const int held = c.held ? open(dir.file(leftover).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.held) {
        ASSERT_EQ(flock(held, LOCK_EX), 0) << std::strerror(errno);
    }
    const run_result r = vimmor_c("/new/vplay\rsong\r\r\r\r\ry");
    if (held >= 0)
        close(held);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/new/vplay\nsong\n\n\n\n");
    EXPECT_EQ(dir.exists(leftover), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StaleTemporaryFiles,
                         testing::Values(leftover_case{"abandoned", 0, false, false, true},
                                         leftover_case{"held_by_a_save", 0, true, false, false},
                                         leftover_case{"another_users", 0, false, true, false},
                                         // Cut to 32 bits, the number would be the ended process's.
                                         leftover_case{"a_number_no_process_can_have", 1LL << 32, false, false, false}),
                         by_name());

// The clean-up of a save here beside a save in progress in another PID
// namespace (a container), whose process number means nothing here: the
// other save holds its file to the end, and both are saved.
TEST_F(SaveEndedBySignal, ASaveInAnotherPidNamespaceIsLeftAlone)
{
    if (run("/usr/bin/unshare", {"-p", "-f", "--mount-proc", "/bin/true"}).status != 0)
        GTEST_SKIP() << "unshare -p (util-linux) is refused here: no PID namespace of our own";
    install_player("sb");
    dir.write("VIMMOR.CFG", OLD);
    // Numbers that no process here has, for the other namespace's processes.
    pid_t free_from = 30000;
    for (bool taken = true; taken && free_from > 1000; free_from -= 20) {
        taken = false;
        for (pid_t p = free_from; p < free_from + 10; ++p)
            taken = taken || kill(p, 0) == 0 || errno != ESRCH;
    }
    // Its rename waits 3 s, with its new file in place.
    const std::string script =
        "cd \"$0\" && printf '/other/vplay\\rsong\\r\\r\\r\\r\\ry' | exec /usr/bin/unshare -p -f "
        "--mount-proc /bin/sh -c 'echo " +
        std::to_string(free_from) +
        " > /proc/sys/kernel/ns_last_pid && exec \"$0\" -f -qq -o /dev/null -e "
        "inject=rename:delay_enter=3000000 \"$1\" -c' \"$1\" \"$2\" > other.out";
    background_process other("/bin/sh", {"-c", script, dir.path(), STRACE.programs[0], VIMMOR}, {},
                             dir.file("other.log"));
    for (const long long deadline = now_ms() + 10000; temporary_files().empty() && now_ms() < deadline;)
        usleep(10000);
    ASSERT_EQ(temporary_files().size(), 1u) << dir.read("other.log");
    const std::string others = temporary_files()[0];

    const run_result here = vimmor_c("/new/vplay\rsong\r\r\r\r\ry");
    EXPECT_EQ(here.status, 0) << here.out;
    const bool still_waiting = dir.exists(others);
    EXPECT_TRUE(still_waiting) << "the other save's file was taken away";
    EXPECT_EQ(other.stop(0, 20000), 0) << dir.read("other.out");
    if (still_waiting) {
        EXPECT_EQ(dir.read("VIMMOR.CFG"), "/other/vplay\nsong\n\n\n\n");
    }
    EXPECT_EQ(temporary_files(), strings{});
}

} // namespace
