// The bottom of the Windows host, under both its console and its services:
// writing bytes, the one output buffer, the console's modes to put back, and
// every way the program ends, by a status or with its console.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Writes every byte; false when the file refuses them.
bool write_all(HANDLE file, const char* data, int length);

// Where output goes: a console takes UTF-16, anything else bytes.
struct sink {
    HANDLE handle;
    bool console;
};
sink sink_for(HANDLE handle);

// UTF-8 to a console as UTF-16, each line feed as carriage return and line
// feed: in the dialogue's output mode the console's own line feed only goes down.
void write_console(HANDLE handle, const char* utf8, int length);

// One buffer for all output, so that prompts and echoes keep their order. It
// is written out before waiting for a key, before the player runs and at the
// end. For a console it holds UTF-8, turned into UTF-16 run by run.
constexpr int OUTPUT_BUFFER_BYTES = 4096;
void output_emit(const sink& to, const char* data, int length);
void output_flush();

// The console's modes from before the dialogue, put back at every end; safe
// to call from the console's control thread.
void modes_keep_input(HANDLE input, DWORD saved);
void modes_keep_output(HANDLE output, DWORD saved);
void modes_restore();

// From here on closing the console, Ctrl+Break, logging off or shutting down
// removes the file named below and restores the console's modes before the
// program ends.
void catch_console_close();
// The file such an end removes, for a save in progress.
void remove_at_close(const wchar_t* name);
// No longer to be removed at an end; false when an end has taken it already.
bool keep_at_close();

// Writes out the output, restores the console's modes and ends with the status.
[[noreturn]] void end_program(int status);
