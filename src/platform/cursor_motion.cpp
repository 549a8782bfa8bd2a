// Column and row bookkeeping for the echo, shared by every host: the host
// supplies the width and writes the bytes or makes the moves.
#include "platform/cursor_motion.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/glyphs.h"

namespace {

constexpr int TAB_STOP = 8;

// One cell written: a pending wrap is taken first, as the terminal does.
void advance(screen_cursor& at)
{
    if (at.column == at.width) {
        at.column = 0;
        ++at.row;
        if (at.row > at.rows)
            at.rows = at.row;
    }
    ++at.column;
}

void new_line(screen_cursor& at)
{
    at.column = 0;
    at.row = 0;
    at.rows = 0;
}

// False where a plain 8 does the move.
bool back(screen_cursor& at, cursor_move& move)
{
    // Just past the last column, a plain 8 would land a cell short on xterm.
    if (at.column == at.width) {
        at.column = at.width - 1;
        move.column = at.width;
        return true;
    }
    if (at.column == 0 && at.row > 0) {
        --at.row;
        at.column = at.width - 1;
        move.up = 1;
        move.column = at.width;
        return true;
    }
    if (at.column > 0)
        --at.column;
    return false;
}

} // namespace

bool cursor_echo_move(screen_cursor& at, int code, cursor_move& move)
{
    move = cursor_move{};
    code &= 0xFF;
    if (at.width <= 0)
        return true;
    switch (code) {
    case CODE_BELL:
        break;
    case CODE_BACKSPACE:
        return !back(at, move);
    case CODE_LINE_FEED:
        move = cursor_text_move(at, CODE_LINE_FEED);
        break;
    case CODE_ENTER:
        at.column = 0;
        break;
    default:
        advance(at);
        break;
    }
    return true;
}

cursor_move cursor_text_move(screen_cursor& at, unsigned char byte)
{
    cursor_move move{};
    if (at.width <= 0)
        return move;
    if (byte == CODE_LINE_FEED) {
        move.down = at.rows - at.row;
        new_line(at);
    } else if (byte == CODE_ENTER) {
        at.column = 0;
    } else if (byte == '\t') {
        const int stop = (at.column / TAB_STOP + 1) * TAB_STOP;
        at.column = stop < at.width ? stop : at.width - 1;
    } else if ((byte >= 32 && byte < 127) || byte >= 0xC0) {
        advance(at); // UTF-8 continuation bytes take no cell of their own
    }
    return move;
}

int cursor_move_bytes(const cursor_move& move, char* out)
{
    // Each part short enough for the buffer: a row up, rows down, a column.
    char* at = out;
    const auto room = [&] { return static_cast<size_t>(MOTION_MAX_BYTES - (at - out)); };
    if (move.up > 0)
        at += move.up == 1 ? std::snprintf(at, room(), "\x1b[A") : std::snprintf(at, room(), "\x1b[%dA", move.up);
    if (move.down > 0)
        at += std::snprintf(at, room(), "\x1b[%dB", move.down);
    if (move.column > 0)
        at += std::snprintf(at, room(), "\x1b[%dG", move.column);
    return static_cast<int>(at - out);
}

int cursor_echo(screen_cursor& at, int code, bool utf8, char* out)
{
    cursor_move move{};
    const bool glyph = cursor_echo_move(at, code, move);
    const int length = cursor_move_bytes(move, out);
    if (!glyph)
        return length;
    if (at.width > 0 && (code & 0xFF) == CODE_LINE_FEED) {
        out[length] = '\n';
        return length + 1;
    }
    return length + glyph_bytes(code & 0xFF, utf8, out + length);
}

int cursor_text(screen_cursor& at, unsigned char byte, char* out)
{
    return cursor_move_bytes(cursor_text_move(at, byte), out);
}

void cursor_resize(screen_cursor& at, int width)
{
    if (at.width > 0 && at.column == at.width)
        at.column = at.width - 1; // where the terminal holds a pending wrap
    at.width = width;
    if (width > 0 && at.column > width - 1)
        at.column = width - 1;
}
