// Text helpers over 8-bit codes, shared by the editor's word jumps and the
// play modes' blank entries; nothing here depends on the locale.
#pragma once

// Codes 9 to 13 and 32.
bool is_white(int code);
// Printable ASCII that is neither letter, digit nor blank.
bool is_punct(int code);
// The length of a text; the core has no C library to ask.
int text_length(const char* text);
