// The -c dialogue as a real terminal emulator renders it: typed at through
// tmux, whose screen shows each prompt on its own line with its text.
#include <fcntl.h>
#include <unistd.h>

#include "support/needs.h"
#include "support/vimmor_fixture.h"

namespace {

// The screen as a real terminal emulator renders it.
class RenderedScreen : public testing::Test {
protected:
    temp_dir dir;
    // Built from dir, so it must stay declared after it. A socket in the test's own directory
    // gives it a tmux server apart from the user's.
    std::string socket = dir.file("tmux.sock");

    run_result tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-S", socket});
        return run("/usr/bin/tmux", args);
    }
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "v"}).out; }
    // Looks up to 200 times with 20 ms between, so about 4 s or more pass before it gives up; the
    // first look that finds the text ends the wait.
    bool screen_shows(const std::string& text) const
    {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos)
                return true;
            usleep(20000);
        }
        return false;
    }
    // wine's console makes the terminal raw only once the program reads.
    void wait_until_reading() const
    {
        std::string tty = tmux({"display-message", "-p", "-t", "v", "#{pane_tty}"}).out;
        // The name comes with a line feed, which is no part of the path. On empty output
        // find_last_not_of gives npos, npos + 1 wraps to 0 and the string stays empty, so open
        // fails and the wait is skipped.
        tty.erase(tty.find_last_not_of('\n') + 1);
        const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY);
        if (fd >= 0) {
            wait_until_raw(fd);
            close(fd);
        }
    }
    // Runs after a failed ASSERT too. The session is detached, so its server would otherwise
    // outlive the test.
    void TearDown() override { tmux({"kill-server"}); }
};

TEST_F(RenderedScreen, EachPromptOnItsOwnLineWithItsText)
{
    NEED(TMUX);
    std::vector<std::string> session = {"new-session", "-d", "-s", "v", "-x", "80", "-y", "24", "-c", dir.path()};
    for (const auto& arg : vimmor_command({"-c"}))
        session.push_back(arg);
    ASSERT_EQ(tmux(session).status, 0);
    tmux({"set-window-option", "-t", "v", "remain-on-exit", "on"}); // keep the screen after the end
    ASSERT_TRUE(screen_shows("located?")) << screen();
    wait_until_reading();
    // One entry for each prompt, in order. An empty one is answered with Enter alone; -l makes
    // tmux send the text as it is and not look it up as a key name.
    const std::vector<std::vector<std::string>> fields = {
        {"-l", "/opt/sb/vplay"}, {"-l", "one.voc"}, {}, {"-l", "sonx"}, {}, {"-l", "five.voc"}};
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].empty()) {
            std::vector<std::string> keys = {"send-keys", "-t", "v"};
            keys.insert(keys.end(), fields[i].begin(), fields[i].end());
            tmux(keys);
        }
        if (i == 3) // fix the typo: Left, then overtype
            tmux({"send-keys", "-t", "v", "Left", "g"});
        tmux({"send-keys", "-t", "v", "Enter"});
    }
    ASSERT_TRUE(screen_shows("(y/n)")) << screen();
    // capture-pane drops trailing spaces, so an empty answer's line ends at its colon. Only the
    // top of the screen is compared, as blank rows may follow.
    const std::string expected = "\n"
                                 "Where is SB's VPLAY.EXE located? /opt/sb/vplay\n"
                                 "Enter song 1 of the list: one.voc\n"
                                 "Enter song 2 of the list:\n"
                                 "Enter song 3 of the list: song\n"
                                 "Enter song 4 of the list:\n"
                                 "Enter song 5 of the list: five.voc\n"
                                 "\n"
                                 "Is the above correct? (y/n)\n";
    EXPECT_EQ(screen().substr(0, expected.size()), expected);
    tmux({"send-keys", "-t", "v", "y"});
    ASSERT_TRUE(screen_shows("Configuration finished!")) << screen();
    EXPECT_EQ(dir.read("VIMMOR.CFG"), "/opt/sb/vplay\none.voc\n\nsong\n\nfive.voc");
}

} // namespace
