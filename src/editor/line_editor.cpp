// The line editor. It knows nothing of the screen: it echoes characters and
// code 8 (cursor one left) and so keeps the screen in step with the text.
#include "editor/line_editor.h"

#include "platform/console.h"
#include "text/text.h"

namespace {

constexpr int EXTENDED = 0;
constexpr int CTRL_Y = 25;
constexpr int ESC = 27;

struct line {
    char* text;
    int cursor;
    int max_length;
    bool insert_mode;
    bool fresh;
};

void echo(int code)
{
    console_putc(code);
}

void echo_text(const char* text, int from, int to)
{
    for (int i = from; i < to; ++i)
        echo(static_cast<unsigned char>(text[i]));
}

void echo_backs(int count)
{
    for (int i = 0; i < count; ++i)
        echo(CODE_BACKSPACE);
}

void rub_out()
{
    echo(CODE_BACKSPACE);
    echo(' ');
    echo(CODE_BACKSPACE);
}

// Clears the text from the start, rubbing out one cell per character.
void clear_from_start(line& l, int n)
{
    for (int i = 0; i < n; ++i) {
        l.text[i] = '\0';
        rub_out();
    }
    l.cursor = 0;
}

void erase_all(line& l, int n)
{
    echo_text(l.text, l.cursor, n);
    clear_from_start(l, n);
}

// A word start's left neighbour is a blank; a blank before punctuation does
// not count, so a jump from a dash passes the word start before it.
void word_left(line& l)
{
    char* t = l.text;
    if (l.cursor == 0)
        return;
    int count = t[l.cursor - 1] == ' ' ? 0 : 1;
    while (count < 2 && l.cursor > 0) {
        --l.cursor;
        echo(CODE_BACKSPACE);
        if (t[l.cursor] == ' ' && !is_punct(t[l.cursor + 1]))
            ++count;
        if (count == 2 && t[l.cursor + 1] == ' ')
            count = 1;
    }
    if (l.cursor > 0) {
        echo(t[l.cursor]);
        ++l.cursor;
    }
}

bool word_start_after(const char* t, int c)
{
    return t[c] == ' ' && t[c + 1] != ' ' && !is_punct(t[c + 1]);
}

void word_right(line& l, int n)
{
    char* t = l.text;
    while (l.cursor < n && !word_start_after(t, l.cursor)) {
        echo(t[l.cursor]);
        ++l.cursor;
    }
    if (l.cursor < n) {
        echo(t[l.cursor]);
        ++l.cursor;
    }
}

void delete_at_cursor(line& l, int n)
{
    char* t = l.text;
    const int c = l.cursor;
    if (c < n) {
        for (int j = c; j < n; ++j)
            t[j] = t[j + 1];
        // The last code echoed is the new terminator, which shows as a blank cell.
        echo_text(t, c, n);
    }
    echo(' ');
    echo(CODE_BACKSPACE);
    if (c < n)
        echo_backs(n - c);
}

void backspace(line& l, int n)
{
    char* t = l.text;
    const int c = l.cursor;
    if (c == 0)
        return;
    if (c == n) {
        t[n - 1] = '\0';
        rub_out();
    } else {
        echo(CODE_BACKSPACE);
        for (int j = c; j < n; ++j) {
            echo(static_cast<unsigned char>(t[j]));
            t[j - 1] = t[j];
        }
        echo(' ');
        echo(CODE_BACKSPACE);
        t[n - 1] = '\0';
        echo_backs(n - c);
    }
    --l.cursor;
}

void extended_key(line& l, int scan, int n)
{
    switch (scan) {
    case KEY_HOME:
        echo_backs(l.cursor);
        l.cursor = 0;
        break;
    case KEY_LEFT:
        if (l.cursor > 0) {
            --l.cursor;
            echo(CODE_BACKSPACE);
        }
        break;
    case KEY_RIGHT:
        if (l.cursor < n) {
            echo(static_cast<unsigned char>(l.text[l.cursor]));
            ++l.cursor;
        }
        break;
    case KEY_END:
        echo_text(l.text, l.cursor, n);
        l.cursor = n;
        break;
    case KEY_INS:
        l.insert_mode = !l.insert_mode;
        break;
    case KEY_DEL:
        delete_at_cursor(l, n);
        break;
    case KEY_CTRL_LEFT:
        word_left(l);
        break;
    case KEY_CTRL_RIGHT:
        word_right(l, n);
        break;
    default:
        break;
    }
}

void type_char(line& l, int key, int n)
{
    if (l.fresh) {
        // The first key typed replaces a value nobody has started editing.
        l.fresh = false;
        clear_from_start(l, n);
        n = 0;
    }
    if (l.insert_mode && n == l.max_length)
        return;
    if (l.cursor == l.max_length)
        return;
    char* t = l.text;
    const int c = l.cursor;
    echo(key);
    if (l.insert_mode) {
        for (int j = n; j >= c; --j)
            t[j + 1] = t[j];
        echo_text(t, c + 1, n + 1);
        echo_backs(n - c);
    }
    t[c] = static_cast<char>(key);
    l.cursor = c + 1;
}

} // namespace

int edit_line(char* buffer, int max_length)
{
    line l{buffer, 0, max_length, false, true};
    const int start_length = text_length(buffer);
    echo_text(buffer, 0, start_length);
    l.cursor = start_length;
    if (start_length > max_length)
        return start_length;

    for (;;) {
        const int key = console_getkey();
        const int n = text_length(buffer);
        switch (key) {
        case CODE_ENTER:
            return n;
        case EXTENDED:
            l.fresh = false;
            extended_key(l, console_getkey(), n);
            break;
        case CODE_BACKSPACE:
            l.fresh = false;
            backspace(l, n);
            break;
        case CTRL_Y:
        case ESC:
            l.fresh = false;
            erase_all(l, n);
            break;
        default:
            if (key >= 32 && key <= 126)
                type_char(l, key, n);
            else
                echo(CODE_BELL); // fresh stays as it was
            break;
        }
    }
}
