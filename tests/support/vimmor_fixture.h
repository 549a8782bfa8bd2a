// What the end-to-end tests share: the binaries under test, the program's
// fixed texts, and a directory with a fake player that records its runs.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/key_script.h"
#include "support/needs.h"
#include "support/process.h"
#include "support/wine.h"

// The programs under test: this build's, or a Windows build's under wine.
inline const std::string VIMMOR = ON_WINE ? wine_build() + "/vimmor.exe" : VIMMOR_BIN;
inline const std::string FAKE_VPLAY = ON_WINE ? wine_build() + "/tests/fake_vplay.exe" : FAKE_VPLAY_BIN;

// What starting the program costs before it does anything: wine's start-up.
inline const long long START_MS = ON_WINE ? 4000 : 0;

// The command that runs the program under test, through wine for a Windows build.
inline std::vector<std::string> vimmor_command(const std::vector<std::string>& args)
{
    std::vector<std::string> command =
        ON_WINE ? std::vector<std::string>{WINE, VIMMOR} : std::vector<std::string>{VIMMOR};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

inline run_result run_vimmor(const std::vector<std::string>& args, const run_options& options = {})
{
    const auto command = vimmor_command(args);
    return run(command[0], {command.begin() + 1, command.end()}, options);
}

// The same, from a copy that an unprivileged user can run (options.unprivileged
// runs it as nobody); under wine the build's own, as its prefix serves only its owner.
inline run_result run_vimmor_copy(const std::vector<std::string>& args, const run_options& options)
{
    if (ON_WINE)
        return run_vimmor(args, options);
    const temp_dir tools;
    tools.copy_in(VIMMOR, "vimmor");
    return run(tools.file("vimmor"), args, options);
}

inline std::unique_ptr<pty_session> vimmor_session(const std::vector<std::string>& args, const std::string& cwd,
                                                   const std::vector<std::pair<std::string, std::string>>& env = {},
                                                   int columns = 80, int rows = 24)
{
    const auto command = vimmor_command(args);
    auto s = std::make_unique<pty_session>(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                                           cwd, env, columns, rows);
    if (ON_WINE)
        s->behind_wine_console();
    return s;
}

inline const std::string USAGE = "\n\n\tVIMMOR Command Line Error!\n\n"
                                 "\tVIMMOR -switch <ENTER>\n"
                                 "\n\tValid switches are:"
                                 "\n\n\t   -c = Configure VIMOR"
                                 "\n\n\t   -r = Play random VOC"
                                 "\n\n\t   -l = Play list of VOCs"
                                 "\n\n";
inline const std::string OPEN_ERROR = "\nError opening configuration file!";
inline const std::string WRITE_ERROR = "\nError writing configuration file!";

// The closing banner: a line feed, a blank, VIMMOR, a credit, a line feed.
inline bool is_banner(const std::string& s)
{
    return s.rfind("\n VIMMOR", 0) == 0 && s.size() > 9 && s.back() == '\n' && s.find('\n', 1) == s.size() - 1;
}

// A logged text as it was: the fake player writes line feeds and backslashes escaped.
inline std::string unescaped(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

struct player_run {
    long pid = 0;
    std::string cwd;
    std::string argv0;
    std::vector<std::string> args;
    bool song_exists = false;
};

// A working directory and a player directory "sb" holding the fake vplay.
class player_fixture : public testing::Test {
protected:
    temp_dir dir;
    std::string player_dir = dir.mkdir("sb");
    std::string log = dir.file("player.log");

    void install_player(const std::string& where, const std::string& name = "vplay") const
    {
        dir.copy_in(FAKE_VPLAY, where + "/" + name);
    }

    void configure(const std::string& content) const { dir.write("VIMMOR.CFG", content); }

    run_result vimmor(const std::vector<std::string>& args,
                      std::vector<std::pair<std::string, std::string>> env = {}) const
    {
        env.emplace_back("FAKE_VPLAY_LOG", host_path(log));
        run_options options;
        options.cwd = dir.path();
        options.env = env;
        return run_vimmor(args, options);
    }

    std::vector<player_run> runs() const
    {
        std::vector<player_run> out;
        std::istringstream in(dir.read("player.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (line == "run")
                out.emplace_back();
            else if (out.empty())
                ADD_FAILURE() << "not a player's log: " << line;
            else if (line.rfind("pid ", 0) == 0)
                out.back().pid = std::stol(line.substr(4));
            else if (line.rfind("cwd ", 0) == 0)
                out.back().cwd = unix_path(unescaped(line.substr(4)));
            else if (line.rfind("arg0 ", 0) == 0)
                out.back().argv0 = unescaped(line.substr(5));
            else if (line.rfind("arg ", 0) == 0)
                out.back().args.push_back(unescaped(line.substr(4)));
            else if (line.rfind("exists ", 0) == 0)
                out.back().song_exists = line == "exists 1";
        }
        return out;
    }

    // Polls the player's log until it holds that many runs or the time is up.
    void wait_for_runs(size_t wanted, long long timeout_ms) const
    {
        for (const long long deadline = now_ms() + timeout_ms; runs().size() < wanted && now_ms() < deadline;)
            usleep(10000);
    }

    // The song each run was given, "" where the player got "/q" alone.
    std::vector<std::string> songs_played() const
    {
        std::vector<std::string> songs;
        for (const auto& r : runs()) {
            EXPECT_FALSE(r.args.empty());
            EXPECT_EQ(r.args.at(0), "/q");
            EXPECT_LE(r.args.size(), 2u);
            songs.push_back(r.args.size() == 2 ? r.args[1] : "");
        }
        return songs;
    }
};
