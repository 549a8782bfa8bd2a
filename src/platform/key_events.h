// Turns a console's key event (a key's PC scan code, the character it types
// and the modifiers held) into the PC's key codes.
#pragma once

#include "platform/terminal_keys.h"

struct key_event {
    unsigned virtual_key; // the console's name for the key, to tell modifier keys apart
    unsigned scan;        // the PC scan code
    unsigned character;   // the UTF-16 unit typed, 0 for none
    bool shift, ctrl, alt;
};

// Modifier keys alone give nothing; a character gives its code; a key
// without one gives 0 and its scan code with the modifiers applied.
key_codes key_event_codes(const key_event& event);
