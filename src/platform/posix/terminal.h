// What the POSIX console and host files share: writing, output flushing and
// putting the terminal back as it was.
#pragma once

// Writes every byte, going on after interruptions; false when the file refuses them.
bool write_all(int fd, const char* data, int length);

// Writes out everything the console holds back.
void console_flush();
// Restores the terminal's settings; safe to call from a signal handler.
void console_restore();

// Takes the signal's default action now, as if it had never been caught:
// the program stops or ends. Safe in a signal handler.
void default_action(int signal_number);

// From here on SIGTERM, SIGHUP, SIGINT and SIGQUIT remove a half-written save,
// restore the terminal, and then end the program as the signal would.
void catch_fatal_signals();
