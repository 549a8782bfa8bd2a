// The line editor against the console double: text, length and exact echo
// per key script, and a model screen fed the echo over random key streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "double/platform_double.h"
#include "editor/line_editor.h"
#include "platform/console.h"
#include "support/editor_check.h"
#include "support/key_script.h"

namespace {

// Runs edit_line on scripted keys and judges it by what it echoes as well as by the buffer it
// leaves. The table tests reset the console double, queue codes that end in Enter, call edit_line
// and feed the echo to a screen_line, which shows what a user would see and where the cursor is.
// The double's world is shared by the tests, so the reset must come before the keys are queued.
// The last test hands random texts and keys to check_editor instead.
constexpr int ENTER = 13;
constexpr int BS = 8;
constexpr int ESC = 27;
constexpr int CTRL_Y = 25;
constexpr int TAB = 9;

// Rubs out the character left of the cursor: back onto it, a blank over it, and back again, so the
// cursor ends one column to the left.
const codes RUB = {BS, ' ', BS};
const codes HOME = ext(KEY_HOME), LEFT = ext(KEY_LEFT), RIGHT = ext(KEY_RIGHT), END = ext(KEY_END), INS = ext(KEY_INS),
            DEL = ext(KEY_DEL), WORD_LEFT = ext(KEY_CTRL_LEFT), WORD_RIGHT = ext(KEY_CTRL_RIGHT), F1 = ext(59);

struct result {
    std::string text;
    int length;
    codes echo;
};

// start may be at most 80 bytes, as buffer holds 81; it is copied without its terminator, which
// the zeroed buffer supplies. Enter is added here, so a script must not hold its own, or the keys
// after it would stay unread.
result edit(const std::string& start, const codes& keys, int max_length = 80)
{
    fake::reset();
    fake::world.keys = keys + codes{ENTER};
    char buffer[81] = {};
    std::memcpy(buffer, start.data(), start.size());
    const int length = edit_line(buffer, max_length);
    EXPECT_EQ(fake::world.next_key, fake::world.keys.size()) << "keys left unread";
    // Starts at the terminator itself, so a shortened line must clear what it held: hello cut to
    // hell needs bytes 4 to 80 zero.
    for (int i = length; i <= 80; ++i)
        EXPECT_EQ(buffer[i], '\0') << "byte " << i << " behind the terminator";
    return {buffer, length, fake::world.echoed};
}

struct edit_case {
    const char* name;
    std::string start;
    codes keys;
    std::string expected;
    codes echo; // the echo after the starting text; empty when not checked
};

class LineEditor : public testing::TestWithParam<edit_case> {};

TEST_P(LineEditor, GivesTextLengthAndEcho)
{
    const edit_case& c = GetParam();
    const result r = edit(c.start, c.keys);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.length, static_cast<int>(c.expected.size()));
    const codes start_echo = text(c.start);
    ASSERT_GE(r.echo.size(), start_echo.size());
    EXPECT_EQ(codes(r.echo.begin(), r.echo.begin() + static_cast<long>(start_echo.size())), start_echo);
    // An empty c.echo does not mean that silence is expected; it leaves the judging to the screen
    // check below.
    if (!c.echo.empty()) {
        EXPECT_EQ(codes(r.echo.begin() + static_cast<long>(start_echo.size()), r.echo.end()), c.echo);
    }
    screen_line s;
    for (int code : r.echo)
        s.feed(code);
    EXPECT_EQ(s.shown().substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(s.shown().find_first_not_of(' ', c.expected.size()), std::string::npos);
}

const std::string TEN = "0123456789";
const std::string EIGHTY = TEN + TEN + TEN + TEN + TEN + TEN + TEN + TEN;

// In backspace_inside, three Lefts put the cursor on column 2 of hello, one more step back reaches
// the e, llo is written from there, a blank wipes the old o, and four steps back end on column 1.
// A printable first key replaces the starting text; Tab's bell leaves that rule in force, but F1,
// Backspace or a cursor key ends it, which is why full_line_drops_appended presses End first.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditor,
    testing::Values(
        edit_case{"typing_into_empty", "", text("abc"), "abc", text("abc")},
        edit_case{"first_key_replaces_prefilled", "hello", text("x"), "x", times(5, RUB) + text("x")},
        edit_case{"left_then_overtype", "hello", LEFT + text("x"), "hellx", codes{BS, 'x'}},
        edit_case{"home_ins_inserts", "hello", HOME + INS + text("x"), "xhello",
                  times(5, {BS}) + text("xhello") + times(5, {BS})},
        edit_case{"ins_again_overtypes", "hello", HOME + INS + text("x") + INS + text("y"), "xyello", {}},
        edit_case{"insert_twice", "hello", HOME + INS + text("xy"), "xyhello", {}},
        edit_case{"backspace_at_end", "hello", codes{BS}, "hell", RUB},
        edit_case{"backspace_inside", "hello", LEFT + LEFT + LEFT + codes{BS}, "hllo",
                  codes{BS, BS, BS} + codes{BS} + text("llo") + codes{' ', BS} + times(3, {BS})},
        edit_case{"backspace_at_start", "hello", HOME + codes{BS}, "hello", times(5, {BS})},
        edit_case{"del_at_start", "hello", HOME + DEL, "ello",
                  times(5, {BS}) + text("ello") + codes{0, ' ', BS} + times(5, {BS})},
        edit_case{"del_inside", "hello", LEFT + LEFT + DEL, "helo",
                  codes{BS, BS} + text("o") + codes{0, ' ', BS} + times(2, {BS})},
        edit_case{"del_at_end_changes_nothing", "hello", DEL, "hello", codes{' ', BS}},
        edit_case{"esc_from_inside", "hello", LEFT + LEFT + codes{ESC}, "", codes{BS, BS} + text("lo") + times(5, RUB)},
        edit_case{"ctrl_y_from_start", "hello", HOME + codes{CTRL_Y}, "",
                  times(5, {BS}) + text("hello") + times(5, RUB)},
        edit_case{"esc_then_typing", "hello", codes{ESC} + text("ab"), "ab", times(5, RUB) + text("ab")},
        edit_case{"bell_keeps_replace_rule", "hello", codes{TAB} + text("x"), "x",
                  codes{7} + times(5, RUB) + text("x")},
        edit_case{"bell_for_unused_codes", "", codes{1, 127, 200, 31} + text("a"), "a", codes{7, 7, 7, 7, 'a'}},
        edit_case{"f1_ends_replace_rule", "hello", F1 + text("x"), "hellox", text("x")},
        edit_case{"backspace_ends_replace_rule", "hello", codes{BS} + text("x"), "hellx", RUB + text("x")},
        edit_case{"home_and_end", "hello", HOME + END + text("!"), "hello!", times(5, {BS}) + text("hello!")},
        edit_case{"right_passes_a_character", "hello", HOME + RIGHT + text("a"), "hallo", {}},
        edit_case{"right_at_end_does_nothing", "hi", RIGHT + text("!"), "hi!", text("!")},
        edit_case{"unlisted_scan_code", "hi", ext(200) + text("!"), "hi!", text("!")},
        edit_case{"enter_keeps_prefilled", "hello", {}, "hello", {}},
        edit_case{"full_line_drops_appended", EIGHTY, END + text("x"), EIGHTY, {}},
        edit_case{"full_line_drops_inserts_anywhere", EIGHTY, HOME + INS + text("x"), EIGHTY, times(80, {BS})},
        edit_case{"full_line_overtype_inside", EIGHTY, LEFT + text("x"), EIGHTY.substr(0, 79) + "x", codes{BS, 'x'}},
        edit_case{"fresh_replace_of_full_line", EIGHTY, text("x"), "x", {}},
        edit_case{"typing_stops_at_limit", "", text(EIGHTY + "xy"), EIGHTY, text(EIGHTY)}),
    by_name());

