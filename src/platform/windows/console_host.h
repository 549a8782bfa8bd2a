// What the Windows console and host files share: writing, output flushing,
// putting the console's modes back, and the ending of the program by the console.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Writes every byte; false when the file refuses them.
bool write_all(HANDLE file, const char* data, int length);

// Writes out everything the console holds back.
void console_flush();
// Restores the console's input and output modes; safe to call from the console's control thread.
void console_restore();

// From here on, closing the console, Ctrl+Break, logging off or shutting down
// removes a half-written save and restores the console before the program ends.
void catch_console_close();
