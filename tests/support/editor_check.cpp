// Invariant checks of the line editor, over the console double.
#include "support/editor_check.h"

#include <cstring>

#include "double/platform_double.h"
#include "editor/line_editor.h"

void screen_line::feed(int code)
{
    if (code == 7)
        return;
    if (code == 8) {
        if (column > 0)
            --column;
        return;
    }
    if (column < static_cast<int>(cells.size()))
        cells[static_cast<size_t>(column)] = code == 0 ? ' ' : static_cast<char>(code);
    ++column;
}

std::string check_editor(const std::string& start, int max_length, const std::vector<int>& keys)
{
    fake::reset();
    char buffer[81] = {};
    std::memcpy(buffer, start.data(), start.size() < 80 ? start.size() : 80);
    screen_line screen;
    size_t fed = 0;
    bool mid_key = false;
    std::string failure;
    auto check = [&] {
        for (; fed < fake::world.echoed.size(); ++fed)
            screen.feed(fake::world.echoed[fed]);
        const int n = static_cast<int>(std::strlen(buffer));
        const std::string where = " after " + std::to_string(fake::world.next_key) + " keys";
        if (n > max_length)
            return "length " + std::to_string(n) + where;
        for (int i = n; i <= 80; ++i)
            if (buffer[i] != '\0')
                return "byte " + std::to_string(i) + " behind the terminator" + where;
        if (screen.column < 0 || screen.column > n)
            return "cursor at " + std::to_string(screen.column) + " outside the text" + where;
        if (screen.cells.compare(0, static_cast<size_t>(n), buffer) != 0 ||
            screen.cells.find_first_not_of(' ', static_cast<size_t>(n)) != std::string::npos)
            return "screen shows \"" + screen.cells.substr(0, 90) + "\" for \"" + buffer + "\"" + where;
        return std::string();
    };
    fake::world.before_key = [&] {
        // Between an extended key's 0 and its scan code the editor is mid-key.
        if (failure.empty() && !mid_key)
            failure = check();
        const size_t next = fake::world.next_key;
        mid_key = !mid_key && next < fake::world.keys.size() && fake::world.keys[next] == 0;
    };
    fake::world.keys = keys;
    fake::world.keys.push_back(13);
    int length = -1;
    fake::run_to_exit([&] { length = edit_line(buffer, max_length); });
    if (failure.empty() && length >= 0 && length != static_cast<int>(std::strlen(buffer)))
        failure = "returned " + std::to_string(length) + " for \"" + buffer + "\"";
    if (failure.empty() && length >= 0)
        failure = check();
    return failure;
}
