// The line editor's invariants, checked after every key it reads: the text
// fits, the bytes behind it are zero, and a model screen line fed the echo
// shows exactly the text with the cursor inside it.
#pragma once

#include <string>
#include <vector>

// One screen line as the echo leaves it: glyphs move right, 8 moves left
// (never past the first column), 0 shows as a blank cell, the bell does nothing.
struct screen_line {
    static constexpr int WIDTH = 256;
    char cells[WIDTH];
    int column = 0;
    int extent = 0; // one past the rightmost cell ever written
    screen_line();
    void feed(int code);
    std::string shown() const { return std::string(cells, WIDTH); }
};

// Edits start (at most max_length characters, max_length up to 80) with the
// given key codes, then Enter. Returns an empty text when every check held,
// otherwise what failed first.
std::string check_editor(const std::string& start, int max_length, const std::vector<int>& keys);
