// The console on DOS: keys by direct console input (or the bytes of a
// redirected standard input, read as a pipe's are on the other hosts),
// echoes by the BIOS's teletype output at the cursor, text to standard output.
#include <stdarg.h>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/dos/dos.h"

namespace {

bool input_checked = false;
bool input_is_keyboard = false;

// Redirected input, read in blocks: each byte a code, a 0 and the byte after
// it an extended key, a line feed Enter (once after a carriage return).
struct file_input {
    unsigned char bytes[64];
    int length;
    int next;
    bool scan_next;
    bool after_cr;
};
file_input file{};

// The next byte of the file, or -1 at its end.
int next_byte()
{
    if (file.next == file.length) {
        dos_registers r{0x3F00, STDIN_HANDLE, sizeof file.bytes, near_offset(file.bytes), 0, 0};
        file.length = dos_call(r) ? r.ax : 0;
        file.next = 0;
        if (file.length == 0)
            return -1;
    }
    return file.bytes[file.next++];
}

int file_key()
{
    for (;;) {
        const int byte = next_byte();
        if (byte < 0) {
            console_write("%s", MSG_INPUT_ENDED);
            dos_exit(INPUT_ENDED_STATUS);
        }
        const bool after_cr = file.after_cr;
        file.after_cr = byte == CODE_ENTER && !file.scan_next;
        if (file.scan_next) {
            file.scan_next = false;
            return byte;
        }
        if (byte == 0)
            file.scan_next = true;
        if (byte == CODE_LINE_FEED) {
            if (after_cr)
                continue;
            return CODE_ENTER;
        }
        return byte;
    }
}

// Once, at the first console operation: the dialogue's start, or the end
// of a play run, after every player has run with DOS's own Ctrl+C.
void check_input()
{
    if (input_checked)
        return;
    input_checked = true;
    const unsigned info = dos_device_info(STDIN_HANDLE);
    // At the end of a file, direct console input would give its last byte
    // for ever: only the keyboard is read that way.
    input_is_keyboard = (info & DEVICE_IS_DEVICE) != 0 && (info & DEVICE_CONSOLE_IN) != 0;
    ignore_ctrl_break();
}

// As a DOS program writes text: each line feed as carriage return and line feed.
void write_lines(const char* text, int length, void (*write)(const char*, int))
{
    int start = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        write(text + start, i - start);
        write("\r\n", 2);
        start = i + 1;
    }
    write(text + start, length - start);
}

void write_error(const char* data, int length)
{
    (void)dos_write(STDERR_HANDLE, data, length);
}

int keyboard_key()
{
    dos_registers r{0x0700, 0, 0, 0, 0, 0};
    dos_call(r);
    return r.ax & 0xFF;
}

} // namespace

void console_write(const char* format, ...)
{
    check_input(); // a Ctrl+C typed ahead must not end the program at a prompt
    char text[256];
    va_list values;
    va_start(values, format);
    const int length = format_text(text, sizeof text, format, values);
    va_end(values);
    write_lines(text, length, output_write);
}

void console_error(const char* format, ...)
{
    output_flush(); // what standard output holds comes first
    char text[256];
    va_list values;
    va_start(values, format);
    const int length = format_text(text, sizeof text, format, values);
    va_end(values);
    write_lines(text, length, write_error);
}

int console_putc(int code)
{
    check_input();
    // The BIOS's teletype output does what the echo needs: 7 rings, 8 goes
    // left but never past the first column, 10 down, 13 to the first
    // column, any other code its glyph with wrap and scroll.
    unsigned short page_query = 0x0F00;
    unsigned short page = 0;
    asm volatile("pushw %%bp; int $0x10; popw %%bp" : "+a"(page_query), "=b"(page) : : "cc");
    unsigned short teletype = static_cast<unsigned short>(0x0E00 | (code & 0xFF));
    const unsigned short active = static_cast<unsigned short>(page & 0xFF00);
    asm volatile("pushw %%bp; int $0x10; popw %%bp" : "+a"(teletype) : "b"(active) : "cc", "memory");
    return code;
}

int console_getkey()
{
    check_input();
    // Either way an extended key comes as 0, then its scan code.
    return input_is_keyboard ? keyboard_key() : file_key();
}
