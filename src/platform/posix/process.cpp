// Output, the terminal's settings, and the ends of the program on POSIX.
#include "platform/posix/process.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

struct output_buffer {
    int fd;
    int length;
    char data[4096];
};
output_buffer out{1, 0, {}};

termios saved_termios;
volatile sig_atomic_t raw_active = 0;

// The temporary file of a save in progress, removed if a signal ends the save.
char remove_name[4096 + 64];
volatile sig_atomic_t remove_set = 0;

// The player while it runs: a signal that ends the program is passed on to
// it first, and the program ends once the player has.
volatile sig_atomic_t player_pid = 0;
volatile sig_atomic_t ending_signal = 0;

[[noreturn]] void end_by_signal(int signal_number)
{
    if (remove_set)
        unlink(remove_name);
    terminal_restore();
    default_action(signal_number);
    _exit(128 + signal_number); // not reached: the signal ends the program
}

void on_fatal_signal(int signal_number)
{
    if (player_pid > 0) {
        ending_signal = signal_number;
        kill(static_cast<pid_t>(player_pid), signal_number);
        return;
    }
    end_by_signal(signal_number);
}

} // namespace

bool write_all(int fd, const char* data, int length)
{
    while (length > 0) {
        const ssize_t done = write(fd, data, static_cast<size_t>(length));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        length -= static_cast<int>(done);
    }
    return true;
}

void output_emit(int fd, const char* data, int length)
{
    if (fd != out.fd || out.length + length > static_cast<int>(sizeof out.data)) {
        output_flush();
        out.fd = fd;
    }
    if (length > static_cast<int>(sizeof out.data)) {
        (void)write_all(fd, data, length); // nowhere left to show it otherwise
        return;
    }
    std::memcpy(out.data + out.length, data, static_cast<size_t>(length));
    out.length += length;
}

void output_flush()
{
    if (out.length > 0)
        (void)write_all(out.fd, out.data, out.length);
    out.length = 0;
}

void terminal_keep(const termios& saved)
{
    saved_termios = saved;
    raw_active = 1;
}

bool terminal_kept()
{
    return raw_active != 0;
}

void terminal_put_back()
{
    if (raw_active)
        tcsetattr(0, TCSANOW, &saved_termios);
}

void terminal_restore()
{
    if (raw_active) {
        raw_active = 0;
        tcsetattr(0, TCSANOW, &saved_termios);
    }
}

void default_action(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

void catch_fatal_signals()
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : FATAL_SIGNALS) {
        // A signal the caller ignores (nohup's hang-up) stays ignored.
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}

void hold_fatal_signals(sigset_t& previous)
{
    sigset_t fatal;
    sigemptyset(&fatal);
    for (const int s : FATAL_SIGNALS)
        sigaddset(&fatal, s);
    sigprocmask(SIG_BLOCK, &fatal, &previous);
}

void release_fatal_signals(const sigset_t& previous)
{
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void remove_at_signal(const char* name)
{
    remove_set = 0;
    if (name == nullptr || std::strlen(name) >= sizeof remove_name)
        return;
    std::memcpy(remove_name, name, std::strlen(name) + 1);
    remove_set = 1;
}

void pass_signals_to(pid_t child)
{
    player_pid = child;
}

void end_if_signalled()
{
    if (ending_signal != 0)
        end_by_signal(ending_signal);
}

void end_program(int status)
{
    output_flush();
    terminal_restore();
    _exit(status);
}
