// What the end-to-end tests share: the binaries under test, the program's
// fixed texts, and a directory with a fake player that records its runs.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/key_script.h"
#include "support/process.h"

inline const std::string VIMMOR = VIMMOR_BIN;
inline const std::string FAKE_VPLAY = FAKE_VPLAY_BIN;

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
        env.emplace_back("FAKE_VPLAY_LOG", log);
        run_options options;
        options.cwd = dir.path();
        options.env = env;
        return run(VIMMOR, args, options);
    }

    std::vector<player_run> runs() const
    {
        std::vector<player_run> out;
        std::istringstream in(dir.read("player.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (line == "run")
                out.emplace_back();
            else if (line.rfind("pid ", 0) == 0)
                out.back().pid = std::stol(line.substr(4));
            else if (line.rfind("cwd ", 0) == 0)
                out.back().cwd = line.substr(4);
            else if (line.rfind("arg0 ", 0) == 0)
                out.back().argv0 = line.substr(5);
            else if (line.rfind("arg ", 0) == 0)
                out.back().args.push_back(line.substr(4));
            else if (line.rfind("exists ", 0) == 0)
                out.back().song_exists = line == "exists 1";
        }
        return out;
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
