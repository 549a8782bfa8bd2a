// Console key events (as Windows reports them) to PC key codes.
#include <gtest/gtest.h>

#include "platform/glyphs.h"
#include "platform/key_events.h"
#include "support/key_script.h"

namespace {

// Virtual key codes of the keys below.
constexpr unsigned VK_BACK = 0x08, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
                   VK_ESCAPE = 0x1B, VK_HOME = 0x24, VK_LEFT = 0x25, VK_RIGHT = 0x27, VK_DELETE = 0x2E, VK_F1 = 0x70,
                   VK_LSHIFT = 0xA0, VK_CAPITAL = 0x14;

// event holds the virtual key, the scan code, the character (0 for none), then Shift, Ctrl and
// Alt. expected lists the codes in the order they are read, and is empty where the event gives
// nothing to read.
struct event_case {
    const char* name;
    key_event event;
    codes expected;
};

class KeyEvents : public testing::TestWithParam<event_case> {};

TEST_P(KeyEvents, Codes)
{
    // The first k.count entries of k.code are the result, so comparing the range as a codes value
    // checks how many there are as well as what they are.
    const key_codes k = key_event_codes(GetParam().event);
    EXPECT_EQ(codes(k.code, k.code + k.count), GetParam().expected);
}

// An extended key gives 0 and then a second number, which a modifier can change: Left is 75,
// Ctrl+Left 115, Alt+Left 155. Alt+X gives 0 and 45 though the event carries an x, but Ctrl and
// Alt together are how AltGr arrives, so there the character @ wins. Modifier and lock keys have
// scan codes too and must still give nothing, or pressing Shift alone would count as a key.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEvents,
    testing::Values(event_case{"letter", {'A', 30, 'a', false, false, false}, {'a'}},
                    event_case{"shifted_letter", {'A', 30, 'A', true, false, false}, {'A'}},
                    event_case{"enter", {VK_RETURN, 28, 13, false, false, false}, {13}},
                    event_case{"backspace", {VK_BACK, 14, 8, false, false, false}, {8}},
                    event_case{"esc", {VK_ESCAPE, 1, 27, false, false, false}, {27}},
                    event_case{"esc_without_its_character", {VK_ESCAPE, 1, 0, false, false, false}, {27}},
                    event_case{"ctrl_c_is_a_code", {'C', 46, 3, false, true, false}, {3}},
                    event_case{"left", {VK_LEFT, 75, 0, false, false, false}, ext(75)},
                    event_case{"shift_left_is_left", {VK_LEFT, 75, 0, true, false, false}, ext(75)},
                    event_case{"ctrl_left", {VK_LEFT, 75, 0, false, true, false}, ext(115)},
                    event_case{"ctrl_right", {VK_RIGHT, 77, 0, false, true, false}, ext(116)},
                    event_case{"ctrl_home", {VK_HOME, 71, 0, false, true, false}, ext(119)},
                    event_case{"alt_left", {VK_LEFT, 75, 0, false, false, true}, ext(155)},
                    event_case{"del", {VK_DELETE, 83, 0, false, false, false}, ext(83)},
                    event_case{"f1", {VK_F1, 59, 0, false, false, false}, ext(59)},
                    event_case{"shift_f1", {VK_F1, 59, 0, true, false, false}, ext(84)},
                    event_case{"alt_letter_as_the_bios_gives_it", {'X', 45, 'x', false, false, true}, ext(45)},
                    event_case{"altgr_types_its_character", {'Q', 16, '@', false, true, true}, {'@'}},
                    event_case{"code_page_437_letter", {0xBA, 26, 0x00FC, false, false, false}, {0x81}},
                    event_case{"character_the_pc_lacks", {0, 0, 0x20AC, false, false, false}, {255}},
                    event_case{"shift_alone", {VK_SHIFT, 42, 0, true, false, false}, {}},
                    event_case{"left_shift_alone", {VK_LSHIFT, 42, 0, true, false, false}, {}},
                    event_case{"ctrl_alone", {VK_CONTROL, 29, 0, false, true, false}, {}},
                    event_case{"alt_alone", {VK_MENU, 56, 0, false, false, true}, {}},
                    event_case{"caps_lock", {VK_CAPITAL, 58, 0, false, false, false}, {}},
                    event_case{"no_key_at_all", {0, 0, 0, false, false, false}, {}}),
    by_name());

// glyph_code goes from a Unicode character back to its code and answers -1 where no key code fits.
// 255 could not say that, being the no-break space, although in the table above a typed € does end
// up as 255.
TEST(GlyphCode, UpperHalfOfCodePage437)
{
    EXPECT_EQ(glyph_code('a'), 'a');
    EXPECT_EQ(glyph_code(0x00C7), 128); // Ç
    EXPECT_EQ(glyph_code(0x2591), 176); // ░
    EXPECT_EQ(glyph_code(0x00A0), 255);
    EXPECT_EQ(glyph_code(0x263A), -1); // ☺ is code 1's glyph, not a key
    EXPECT_EQ(glyph_code(0x20AC), -1); // €
}

} // namespace
