// The -c dialogue on a pseudo-terminal, typed at with xterm's key sequences.
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

// The "5" in the two word-jump sequences is xterm's code for a held Ctrl, so these are Ctrl-Left
// and Ctrl-Right.
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", INS = "\x1b[2~", DEL = "\x1b[3~",
                  WORD_LEFT = "\x1b[1;5D", WORD_RIGHT = "\x1b[1;5C", BACKSPACE = "\x7f";

const std::string PATH_PROMPT = "\r\nWhere is SB's VPLAY.EXE located? ";
const std::string CONFIRM = "\r\n\r\nIs the above correct? (y/n)";
const std::string FINISHED = "\r\n\r\nConfiguration finished!\r\n\r\n";

// Songs count from 1, which matches their index in a list of fields where index 0 is the player's
// path.
std::string song_prompt(int i)
{
    return "\r\nEnter song " + std::to_string(i) + " of the list: ";
}

// Each test gets its own directory, and the program is started in it, so VIMMOR.CFG is read and
// written there. A test calls start(), then pass() once for each round of six fields and an
// answer, then finish(); the file is inspected after the exit.
class Dialogue : public testing::Test {
protected:
    temp_dir dir;

    // Returns once the first prompt is out, so a test can type or change the directory knowing the
    // dialogue has begun. The check is EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<pty_session> start()
    {
        auto s = vimmor_session({"-c"}, dir.path());
        EXPECT_TRUE(s->wait_for("located? ")) << s->output();
        return s;
    }

    // One pass: each field typed after its prompt, then the answer.
    void pass(pty_session& s, const std::vector<std::string>& fields, const std::string& answer, int round)
    {
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string prompt = i == 0 ? "located? " : song_prompt(static_cast<int>(i));
            // Every round prints the same prompts, so the round number says which showing to wait
            // for. A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_TRUE(s.wait_for(prompt, round)) << s.output();
            s.type(fields[i]);
        }
        ASSERT_TRUE(s.wait_for("(y/n)", round)) << s.output();
        s.type(answer);
    }

    void finish(pty_session& s)
    {
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_NE(s.output().find(FINISHED), std::string::npos) << s.output();
    }
};

// The path and five songs, each ended by Enter. Songs 2 and 4 are left empty and must still take a
// line each in the file.
const std::vector<std::string> FIRST = {"/opt/sb/vplay\r", "one.voc\r", "\r", "three.voc\r", "\r", "five.voc\r"};
const std::vector<std::string> KEEP(6, "\r");

TEST_F(Dialogue, FirstPassAnsweredYes)
{
    auto s = start();
    pass(*s, FIRST, "y", 1);
    finish(*s);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\n\nthree.voc\n\nfive.voc");
    // Each prompt starts its line and shows what was typed behind it.
    EXPECT_NE(s->output().find(PATH_PROMPT + "/opt/sb/vplay" + song_prompt(1) + "one.voc" + song_prompt(2) +
                               song_prompt(3) + "three.voc"),
              std::string::npos)
        << s->output();
    EXPECT_NE(s->output().find("five.voc" + CONFIRM + "y" + FINISHED), std::string::npos) << s->output();
}

TEST_F(Dialogue, AnswersOtherThanYesRepeatWithValuesKept)
{
    for (const char* no : {"n", "\r", "q", " "}) {
        // Removes what the previous answer's run saved, or the check that nothing is saved before
        // yes would find that old file.
        std::remove(dir.file("VIMMOR.CFG").c_str());
        auto s = start();
        pass(*s, FIRST, no, 1);
        // The second pass shows the value again behind its prompt.
        ASSERT_TRUE(s->wait_for(PATH_PROMPT + "/opt/sb/vplay", 2)) << s->output();
        EXPECT_FALSE(dir.exists("VIMMOR.CFG")) << "nothing is saved before yes";
        pass(*s, KEEP, "Y", 2);
        finish(*s);
        EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\n\nthree.voc\n\nfive.voc") << "answer " << no;
    }
}

TEST_F(Dialogue, ExtendedKeyAsAnswerIsOneNo)
{
    for (const std::string& key : {LEFT, DEL, std::string("\x1bOP")}) { // Left, Del, F1
        std::remove(dir.file("VIMMOR.CFG").c_str());
        auto s = start();
        pass(*s, FIRST, key, 1);
        // The 0 is echoed as an empty cell (which wine's console does not paint
        // at a line's end), and nothing of the key reaches the path.
        ASSERT_TRUE(s->wait_for(CONFIRM + (ON_WINE ? "" : " ") + PATH_PROMPT + "/opt/sb/vplay")) << s->output();
        pass(*s, KEEP, "y", 2);
        finish(*s);
        EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\n\nthree.voc\n\nfive.voc");
    }
}

TEST_F(Dialogue, EditingKeysInTheSecondPass)
{
    auto s = start();
    pass(*s, {"/opt/sb/vplay\r", "hello\r", "world\r", "one two three\r", "abcdef\r", "keep\r"}, "n", 1);
    // One edit per field, on the values of the first pass. For "world", Home and Del leave "orld",
    // Right moves to the "r" and Del gives "old". For "one two three", two word jumps reach "two",
    // the insert gives "one big two three" and Backspace at the end takes the last "e".
    const std::vector<std::string> edits = {
        LEFT + "X\r",                                                  // overtype the last letter
        HOME + INS + "say " + "\r",                                    // insert at the start
        HOME + DEL + RIGHT + DEL + "\r",                               // delete two letters
        WORD_LEFT + WORD_LEFT + INS + "big " + END + BACKSPACE + "\r", // jump, insert, rub out
        LEFT + LEFT + "\x1b",                                          // Esc clears, then type anew
        HOME + WORD_RIGHT + "\r",                                      // no word to jump to: end of text
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        ASSERT_TRUE(s->wait_for(i == 0 ? "located? " : song_prompt(static_cast<int>(i)), 2)) << s->output();
        s->type(edits[i]);
        // This edit has no Enter, so the field is still open for the new text. Esc is also the
        // first byte of the arrow and editing keys, so text sent right behind it could be taken as
        // part of a sequence.
        if (i == 4) {
            usleep(400000); // longer than the Esc wait: a lone Esc
            s->type("new\r");
        }
    }
    ASSERT_TRUE(s->wait_for("(y/n)", 2));
    s->type("y");
    finish(*s);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplaX\nsay hello\nold\none big two thre\nnew\nkeep");
}

TEST_F(Dialogue, CtrlCIsAKeyNotAnInterrupt)
{
    auto s = start();
    // Six Enters follow Ctrl-C, one for each field. Six empty fields are saved as five newlines,
    // which also shows that the control character was not stored.
    s->type("\x03\r\r\r\r\r\r");
    ASSERT_TRUE(s->wait_for("(y/n)")) << s->output();
    s->type("y");
    finish(*s);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "\n\n\n\n\n");
}