// Word jumps: the cursor positions reached, read off the model screen.
struct jump_case {
    const char* name;
    std::string start;
    codes keys; // moves before the jumps
    int jump_key;
    std::vector<int> stops;
};

class WordJump : public testing::TestWithParam<jump_case> {};

TEST_P(WordJump, StopsWhereExpected)
{
    const jump_case& c = GetParam();
    fake::reset();
    std::vector<int> columns;
    screen_line s;
    size_t fed = 0;
    int keys_read = 0;
    const int setup_keys = static_cast<int>(c.keys.size());
    // Runs before each code is read, when the echo of the codes before it is complete. fed marks
    // how much the model has had, so no echo is fed twice.
    fake::world.before_key = [&] {
        for (; fed < fake::world.echoed.size(); ++fed)
            s.feed(fake::world.echoed[fed]);
        // A stop is where the cursor rests after a whole jump (0 and scan read).
        if (keys_read > setup_keys && (keys_read - setup_keys) % 2 == 0)
            columns.push_back(s.column);
        // Counts codes, not keys: with HOME as setup, setup_keys is 2, so the first stop is taken
        // at 4 codes read and the last just before Enter.
        ++keys_read;
    };
    codes keys = c.keys;
    for (size_t i = 0; i < c.stops.size(); ++i)
        keys = keys + ext(c.jump_key);
    fake::world.keys = keys + codes{ENTER};
    char buffer[81] = {};
    std::memcpy(buffer, c.start.data(), c.start.size());
    edit_line(buffer, 80);
    EXPECT_EQ(columns, c.stops);
    EXPECT_EQ(std::string(buffer), c.start);
}

