// The bottom of the POSIX host, under both its console and its services:
// writing bytes, the one output buffer, the terminal's settings to put back,
// and every way the program ends, by a status or by a signal.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <termios.h>

// Writes every byte, going on after interruptions; false when the file refuses them.
bool write_all(int fd, const char* data, int length);

// One buffer for all output, so that prompts and echoes keep their order; it
// is written out before waiting for a key, before the player runs and at the end.
void output_emit(int fd, const char* data, int length);
void output_flush();

// The terminal's settings from before raw mode: kept once raw mode is on,
// put back for a stop (raw mode comes back after it) and at every end. The
// last three are safe in a signal handler.
void terminal_keep(const termios& saved);
bool terminal_kept();
void terminal_put_back();
void terminal_restore();

// Takes the signal's default action now, as if it had never been caught:
// the program stops or ends. Safe in a signal handler.
void default_action(int signal_number);

// From here on SIGTERM, SIGHUP, SIGINT and SIGQUIT remove the file named
// below, restore the terminal, and then end the program as the signal would.
void catch_fatal_signals();
// Those signals wait while what a handler reads is changed.
void hold_fatal_signals(sigset_t& previous);
void release_fatal_signals(const sigset_t& previous);
// The file an end by signal removes, nullptr for none; set with the signals held.
void remove_at_signal(const char* name);
// While the player runs, such a signal is passed on to it, and the program
// ends once it has: end_if_signalled, after the player has ended.
void pass_signals_to(pid_t child);
void end_if_signalled();

// Writes out the output, restores the terminal and ends with the status.
[[noreturn]] void end_program(int status);
