// What the POSIX console and host files share: output flushing and putting
// the terminal back as it was.
#pragma once

// Writes out everything the console holds back.
void console_flush();
// Restores the terminal's settings; safe to call from a signal handler.
void console_restore();