TEST_F(Dialogue, FileThatCannotBeSavedEndsBeforeTheFirstPrompt)
{
    // A directory of that name makes opening the file for writing fail, even for root, whom file
    // permissions would not stop.
    dir.mkdir("VIMMOR.CFG");
    // Started without start(), which would wait for a prompt that must not appear here.
    auto s = vimmor_session({"-c"}, dir.path());
    EXPECT_EQ(s->wait_exit(), 1);
    EXPECT_EQ(s->output(), "\r\nError opening configuration file!");
}

TEST_F(Dialogue, SaveStillChecksWhenThingsChangeDuringTheDialogue)
{
    auto s = start();
    // Made only after the first prompt, so the failure has to come from the save at the end.
    dir.mkdir("VIMMOR.CFG"); // appears while the user types
    pass(*s, KEEP, "y", 1);
    EXPECT_EQ(s->wait_exit(), 1);
    EXPECT_NE(s->output().find("(y/n)y\r\nError opening configuration file!"), std::string::npos) << s->output();
}

// Both ends of a pseudo-terminal share one set of settings, so the master's descriptor shows what
// the program set on its side.
termios settings_of(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

TEST_F(Dialogue, SigtermRestoresTheTerminalAndKeepsTheFile)
{
    NOT_UNDER_WINE("wine's console keeps the terminal; Windows programs get no SIGTERM");
    dir.write("VIMMOR.CFG", "old\n1\n2\n3\n4\n5");
    auto s = start();
    const termios raw = settings_of(s->master_fd());
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while keys are read";
    s->type("/new/path\rsong\r");
    ASSERT_TRUE(s->wait_for(song_prompt(2)));
    const long long sent = now_ms();
    s->signal(SIGTERM);
    // 128 plus the signal number, here 143, is how a shell reports a program ended by SIGTERM.
    EXPECT_EQ(s->wait_exit(1000), 128 + SIGTERM);
    EXPECT_LT(now_ms() - sent, 1000);
    const termios after = settings_of(s->master_fd());
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_NE(after.c_iflag & ICRNL, 0u);
    EXPECT_NE(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "old\n1\n2\n3\n4\n5");
    // The old file must be the sole entry, so an interrupted dialogue leaves no partial or
    // temporary file behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"VIMMOR.CFG"}));
}

TEST_F(Dialogue, HangUpEndsTheProgramAndKeepsTheFile)
{
    dir.write("VIMMOR.CFG", "old\n1\n2\n3\n4\n5");
    auto s = start();
    s->type("/new/path\r");
    ASSERT_TRUE(s->wait_for(song_prompt(1)));
    // Taken while the program still runs, for the check after its exit.
    const pid_t pid = s->pid();
    s->hang_up();
    const long long sent = now_ms();
    EXPECT_NE(s->wait_exit(1000), -1) << "still running after the hang-up";
    EXPECT_LT(now_ms() - sent, 1000);
    // Signal 0 delivers nothing and only tests whether the process exists, so a failure here means
    // it is gone.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "old\n1\n2\n3\n4\n5");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"VIMMOR.CFG"}));
}

} // namespace
