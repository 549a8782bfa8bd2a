// The host's services: ending the program, running the player in its
// directory, the clock and the configuration file.
#pragma once

// Flushes output, restores the terminal and ends the program.
[[noreturn]] void program_exit(int status);

// What a start of a program came to.
enum class launch_result {
    ran,         // it ran and has ended
    not_found,   // the directory cannot be entered or holds no such file
    not_started, // the file is there but would not start
};

// Runs a program file of a directory (never looked up along a search path)
// with the given argument list, ending in a null pointer, and waits for it;
// this program's own working directory and drives stay as they are. The
// directory takes either separator; drive "", or one that names no drive, is
// the current drive; dir "" is the drive's current directory, a lone
// separator its root.
// The arguments after the program's name come as the caller holds them, a
// song's line feed included, and each host makes of them what its programs
// receive: on DOS the command tail, a blank before each argument that is not
// empty, byte for byte; elsewhere each argument trimmed as a DOS program
// splitting that tail would (trim_player_arguments), one left empty dropped.
launch_result run_program_in(const char* drive, const char* dir, const char* file, const char* const* args);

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
