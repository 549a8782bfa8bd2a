// What the consoles of every host do alike: the text that console_write and
// console_error format, the codes of a key read ahead of its caller, and
// the message when keyed input ends.
#pragma once

#include <stdarg.h>

#include "platform/terminal_keys.h"

// Formats "%d", "%s", "%c" and "%%" into text: at most size - 1 bytes and a
// terminating zero, the rest cut off. Returns the length written.
int format_text(char* text, int size, const char* format, va_list values);

// The codes of a key read and not yet taken: an extended key's scan code
// waits here for the next read, and a key repeated by the console comes again.
struct pending_codes {
    key_codes keys;
    int next;
    int repeats;
};

void hold_codes(pending_codes& pending, const key_codes& keys, int repeats = 0);
// The next code held, false when there is none.
bool take_code(pending_codes& pending, int& code);

// Keys ended before the dialogue did: said, and the program ends with 1.
constexpr const char* MSG_INPUT_ENDED = "\nInput ended; nothing was saved.\n";
constexpr int INPUT_ENDED_STATUS = 1;
