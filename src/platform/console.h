// The console: formatted text to standard output, characters echoed at the
// cursor, and key codes read one at a time in the PC's two-code form.
#pragma once

// printf-style; the program uses "%d" and "%s" only.
void console_write(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style, to standard error, after all that standard output holds.
void console_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts one character at the cursor; returns the code.
int console_putc(int code);

// Waits for one key without echo. An extended key gives 0, then its scan code.
int console_getkey();

inline int console_getkey_echo()
{
    return console_putc(console_getkey());
}

// Codes the echo and the line editor both act on.
constexpr int CODE_BELL = 7;
constexpr int CODE_BACKSPACE = 8; // echoed, the cursor one left
constexpr int CODE_LINE_FEED = 10;
constexpr int CODE_ENTER = 13; // echoed, a carriage return
constexpr int CODE_ESC = 27;

// Scan codes the line editor acts on.
constexpr int KEY_HOME = 71;
constexpr int KEY_LEFT = 75;
constexpr int KEY_RIGHT = 77;
constexpr int KEY_END = 79;
constexpr int KEY_INS = 82;
constexpr int KEY_DEL = 83;
constexpr int KEY_CTRL_LEFT = 115;
constexpr int KEY_CTRL_RIGHT = 116;
