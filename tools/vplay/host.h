// The few calls vplay makes to the operating system, beside libsox's own.
#pragma once

#include <cstdio>

// Drivers can be noisy on standard error while they probe: hide_stderr sends
// it to the null device until restore_stderr gets back what it returned.
int hide_stderr();
void restore_stderr(int saved);

bool is_terminal(std::FILE* stream);

// 0 when the file can be read as sound, or the errno that says why not.
int unreadable(const char* name);

double file_size(const char* name);

double now_seconds();
