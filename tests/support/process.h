// Running the real binaries: with arguments, a working directory, input,
// extra environment and limits; or on a pseudo-terminal.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct run_options {
    std::string cwd = ".";
    std::string input;       // standard input; empty means /dev/null
    bool pipe_input = false; // feed input through a pipe even when empty
    std::vector<std::pair<std::string, std::string>> env;
    long file_size_limit = -1;
    bool unprivileged = false; // as root, run as nobody
    int timeout_ms = 10000;
};

struct run_result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    bool timed_out = false;
};

run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options = {});

// A program on a pseudo-terminal, read and typed at like a person would.
class pty_session {
public:
    pty_session(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::pair<std::string, std::string>>& env = {});
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    void type(const std::string& bytes);
    // Reads output until it holds text, that many times; false on timeout.
    bool wait_for(const std::string& text, int occurrences = 1, int timeout_ms = 5000);
    // Waits for the program to end: its status, or -1 on timeout.
    int wait_exit(int timeout_ms = 5000);
    void signal(int number);
    void hang_up(); // closes the terminal's master side

    pid_t pid() const { return child; }
    int master_fd() const { return master; }
    const std::string& output() const { return seen; }

private:
    void read_available(int timeout_ms);
    int master = -1;
    pid_t child = -1;
    int exit_status = -1;
    std::string seen;
};

// A fresh directory, removed with everything in it afterwards.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }
    void write(const std::string& name, const std::string& content, int mode = 0644) const;
    // Copies a file from anywhere into the directory, for instance a program to run from here.
    void copy_in(const std::string& source, const std::string& name, int mode = 0755) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> entries(const std::string& dir = "") const;
    std::string mkdir(const std::string& name) const;

private:
    std::string root;
};

int exit_status_of(int wait_status);
// Milliseconds of a monotonic clock.
long long now_ms();
