// Where the terminal's cursor stands within the line being written, so that
// moving left can cross a line wrap: code 8 never goes back onto the row
// above on xterm, on the Windows console and on most terminals.
#pragma once

struct screen_cursor {
    int width;  // the terminal's columns; 0 when unknown, and nothing is adjusted
    int column; // 0 to width; width means the last cell is written and the wrap pending
    int row;    // the cursor's row, counted from the line's first
    int rows;   // the rows the line reaches below its first
};

// A move the terminal does not make by itself: rows up, rows down, then to a
// column (counted from 1; 0 leaves the column as it is).
struct cursor_move {
    int up;
    int down;
    int column;
};

// Follows an echoed code (0 to 255) with the model cursor: the move that goes
// before its glyph, and whether the glyph goes out at all (code 8 that
// crosses a wrap is a move alone). A host that positions the cursor itself
// takes the move from here.
bool cursor_echo_move(screen_cursor& at, int code, cursor_move& move);

// Follows one byte of text written as it is: the move that goes first, where
// a line feed goes below every row the line has reached.
cursor_move cursor_text_move(screen_cursor& at, unsigned char byte);

constexpr int MOTION_MAX_BYTES = 24;

// The move as a terminal's escape sequences.
int cursor_move_bytes(const cursor_move& move, char* out);

// The bytes that put an echoed code at the cursor: its glyph, or the motion
// that code 8 means. Moves the model cursor with the terminal's.
int cursor_echo(screen_cursor& at, int code, bool utf8, char* out);

// Follows one byte of text written as it is; returns the motion the terminal
// is sent first.
int cursor_text(screen_cursor& at, unsigned char byte, char* out);

// The terminal has a new width; the cursor is kept inside it.
void cursor_resize(screen_cursor& at, int width);
