// A stand-in for the host and console: scripted keys in, echoed codes and
// written text recorded, a fake clock, player starts recorded with their
// drive and directory, and the configuration file held in memory.
#pragma once

#include <csetjmp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"

namespace fake {

struct player_run {
    std::string drive;
    std::string dir; // as the core hands it over
    std::string file;
    std::vector<std::string> args; // without the program's own name
};

struct state {
    std::vector<int> keys;
    size_t next_key = 0;
    std::function<void()> before_key; // called before every key read
    std::vector<int> echoed;
    std::string written;

    std::set<std::string> unenterable; // directories nothing runs in
    std::set<std::string> startable = {"vplay"};
    std::set<std::string> unstartable; // files there that will not start
    std::string errors;                // what went to standard error
    std::vector<player_run> attempts;  // every start asked for, ran or not
    std::vector<player_run> runs;
    long long now = 0;

    std::optional<std::string> config; // the file's content, if it exists
    bool read_fails = false;
    bool saveable = true; // what can_replace_file says
    save_result save_outcome = save_result::saved;
    std::optional<std::string> saved;
};

extern state world;

// Resets the fake world and the program's settings record.
void reset();

// Runs body; returns the exit status if it ended the program.
std::optional<int> run_to_exit(const std::function<void()>& body);

} // namespace fake
