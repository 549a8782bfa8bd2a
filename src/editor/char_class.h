// The character classes of the editor's word jumps and of blank song entries.
#pragma once

// Codes 9 to 13 and 32.
bool is_white(int code);
// Printable ASCII that is neither letter, digit nor blank.
bool is_punct(int code);
