// The console on Windows: key events from the console's input, or bytes when
// standard input is a pipe or a file; text to the console as UTF-16 in code
// page 437's glyphs, and as the bytes themselves to anything else.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdarg>
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/cursor_motion.h"
#include "platform/glyphs.h"
#include "platform/key_events.h"
#include "platform/terminal_keys.h"
#include "platform/windows/process.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

namespace {

sink standard_output{INVALID_HANDLE_VALUE, false};
sink echo_output{INVALID_HANDLE_VALUE, false};

// Where the echo stands on the console, so that it can move back across a
// wrap: code 8 stops at the first column there too. Prompts count unless
// standard output is a file, which takes them off the screen.
screen_cursor screen{};
bool prompts_on_screen = true;

HANDLE input = INVALID_HANDLE_VALUE;
bool input_is_console = false;

pending_codes pending{};
byte_keys piped_keys{{}, ESC_WAIT_MS, {}, 0, 0};

void prepare_output()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    standard_output = sink_for(GetStdHandle(STD_OUTPUT_HANDLE));
    // Echoes go to the console itself, whatever standard output is; without
    // a console they join standard output, and so do they when that is the
    // console, so that prompts and echoes go out as one run.
    echo_output = standard_output;
    if (!standard_output.console) {
        prompts_on_screen = GetFileType(standard_output.handle) != FILE_TYPE_DISK;
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        if (sink_for(console).console)
            echo_output = sink_for(console);
        else if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (echo_output.console && GetConsoleScreenBufferInfo(echo_output.handle, &info))
        screen = screen_cursor{info.dwSize.X, info.dwCursorPosition.X, 0, 0};
}

// The console's width may have changed meanwhile.
void follow_console()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen.width > 0 && GetConsoleScreenBufferInfo(echo_output.handle, &info) && info.dwSize.X != screen.width)
        cursor_resize(screen, info.dwSize.X);
}

// Makes a move the console would not make by itself, from where the cursor
// really is: everything written before it is on the screen first.
void move_on_console(const screen_cursor& before, const cursor_move& move)
{
    if (move.up == 0 && move.down == 0 && move.column == 0)
        return;
    output_flush();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(echo_output.handle, &info))
        return;
    int x = info.dwCursorPosition.X;
    int y = info.dwCursorPosition.Y;
    // Past the last cell, a console that wraps at once (not at the next
    // glyph) already stands on the next row.
    if (before.column == before.width && before.width > 1 && x == 0) {
        --y;
        x = before.width - 1;
    }
    y += move.down - move.up;
    if (move.column > 0)
        x = move.column - 1;
    if (move.down > 0)
        x = 0; // a line feed follows, whatever the console's line end mode
    const auto within = [](int v, int size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); };
    SetConsoleCursorPosition(echo_output.handle, COORD{static_cast<SHORT>(within(x, info.dwSize.X)),
                                                       static_cast<SHORT>(within(y, info.dwSize.Y))});
}

// The dialogue's screen: a line that reaches the last column wraps at the
// next glyph, not at once, as on a terminal and in the cursor model, and
// nothing on screen is read as anything but text, since every code goes out
// as its glyph. A console that refuses the mode (Windows before 10, the
// legacy console) keeps its own and wraps at once, which the moves allow for.
void enter_output_mode()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    prepare_output();
    DWORD mode = 0;
    if (!echo_output.console || !GetConsoleMode(echo_output.handle, &mode))
        return;
    catch_console_close();
    if (SetConsoleMode(echo_output.handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                                               ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN))
        modes_keep_output(echo_output.handle, mode);
}

// Key events while keys are read: no line editing, no echo, and Ctrl+C a key.
void enter_raw_mode()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    input = GetStdHandle(STD_INPUT_HANDLE);
    // A pipe or a file has no console mode. NUL passes for a character
    // device, so the console mode is what tells, not the handle's type.
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) {
        piped_keys.esc_wait = esc_wait_ms(std::getenv("ESCDELAY"));
        return;
    }
    input_is_console = true;
    catch_console_close();
    // Without processed input Ctrl+C is a key; a console that still raises
    // it as an event must not end the program.
    SetConsoleCtrlHandler(nullptr, TRUE);
    modes_keep_input(input, mode);
    SetConsoleMode(input, (mode | ENABLE_EXTENDED_FLAGS) &
                              ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_INPUT));
}

