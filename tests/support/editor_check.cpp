// Invariant checks of the line editor, over the console double. The checks
// run before every key, so they only compare bytes; the message is made once
// something has failed.
#include "support/editor_check.h"

#include <cstring>

#include "double/platform_double.h"
#include "editor/line_editor.h"

namespace {

// Runs the line editor on scripted keys and compares its buffer with a model of the screen before
// each key is read and once more after it returns. The console double records the echo,
// screen_line replays it, and check() names the first rule that is broken. Once a fault is found
// no later check replaces it, and describe() turns it into text at the end.
enum class fault { none, too_long, byte_behind, cursor_outside, screen_differs };

// Refers to the live buffer and screen, so one state made before the edit sees every later change.
struct editor_state {
    const char* buffer;
    int max_length;
    const screen_line& screen;
};

// As long as the edit buffer, 80 characters and the terminator. A length of 3 leaves 78 bytes to
// compare.
constexpr char ZEROS[81] = {};
const screen_line BLANK_LINE;

// Whole-block comparisons: this runs before every key.
fault check(const editor_state& s, int& where)
{
    const size_t n = std::strlen(s.buffer);
    if (n > static_cast<size_t>(s.max_length))
        return fault::too_long;
    if (std::memcmp(s.buffer + n, ZEROS, sizeof ZEROS - n) != 0) {
        where = static_cast<int>(n);
        // Needs no bound, as the comparison has just found a byte that is not zero.
        while (s.buffer[where] == '\0')
            ++where;
        return fault::byte_behind;
    }
    // The column may equal the length: the cursor then stands just behind the last character.
    if (s.screen.column < 0 || s.screen.column > static_cast<int>(n))
        return fault::cursor_outside;
    if (std::memcmp(s.screen.cells, s.buffer, n) != 0)
        return fault::screen_differs;
    // Cells once written behind the text must be blank again. With 3 characters left of 5 shown,
    // cells 3 and 4 are compared.
    if (s.screen.extent > static_cast<int>(n) &&
        std::memcmp(s.screen.cells + n, BLANK_LINE.cells, static_cast<size_t>(s.screen.extent) - n) != 0)
        return fault::screen_differs;
    return fault::none;
}

std::string describe(fault f, int where, const editor_state& s, size_t keys_read)
{
    const std::string n = std::to_string(std::strlen(s.buffer));
    const std::string after = " after " + std::to_string(keys_read) + " keys";
    switch (f) {
    case fault::none:
        break;
    case fault::too_long:
        return "length " + n + after;
    case fault::byte_behind:
        return "byte " + std::to_string(where) + " behind the terminator" + after;
    case fault::cursor_outside:
        return "cursor at " + std::to_string(s.screen.column) + " outside the text" + after;
    case fault::screen_differs:
        return "screen shows \"" + s.screen.shown().substr(0, 90) + "\" for \"" + s.buffer + "\"" + after;
    }
    return std::string();
}

} // namespace

screen_line::screen_line()
{
    std::memset(cells, ' ', sizeof cells);
}

void screen_line::feed(int code)
{
    if (code == 7)
        return;
    if (code == 8) {
        // Moving left erases nothing; a blank has to be echoed over the old glyph to clear it.
        if (column > 0)
            --column;
        return;
    }
    if (column < WIDTH) {
        cells[column] = code == 0 ? ' ' : static_cast<char>(code);
        if (column >= extent)
            extent = column + 1;
    }
    ++column;
}

std::string check_editor(const std::string& start, int max_length, const std::vector<int>& keys)
{
    fake::reset();
    char buffer[81] = {};
    std::memcpy(buffer, start.data(), start.size() < 80 ? start.size() : 80);
    screen_line screen;
    const editor_state state{buffer, max_length, screen};
    size_t fed = 0;
    bool mid_key = false;
    fault failed = fault::none;
    int where = 0;
    size_t failed_at = 0;
    // The count of codes fed outlives each call, so every echoed code reaches the model once.
    const auto check_now = [&] {
        for (; fed < fake::world.echoed.size(); ++fed)
            screen.feed(fake::world.echoed[fed]);
        failed = check(state, where);
        failed_at = fake::world.next_key;
    };
    fake::world.before_key = [&] {
        // Between an extended key's 0 and its scan code the editor is mid-key.
        if (failed == fault::none && !mid_key)
            check_now();
        const size_t next = fake::world.next_key;
        // For the keys 0, 75 the check runs before the 0 and is skipped before the 75. The test of
        // mid_key also keeps a scan code of 0 from being taken for another prefix.
        mid_key = !mid_key && next < fake::world.keys.size() && fake::world.keys[next] == 0;
    };
    fake::world.keys = keys;
    fake::world.keys.push_back(13);
    // Stays -1 when edit_line does not return, and the checks on its result are then skipped.
    int length = -1;
    fake::run_to_exit([&] { length = edit_line(buffer, max_length); });
    if (failed != fault::none)
        return describe(failed, where, state, failed_at);
    if (length >= 0 && length != static_cast<int>(std::strlen(buffer)))
        return "returned " + std::to_string(length) + " for \"" + buffer + "\"";
    // No key follows the final Enter, so its effect is checked here.
    if (length >= 0)
        check_now();
    return describe(failed, where, state, failed_at);
}
