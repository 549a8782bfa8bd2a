// The console on a POSIX terminal: raw keys from standard input, prompts to
// standard output, echoes to the terminal device.
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/cursor_motion.h"
#include "platform/glyphs.h"
#include "platform/posix/process.h"
#include "platform/terminal_keys.h"

namespace {

bool prepared = false;
int echo_fd = 1;
bool echo_on_terminal = false; // glyphs for a screen, the codes themselves elsewhere
bool locale_read = false;
bool utf8 = false;
bool stdout_on_screen = true; // a file takes the prompts off the screen

// Where the echo stands on the terminal, so that it can move back across a wrap.
screen_cursor screen{};
// Text written before the first echo or key, from its last line feed on. The
// terminal is looked at only then, so that a run that shows no echo (the
// usage text, a play run) starts as fast as it can; the prompt it follows is
// short.
char line_so_far[1024];
int line_so_far_length = 0;
volatile sig_atomic_t width_changed = 0;
volatile sig_atomic_t resumed = 0;

termios raw_termios;

byte_keys input_keys{{}, ESC_WAIT_MS, {}, 0, 0};
pending_codes pending{};

int terminal_width()
{
    winsize size{};
    return ioctl(echo_fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void on_resize(int)
{
    width_changed = 1;
}

// Handlers here only note or restore, so that reads go on where they were.
void catch_signal(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Once, before the first echo or key: where the echo goes, the Esc wait,
// and the terminal's width and its changes.
void prepare()
{
    if (prepared)
        return;
    prepared = true;
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0)
        echo_fd = tty;
    input_keys.esc_wait = esc_wait_ms(std::getenv("ESCDELAY"));
    struct stat st {};
    stdout_on_screen = fstat(1, &st) != 0 || !S_ISREG(st.st_mode);
    echo_on_terminal = isatty(echo_fd) != 0;
    if (echo_on_terminal) {
        catch_signal(SIGWINCH, on_resize);
        screen.width = terminal_width();
    }
    if (stdout_on_screen) {
        char motion[MOTION_MAX_BYTES]; // none: the text holds no line feed
        for (int i = 0; i < line_so_far_length; ++i)
            cursor_text(screen, static_cast<unsigned char>(line_so_far[i]), motion);
    }
}

void note_before_echo(char byte)
{
    if (byte == '\n')
        line_so_far_length = 0;
    else if (line_so_far_length < static_cast<int>(sizeof line_so_far))
        line_so_far[line_so_far_length++] = byte;
}

// The locale decides how glyphs are shown and typed characters read. Only
// the dialogue needs it: loading it would add a sixth to every run's start.
void read_locale()
{
    if (locale_read)
        return;
    locale_read = true;
    std::setlocale(LC_CTYPE, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    input_keys.decoder.utf8 = utf8;
}

// The width may have changed meanwhile; after a stop the shell has written on
// the screen, so the echo goes on from the fresh line it left.
void follow_terminal()
{
    if (resumed) {
        resumed = 0;
        width_changed = 1;
        screen = screen_cursor{screen.width, 0, 0, 0};
    }
    if (width_changed) {
        width_changed = 0;
        cursor_resize(screen, terminal_width());
    }
}

bool in_foreground()
{
    return tcgetpgrp(0) == getpgrp();
}

// A stop from outside gives the terminal back as it was, and the shell its
// job control; the program then stops as the signal would have it.
void on_stop(int)
{
    const int saved_errno = errno;
    terminal_put_back();
    default_action(SIGTSTP);
    catch_signal(SIGTSTP, on_stop); // continued: the next stop too
    errno = saved_errno;
}

// Going on after a stop: raw again, once the program is back in the foreground.
void on_continue(int)
{
    const int saved_errno = errno;
    if (terminal_kept() && in_foreground())
        tcsetattr(0, TCSANOW, &raw_termios);
    resumed = 1;
    errno = saved_errno;
}

// Raw input while keys are read: byte at a time, no echo, and the keys that
// would stop, suspend or quote arrive as their codes.
void enter_raw_mode()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    termios saved_termios;
    if (!isatty(0) || tcgetattr(0, &saved_termios) != 0)
        return;

    catch_fatal_signals();
    termios raw = saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Output stays as it was, line feeds ending lines: prompts that reach the
    // terminal through a pipe (vimmor -c | tee log) do not stair-step.
    raw.c_oflag |= OPOST | ONLCR;
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_termios = raw;
    terminal_keep(saved_termios);
    catch_signal(SIGTSTP, on_stop);
    catch_signal(SIGCONT, on_continue);
    tcsetattr(0, TCSADRAIN, &raw); // keeps keys typed ahead
}

[[noreturn]] void input_ended()
{
    terminal_restore();
    console_write("%s", MSG_INPUT_ENDED);
    end_program(INPUT_ENDED_STATUS);
}

// Everything written is on screen before the program waits for a key; keys
// already read in need no flush, so output goes out in batches.
int read_input(unsigned char* buffer, int size)
{
    output_flush();
    for (;;) {
        const ssize_t got = read(0, buffer, static_cast<size_t>(size));
        if (got >= 0 || errno != EINTR)
            return got > 0 ? static_cast<int>(got) : 0;
    }
}

bool more_input_within(int milliseconds)
{
    output_flush();
    pollfd p{0, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

constexpr byte_source standard_input{read_input, more_input_within};

} // namespace

void console_write(const char* format, ...)
{
    if (prepared)
        follow_terminal();
    char text[1024];
    va_list values;
    va_start(values, format);
    const int length = format_text(text, sizeof text, format, values);
    va_end(values);
    for (int i = 0; i < length; ++i) {
        if (!prepared) {
            note_before_echo(text[i]);
        } else if (stdout_on_screen) {
            char motion[MOTION_MAX_BYTES];
            const int moves = cursor_text(screen, static_cast<unsigned char>(text[i]), motion);
            if (moves > 0)
                output_emit(echo_fd, motion, moves);
        }
        output_emit(1, text + i, 1);
    }
}

void console_error(const char* format, ...)
{
    output_flush(); // what standard output holds comes first
    char text[1024];
    va_list values;
    va_start(values, format);
    const int length = format_text(text, sizeof text, format, values);
    va_end(values);
    (void)write_all(2, text, length);
}

int console_putc(int code)
{
    prepare();
    if (!echo_on_terminal) {
        // A pipe or a file gets the codes themselves, the same bytes in every
        // locale; 0 is the empty cell it shows as.
        const char byte = (code & 0xFF) == 0 ? ' ' : static_cast<char>(code);
        output_emit(echo_fd, &byte, 1);
        return code;
    }
    read_locale();
    follow_terminal();
    char bytes[MOTION_MAX_BYTES + GLYPH_MAX_BYTES];
    const int length = cursor_echo(screen, code, utf8, bytes);
    output_emit(echo_fd, bytes, length);
    return code;
}

int console_getkey()
{
    for (;;) {
        int code = 0;
        if (take_code(pending, code))
            return code;
        // Raw mode first: once a prompt is on screen, keys typed are read raw.
        prepare();
        read_locale();
        enter_raw_mode();
        key_codes codes;
        if (!next_key_codes(input_keys, standard_input, codes))
            input_ended();
        hold_codes(pending, codes);
    }
}
