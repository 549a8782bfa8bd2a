// Edits one text line in place on the console.
#pragma once

// Edits the zero-terminated text in buffer (room for max_length + 1 bytes,
// zero behind the terminator) until Enter; returns the text's length.
int edit_line(char* buffer, int max_length);
