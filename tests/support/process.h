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
    int timeout_ms = 30000;    // a ceiling for a run that hangs, never a measure
};

struct run_result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    bool timed_out = false;
};

run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options = {});

// A repainting console's output as the text it shows: cursor sequences
// dropped, a move right over blank cells as those blanks, and its CR CR LF
// as CR LF.
std::string console_text(const std::string& bytes);

// A program on a pseudo-terminal, read and typed at like a person would.
class pty_session {
public:
    pty_session(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::pair<std::string, std::string>>& env = {}, int columns = 80, int rows = 24);
    ~pty_session();
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    void type(const std::string& bytes);
    // Reads output until it holds text, that many times; false on timeout.
    bool wait_for(const std::string& text, int occurrences = 1, int timeout_ms = 5000);
    // Reads until nothing more comes for that long while the program (under
    // wine, with its wineserver) sits idle, or until the timeout passes.
    void settle(int quiet_ms, int timeout_ms = 5000);
    // Waits for the program to end: its status, or -1 on timeout.
    int wait_exit(int timeout_ms = 5000);
    void signal(int number);
    void hang_up(); // closes the terminal's master side

    pid_t pid() const { return child; }
    int master_fd() const { return master; }
    // What the program wrote; under wine's console, as plain text.
    std::string output() const { return wine_console ? console_text(seen) : seen; }
    // What reached the terminal, a repainting console's sequences included.
    const std::string& bytes() const { return seen; }
    // wine's console repaints what the program writes, wrapped in cursor
    // sequences, so output() and wait_for see the text alone; and it makes
    // the terminal raw only once the program reads, so typing waits for that.
    void behind_wine_console() { wine_console = true; }

private:
    void read_available(int timeout_ms);
    bool wine_console = false;
    int master = -1;
    pid_t child = -1;
    int exit_status = -1;
    std::string seen;
};

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// A fresh directory, removed with everything in it afterwards.
class temp_dir {
public:
    temp_dir();
    explicit temp_dir(const std::string& parent); // made inside parent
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

// A program left running beside the test, its output into a log file; stopped by
// its pid, never by name.
class background_process {
public:
    background_process(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, const std::string& log);
    ~background_process();
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    pid_t pid() const { return child; }
    bool running();
    // Sends the signal and waits for the end (SIGKILL after the timeout): its status.
    int stop(int signal_number, int timeout_ms = 5000);

private:
    pid_t child = -1;
    int exit_status = -1;
};

int exit_status_of(int wait_status);
// Waits until the terminal on fd stops reading by lines (or cannot be asked),
// at most timeout_ms: wine's console makes it raw only once the program reads.
void wait_until_raw(int fd, int timeout_ms = 5000);
// The parent's process id, 0 when the process is gone.
pid_t parent_of(pid_t pid);
// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid);
// Milliseconds of a monotonic clock.
long long now_ms();

// A text with each line feed as carriage return and line feed, as DOS and
// Windows text has it.
std::string crlf(const std::string& text);