// Columns count from 0. From the dash in "ab cd -e" a left jump passes cd and reaches 0, while two
// blanks before the dash make it stop at 3. Going right, "x -y z" skips -y and lands on the z at
// 5.
INSTANTIATE_TEST_SUITE_P(
    Jumps, WordJump,
    testing::Values(jump_case{"left_over_words", "one two three", {}, KEY_CTRL_LEFT, {8, 4, 0}},
                    jump_case{"right_over_words", "one two three", HOME, KEY_CTRL_RIGHT, {4, 8, 13}},
                    jump_case{"left_from_dash_passes_word", "ab cd -e", LEFT + LEFT, KEY_CTRL_LEFT, {0}},
                    jump_case{"left_from_dash_after_two_blanks", "ab cd  -x", LEFT + LEFT, KEY_CTRL_LEFT, {3}},
                    jump_case{"left_never_lands_after_leading_blank", " ab", {}, KEY_CTRL_LEFT, {0}},
                    jump_case{"right_skips_dashed_word", "x -y z", HOME, KEY_CTRL_RIGHT, {5}},
                    jump_case{"left_at_start_stays", "abc", HOME, KEY_CTRL_LEFT, {0}},
                    jump_case{"right_at_end_stays", "abc", {}, KEY_CTRL_RIGHT, {3}}),
    by_name());

// No Enter is queued: a text already longer than max_length is echoed and its length, 6, returned
// before any key is asked for.
TEST(LineEditorLimits, OverlongTextReturnsWithoutReadingKeys)
{
    fake::reset();
    char buffer[81] = "abcdef";
    EXPECT_EQ(edit_line(buffer, 4), 6);
    EXPECT_EQ(fake::world.next_key, 0u);
    EXPECT_EQ(fake::world.echoed, text("abcdef"));
}

// Random key streams over random starting texts: after every key the text
// fits, the bytes behind it are zero, and the screen shows exactly the text
// with the cursor inside it.
TEST(LineEditorProperty, ScreenAlwaysShowsTheText)
{
    // The fixed seed and plain remainders repeat the same streams on every run, so a failing round
    // can be reproduced.
    std::mt19937 random(20261222);
    // Repeats are weights: 0, which opens an extended key, is 4 of 17 entries. Enter is left out,
    // as it would end the edit with keys still to come.
    const int palette[] = {'a', 'b', ' ', ' ', '-', '.', 'z', BS, ESC, CTRL_Y, TAB, 1, 127, 0, 0, 0, 0};
    const int scans[] = {KEY_HOME, KEY_LEFT, KEY_RIGHT, KEY_END, KEY_INS, KEY_DEL, KEY_CTRL_LEFT, KEY_CTRL_RIGHT, 59};
    for (int round = 0; round < 3000; ++round) {
        const int max_length = 1 + static_cast<int>(random() % 12);
        std::string start;
        const int start_length = static_cast<int>(random() % static_cast<unsigned>(max_length + 1));
        for (int i = 0; i < start_length; ++i)
            start += "ab -.c"[random() % 6];
        codes keys;
        for (int i = 0; i < 60; ++i) {
            const int k = palette[random() % std::size(palette)];
            keys.push_back(k);
            // A 0 needs its scan code right behind it, or the next key would be taken as one; 60
            // keys thus make 60 to 120 codes.
            if (k == 0)
                keys.push_back(scans[random() % std::size(scans)]);
        }
        ASSERT_EQ(check_editor(start, max_length, keys), "") << "round " << round << ", start \"" << start << "\"";
    }
}

} // namespace
