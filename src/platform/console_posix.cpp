// The console on a POSIX terminal: raw keys from standard input, prompts to
// standard output, echoes to the terminal device.
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/host.h"
#include "platform/posix_terminal.h"
#include "platform/terminal_keys.h"

namespace {

// How long a lone Esc waits for the rest of a key sequence.
constexpr int ESC_WAIT_MS = 50;

constexpr const char* MSG_INPUT_ENDED = "\nInput ended; nothing was saved.\n";

// One buffer for all output, so that prompts and echoes keep their order; it
// is written out before waiting for a key, before the player runs and at the end.
struct output_buffer {
    int fd;
    int length;
    char data[4096];
};
output_buffer out{1, 0, {}};

bool stdout_is_tty = false;
bool echo_ready = false;
int echo_fd = 1;
bool utf8 = false;

termios saved_termios;
volatile sig_atomic_t raw_active = 0;

key_decoder decoder;
key_codes pending_keys;
int pending_next = 0;
unsigned char input[256];
int input_length = 0;
int input_next = 0;

void emit(int fd, const char* data, int length)
{
    if (fd != out.fd || out.length + length > static_cast<int>(sizeof out.data)) {
        console_flush();
        out.fd = fd;
    }
    if (length > static_cast<int>(sizeof out.data)) {
        (void)write_all(fd, data, length); // nowhere left to show it otherwise
        return;
    }
    std::memcpy(out.data + out.length, data, static_cast<size_t>(length));
    out.length += length;
}

void prepare_echo()
{
    if (echo_ready)
        return;
    echo_ready = true;
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0)
        echo_fd = tty;
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Raw input while keys are read: byte at a time, no echo, and the keys that
// would stop, suspend or quote arrive as their codes.
void enter_raw_mode()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    if (!isatty(0) || tcgetattr(0, &saved_termios) != 0)
        return;

    catch_fatal_signals();
    termios raw = saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_active = 1;
    tcsetattr(0, TCSADRAIN, &raw); // keeps keys typed ahead
}

[[noreturn]] void input_ended()
{
    console_restore();
    console_write("%s", MSG_INPUT_ENDED);
    program_exit(1);
}

void queue(const key_codes& keys)
{
    pending_keys = keys;
    pending_next = 0;
}

// Reads more bytes; false at the end of input or on a read error.
bool fill_input()
{
    for (;;) {
        const ssize_t got = read(0, input, sizeof input);
        if (got > 0) {
            input_length = static_cast<int>(got);
            input_next = 0;
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool more_input_within(int milliseconds)
{
    pollfd p{0, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

} // namespace

void console_flush()
{
    if (out.length > 0)
        (void)write_all(out.fd, out.data, out.length);
    out.length = 0;
}

void console_restore()
{
    if (raw_active) {
        raw_active = 0;
        tcsetattr(0, TCSANOW, &saved_termios);
    }
}

void console_write(const char* format, ...)
{
    static bool checked = false;
    if (!checked) {
        checked = true;
        stdout_is_tty = isatty(1) != 0;
    }
    char text[1024];
    va_list values;
    va_start(values, format);
    const int length = vsnprintf(text, sizeof text, format, values);
    va_end(values);
    const int usable =
        length < 0 ? 0 : (length >= static_cast<int>(sizeof text) ? static_cast<int>(sizeof text) - 1 : length);
    for (int i = 0; i < usable; ++i) {
        // A terminal in raw mode moves down without returning; the console shows CR LF.
        if (text[i] == '\n' && stdout_is_tty)
            emit(1, "\r\n", 2);
        else
            emit(1, text + i, 1);
    }
}

int console_putc(int code)
{
    prepare_echo();
    char bytes[GLYPH_MAX_BYTES];
    const int length = glyph_bytes(code & 0xFF, utf8, bytes);
    emit(echo_fd, bytes, length);
    return code;
}

int console_getkey()
{
    for (;;) {
        if (pending_next < pending_keys.count)
            return pending_keys.code[pending_next++];
        // Raw mode first: once a prompt is on screen, keys typed are read raw.
        enter_raw_mode();
        if (input_next == input_length) {
            // Everything written is on screen before the program waits for a key;
            // keys already read in need no flush, so output goes out in batches.
            console_flush();
            if (decode_waiting(decoder) && !more_input_within(ESC_WAIT_MS)) {
                queue(decode_pause(decoder));
                continue;
            }
            if (!fill_input()) {
                if (decode_waiting(decoder)) {
                    queue(decode_pause(decoder));
                    continue;
                }
                input_ended();
            }
        }
        queue(decode_byte(decoder, input[input_next++]));
    }
}
