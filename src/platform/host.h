// The host's services: ending the program, directories, drives, running the
// player, the clock and the configuration file.
#pragma once

// Flushes output, restores the terminal and ends the program.
[[noreturn]] void program_exit(int status);

// The working directory in full; an empty text when it cannot be had.
void current_dir(char* buffer, int size);
// False when the directory cannot be entered (an empty path among them);
// a failure leaves things as they were.
bool change_dir(const char* path);
// 0 = A:. A number that names no drive changes nothing.
void select_drive(int number);

// Runs a program file of the current directory (never looked up along a
// search path) with the given argument list, ending in a null pointer, and
// waits for it. Returns false when it could not be started.
bool run_program(const char* file, const char* const* args);

// Seconds since 1 January 1970.
long long clock_seconds();

int open_for_reading(const char* name);            // a handle, or -1
long read_some(int file, char* buffer, long size); // 0 at the end, -1 on error
void close_file(int file);

// Whether replace_file could succeed: the file, when it exists, is no
// directory and may be written, and its directory takes a new file.
bool can_replace_file(const char* name);

enum class save_result { saved, open_failed, write_failed };
// Replaces the named file with the given content as a whole, or not at all.
// Through a symbolic link it replaces the link's target and keeps the link.
save_result replace_file(const char* name, const char* content, int length);