[[noreturn]] void input_ended()
{
    modes_restore();
    console_write("%s", MSG_INPUT_ENDED);
    end_program(INPUT_ENDED_STATUS);
}

// One event from the console; false when the console is gone.
bool read_console_event()
{
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0)
        return false;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return true;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const DWORD held = k.dwControlKeyState;
    const key_event event{k.wVirtualKeyCode,
                          k.wVirtualScanCode,
                          k.uChar.UnicodeChar,
                          (held & SHIFT_PRESSED) != 0,
                          (held & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                          (held & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
    // A key held down may come as one event that counts its repeats.
    hold_codes(pending, key_event_codes(event), k.wRepeatCount > 1 ? k.wRepeatCount - 1 : 0);
    return true;
}

// Piped keys: all output is out before the program waits for more.
int read_bytes(unsigned char* buffer, int size)
{
    output_flush();
    DWORD got = 0;
    return ReadFile(input, buffer, static_cast<DWORD>(size), &got, nullptr) ? static_cast<int>(got) : 0;
}

bool more_bytes_within(int milliseconds)
{
    output_flush();
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD available = 0;
        // A file is never waited for: its bytes are there or it has ended.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        if (GetTickCount() - start >= static_cast<DWORD>(milliseconds))
            return false;
        Sleep(1);
    }
}

constexpr byte_source piped_input{read_bytes, more_bytes_within};

} // namespace

void console_write(const char* format, ...)
{
    prepare_output();
    follow_console();
    char text[1024];
    va_list values;
    va_start(values, format);
    const int usable = format_text(text, sizeof text, format, values);
    va_end(values);
    const bool counted = prompts_on_screen && screen.width > 0;
    if (!standard_output.console && !counted) {
        output_emit(standard_output, text, usable);
        return;
    }
    // The console does tabs and line ends itself; bytes above ASCII are code page 437.
    for (int i = 0; i < usable; ++i) {
        const int code = static_cast<unsigned char>(text[i]);
        char bytes[GLYPH_MAX_BYTES];
        const int n = code < 128 ? (bytes[0] = text[i], 1) : glyph_bytes(code, true, bytes);
        for (int b = 0; counted && b < n; ++b) {
            const screen_cursor before = screen;
            move_on_console(before, cursor_text_move(screen, static_cast<unsigned char>(bytes[b])));
        }
        if (standard_output.console)
            output_emit(standard_output, bytes, n);
        else
            output_emit(standard_output, text + i, 1);
    }
}

void console_error(const char* format, ...)
{
    output_flush(); // what standard output holds comes first
    char text[1024];
    va_list values;
    va_start(values, format);
    const int usable = format_text(text, sizeof text, format, values);
    va_end(values);
    if (usable == 0)
        return;
    // Paths in it are the configuration's bytes, UTF-8 for names of any script.
    const sink error_output = sink_for(GetStdHandle(STD_ERROR_HANDLE));
    if (error_output.console)
        write_console(error_output.handle, text, usable);
    else if (error_output.handle != nullptr && error_output.handle != INVALID_HANDLE_VALUE)
        (void)write_all(error_output.handle, text, usable);
}

int console_putc(int code)
{
    enter_output_mode();
    follow_console();
    if (screen.width > 0) {
        const screen_cursor before = screen;
        cursor_move move{};
        const bool glyph = cursor_echo_move(screen, code, move);
        move_on_console(before, move);
        if (!glyph)
            return code;
    }
    char bytes[GLYPH_MAX_BYTES];
    int length = 1;
    if (echo_output.console)
        length = glyph_bytes(code & 0xFF, true, bytes);
    else
        bytes[0] = (code & 0xFF) == 0 ? ' ' : static_cast<char>(code); // an empty cell
    output_emit(echo_output, bytes, length);
    return code;
}

int console_getkey()
{
    for (;;) {
        int code = 0;
        if (take_code(pending, code))
            return code;
        enter_output_mode();
        enter_raw_mode();
        if (!input_is_console) {
            key_codes codes;
            if (!next_key_codes(piped_keys, piped_input, codes))
                input_ended();
            hold_codes(pending, codes);
            continue;
        }
        output_flush();
        if (!read_console_event())
            input_ended();
    }
}
