// The dialogue at a terminal as a shell user has it: job control, prompts
// through a pipe, non-ASCII keys and the Esc wait.
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

const std::string FINISHED = "Configuration finished!";

termios settings_of(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

// All three flags must be off. ISIG tells the program from bash: its line editor also turns ICANON
// and ECHO off while it waits at a prompt, but leaves ISIG on.
bool raw(const termios& t)
{
    return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// Polls the terminal's settings until they are what is wanted.
bool becomes(pty_session& s, bool want_raw)
{
    for (int i = 0; i < 200; ++i) {
        if (raw(settings_of(s.master_fd())) == want_raw)
            return true;
        usleep(10000);
    }
    return false;
}

class Terminal : public testing::Test {
protected:
    temp_dir dir;
    void SetUp() override { NOT_UNDER_WINE("a POSIX terminal's own ways: job control, locales, ESCDELAY"); }
};

TEST_F(Terminal, StoppedFromOutsideAndBroughtBackWithFg)
{
    const std::string prompt = "READY> ";
    // Without its startup files bash keeps the PS1 given here, which the waits below look for; -i
    // turns on job control, which Stopped and fg need.
    pty_session shell("/bin/bash", {"--norc", "--noprofile", "-i"}, dir.path(),
                      {{"PS1", prompt}, {"HOME", dir.path()}, {"TERM", "xterm"}});
    ASSERT_TRUE(shell.wait_for(prompt)) << shell.output();
    shell.type(VIMMOR + " -c\r");
    ASSERT_TRUE(shell.wait_for("located? ")) << shell.output();
    shell.type("/opt/sb/vplay\r");
    ASSERT_TRUE(shell.wait_for("song 1 of the list: ")) << shell.output();
    const std::vector<pid_t> jobs = children_of(shell.pid());
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(becomes(shell, true));

    // Sent as a signal because a raw terminal has ISIG off, so a typed Ctrl+Z would reach the
    // program as a plain byte and stop nothing.
    kill(jobs[0], SIGTSTP);
    // The first prompt is already in the output from the shell's start, so the second is the one
    // to wait for here, and the third after the dialogue ends.
    ASSERT_TRUE(shell.wait_for(prompt, 2)) << "the shell takes over: " << shell.output();
    EXPECT_NE(shell.output().find("Stopped"), std::string::npos) << shell.output();
    shell.type("fg\r");
    ASSERT_TRUE(becomes(shell, true)) << "raw again after fg";
    // Taken before more is typed, so that the echo check below sees only what came after fg.
    const size_t resumed = shell.output().size();

    // Ctrl+C is a key again, keys echo once, and y needs no Enter.
    shell.type("one.voc\r\x03two\r\r\r\r");
    ASSERT_TRUE(shell.wait_for("(y/n)")) << shell.output();
    shell.type("y");
    ASSERT_TRUE(shell.wait_for(FINISHED)) << shell.output();
    ASSERT_TRUE(shell.wait_for(prompt, 3)) << shell.output();
    const std::string after = shell.output().substr(resumed);
    // The first and the last place of a word are the same when it is there once; a second echo
    // would move the last one.
    for (const std::string typed : {"one.voc", "two"})
        EXPECT_EQ(after.find(typed), after.rfind(typed)) << typed << " echoed twice: " << after;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\ntwo\n\n\n");
    shell.type("exit\r");
    EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(Terminal, PromptsThroughAPipeStartTheirLines)
{
    // Standard output is a pipe to cat here while the keys still come from the terminal, so the
    // prompts reach the screen through another process.
    pty_session s("/bin/sh", {"-c", VIMMOR + " -c | cat"}, dir.path());
    ASSERT_TRUE(s.wait_for("located? ")) << s.output();
    ASSERT_TRUE(becomes(s, true));
    const termios t = settings_of(s.master_fd());
    // With these two on, the terminal itself turns each line feed that cat writes into a carriage
    // return and a line feed. Were they off, the lines would step to the right.
    EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
    s.type("/opt/sb/vplay\r");
    ASSERT_TRUE(s.wait_for("song 1 of the list: "));
    s.type("one.voc\r\r\r\r\r");
    ASSERT_TRUE(s.wait_for("(y/n)"));
    s.type("y");
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string& out = s.output();
    EXPECT_NE(out.find("/opt/sb/vplay\r\nEnter song 1 of the list: one.voc\r\nEnter song 2"), std::string::npos) << out;
    for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
        EXPECT_EQ(out[at - 1], '\r') << "a line feed that does not return, at " << at << ": " << out;
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\n\n\n\n");
}

struct locale_case {
    const char* name;
    const char* lang;
    std::string bells; // what a, é, € and b echo
};

class NonAsciiKeys : public Terminal, public testing::WithParamInterface<locale_case> {};

TEST_P(NonAsciiKeys, RingTheBellAndAreNotTyped)
{
    pty_session s(VIMMOR, {"-c"}, dir.path(), {{"LC_ALL", GetParam().lang}});
    ASSERT_TRUE(s.wait_for("located? ")) << s.output();
    // The literal is split because b is a hex digit and would otherwise be read as part of \xac.
    s.type("a\xc3\xa9\xe2\x82\xac"
           "b\r\r\r\r\r\r");
    ASSERT_TRUE(s.wait_for("(y/n)")) << s.output();
    s.type("y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(s.output().find("located? " + GetParam().bells + "\r\n"), std::string::npos) << s.output();
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "ab\n\n\n\n\n");
}

// The bytes typed between a and b are two for é and three for €. Read as UTF-8 they are two
// characters and ring twice; in the C locale each byte counts, so the bell rings five times.
INSTANTIATE_TEST_SUITE_P(Locales, NonAsciiKeys,
                         testing::Values(locale_case{"utf8_one_bell_a_character", "C.UTF-8", "a\a\ab"},
                                         locale_case{"single_byte_one_bell_a_byte", "C", "a\a\a\a\a\ab"}),
                         by_name());

struct esc_case {
    const char* name;
    const char* escdelay; // nullptr: unset
    int pause_ms;         // between Esc and the rest of Left
    std::string saved;
};

class EscWait : public Terminal, public testing::WithParamInterface<esc_case> {};

// "abc", then Left split by a pause, then X: Left overtypes c; a lone Esc
// clears the field and "[DX" is typed.
TEST_P(EscWait, SplitSequenceWithinTheWait)
{
    std::vector<std::pair<std::string, std::string>> env;
    if (GetParam().escdelay != nullptr)
        env.emplace_back("ESCDELAY", GetParam().escdelay);
    pty_session s(VIMMOR, {"-c"}, dir.path(), env);
    ASSERT_TRUE(s.wait_for("located? ")) << s.output();
    s.type("abc\x1b");
    usleep(static_cast<useconds_t>(GetParam().pause_ms) * 1000);
    s.type("[DX\r\r\r\r\r\r");
    ASSERT_TRUE(s.wait_for("(y/n)")) << s.output();
    s.type("y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), GetParam().saved + "\n\n\n\n\n");
}

// Left is Esc, [ and D. With a 3000 ms wait the rest comes after 500 ms in time: the cursor steps
// back onto c and X replaces it, giving abX. With 10 ms the Esc stands alone, abc is cleared and
// [DX is text. The last two rows pause for 1000 ms, which must be longer than the default wait.
const auto ESC_CASES = testing::Values(esc_case{"longer_delay_keeps_the_key", "3000", 500, "abX"},
                                       esc_case{"short_delay_ends_the_wait", "10", 500, "[DX"},
                                       esc_case{"not_a_number_is_the_default", "soon", 1000, "[DX"},
                                       esc_case{"unset_is_the_default", nullptr, 1000, "[DX"});
INSTANTIATE_TEST_SUITE_P(Delays, EscWait, ESC_CASES, by_name());

// Nothing is special to the shell within single quotes but the quote itself, so each one closes
// the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word)
{
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class PipedEscWait : public testing::TestWithParam<esc_case> {};

// Keys piped in, on either host: the same split Left, the pause once the
// prompt is out, so that the program's start does not swallow it.
TEST_P(PipedEscWait, SplitSequenceWithinTheWait)
{
    NOT_UNDER_WINE("wine's PeekNamedPipe fails on a Unix pipe (ERROR_NOT_SUPPORTED), so nothing times the wait");
    temp_dir dir;
    std::string command;
    for (const auto& word : vimmor_command({"-c"}))
        command += shell_quoted(word) + " ";
    // sleep takes seconds, so 500 ms becomes 0.500000.
    const std::string pause = std::to_string(GetParam().pause_ms / 1000.0);
    // The loop polls the program's own output for the first prompt; grep's errors are dropped
    // since out may not exist yet. The doubled backslashes leave the escapes for printf to turn
    // into Esc and Enter. The program stands last in the pipeline, so its status is the one the
    // shell returns.
    const std::string script = "{ while ! grep -q 'located? ' out 2>/dev/null; do sleep 0.05; done;"
                               " printf 'abc\\033'; sleep " +
                               pause + "; printf '[DX\\r\\r\\r\\r\\r\\ry'; } | " + command + "> out";
    run_options options;
    options.cwd = dir.path();
    if (GetParam().escdelay != nullptr)
        options.env.emplace_back("ESCDELAY", GetParam().escdelay);
    const run_result r = run("/bin/sh", {"-c", script}, options);
    EXPECT_EQ(r.status, 0) << r.err << dir.read("out");
    EXPECT_EQ(dir.read("VIMMOR.CFG"), GetParam().saved + "\n\n\n\n\n");
}

INSTANTIATE_TEST_SUITE_P(Delays, PipedEscWait, ESC_CASES, by_name());

} // namespace
