// Cursor bookkeeping across line wraps: text and echoed codes in, the bytes
// the terminal is sent and where the cursor ends out.
#include <gtest/gtest.h>

#include <string>

#include "platform/cursor_motion.h"
#include "support/key_script.h"

namespace {

struct motion_case {
    const char* name;
    int width;
    std::string text;  // written first, as prompts are
    std::string echo;  // codes put at the cursor
    std::string sent;  // what the terminal gets for the echo and the text after it
    std::string after; // text written after the echo
    int column, row;
};

class CursorMotion : public testing::TestWithParam<motion_case> {};

TEST_P(CursorMotion, BytesAndPlace)
{
    const motion_case& c = GetParam();
    screen_cursor at{c.width, 0, 0, 0};
    char out[MOTION_MAX_BYTES + 8];
    for (const char ch : c.text)
        EXPECT_EQ(cursor_text(at, static_cast<unsigned char>(ch), out), 0);
    std::string sent;
    for (const char ch : c.echo)
        sent.append(out, static_cast<size_t>(cursor_echo(at, static_cast<unsigned char>(ch), true, out)));
    for (const char ch : c.after) {
        sent.append(out, static_cast<size_t>(cursor_text(at, static_cast<unsigned char>(ch), out)));
        sent += ch;
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(at.column, c.column);
    EXPECT_EQ(at.row, c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorMotion,
    testing::Values(
        // Where nothing wraps, every code goes out as its glyph alone.
        motion_case{"no_wrap_as_it_is", 80, "\nName: ", "abc\b\b\x07x", "abc\b\b\x07x\n", "\n", 0, 0},
        motion_case{"unknown_width_as_it_is", 0, std::string(100, 'p'), "ab\b\b\b", "ab\b\b\b", "", 0, 0},
        motion_case{"leftmost_column_stays", 10, "", "\b", "\b", "", 0, 0},
        motion_case{"wrap_is_taken_by_the_next_glyph", 4, "ab", "cde", "cde", "", 1, 1},
        // The last cell written: the terminal holds the wrap, so go to the last column itself.
        motion_case{"back_from_pending_wrap", 4, "ab", "cd\b", "cd\x1b[4G", "", 3, 0},
        motion_case{"back_across_a_wrap", 4, "ab", "cde\b\b", "cde\b\x1b[A\x1b[4G", "", 3, 0},
        motion_case{"back_across_two_wraps", 3, "", "abcdefg" + std::string(7, '\b'),
                    "abcdefg\b\x1b[A\x1b[3G\b\b\x1b[A\x1b[3G\b\b", "", 0, 0},
        motion_case{"prompt_that_wraps_itself", 4, "abcdef", "\b\b\b", "\b\b\x1b[A\x1b[4G", "", 3, 0},
        // Leaving the line from a row above its last goes below it first.
        motion_case{"line_feed_below_the_line", 4, "ab", "cdefghi\b\b\b\b\b", "cdefghi\b\x1b[A\x1b[4G\b\b\b\x1b[1B\n",
                    "\n", 0, 0},
        motion_case{"line_feed_on_the_last_row", 4, "ab", "cde", "cde\n", "\n", 0, 0},
        motion_case{"carriage_return_keeps_the_row", 4, "", "abcde\r", "abcde\r", "", 0, 1},
        motion_case{"tab_to_the_next_stop", 20, "\t", "\b", "\b", "", 7, 0},
        motion_case{"utf8_text_one_cell_a_character", 4, "\xc3\xa9\xc3\xa9\xc3\xa9", "xy\b\b", "xy\b\x1b[A\x1b[4G", "",
                    3, 0}),
    by_name());

TEST(CursorResize, KeepsTheCursorInsideTheNewWidth)
{
    screen_cursor at{80, 0, 0, 0};
    char out[MOTION_MAX_BYTES + 8];
    for (int i = 0; i < 80; ++i)
        cursor_echo(at, 'x', true, out);
    cursor_resize(at, 100); // the pending wrap is gone: the cursor is on the last cell it wrote
    EXPECT_EQ(at.column, 79);
    cursor_resize(at, 40);
    EXPECT_EQ(at.column, 39);
    EXPECT_EQ(std::string(out, static_cast<size_t>(cursor_echo(at, 'y', true, out))), "y");
    EXPECT_EQ(at.column, 40);
}

} // namespace
