// The little C runtime of the DOS programs: the memory functions gcc calls
// by itself, 64-bit division, and a formatter for the conversions used here.
#pragma once

#include <stdarg.h>

// Formats "%d", "%s", "%c" and "%%" into out, at most size - 1 bytes and a
// terminating zero; returns the length written.
int format_text(char* out, int size, const char* format, va_list values);
