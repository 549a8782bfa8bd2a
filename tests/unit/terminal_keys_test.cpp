// Terminal bytes to PC key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_keys.h"
#include "support/key_script.h"

namespace {

// Feeds bytes; a '|' in the script stands for a pause long enough to end an Esc wait.
codes decode(const std::string& script)
{
    key_decoder d{};
    codes out;
    auto take = [&](const key_codes& k) {
        for (int i = 0; i < k.count; ++i)
            out.push_back(k.code[i]);
    };
    for (char ch : script) {
        if (ch == '|')
            take(decode_pause(d));
        else
            take(decode_byte(d, static_cast<unsigned char>(ch)));
    }
    take(decode_pause(d));
    return out;
}

struct key_case {
    const char* name;
    std::string bytes;
    codes expected;
};

class TerminalKeys : public testing::TestWithParam<key_case> {};

TEST_P(TerminalKeys, Decode)
{
    EXPECT_EQ(decode(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalKeys,
    testing::Values(
        key_case{"printable", "aZ~", {'a', 'Z', '~'}}, key_case{"enter_cr", "\r", {13}},
        key_case{"enter_lf", "\n", {13}}, key_case{"enter_crlf_once", "\r\n\r", {13, 13}},
        key_case{"backspace_del", "\x7f", {8}}, key_case{"backspace_bs", "\b", {8}},
        key_case{"ctrl_c_is_a_code", "\x03", {3}}, key_case{"lone_esc", "\x1b|a", {27, 'a'}},
        key_case{"esc_at_end_of_input", "\x1b", {27}}, key_case{"two_escs", "\x1b\x1b|", {27, 27}},
        key_case{"esc_then_enter", "\x1b\r", {27, 13}}, key_case{"alt_letter_is_no_text", "\x1bx", ext(SCAN_UNKNOWN)},
        key_case{"xterm_arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", ext(72) + ext(80) + ext(77) + ext(75)},
        key_case{"application_arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", ext(72) + ext(80) + ext(77) + ext(75)},
        key_case{"xterm_home_end", "\x1b[H\x1b[F\x1bOH\x1bOF", ext(71) + ext(79) + ext(71) + ext(79)},
        key_case{"vt220_editing_keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
                 ext(71) + ext(82) + ext(83) + ext(79) + ext(73) + ext(81)},
        key_case{"rxvt_home_end", "\x1b[7~\x1b[8~", ext(71) + ext(79)},
        key_case{"xterm_ctrl_arrows", "\x1b[1;5D\x1b[1;5C", ext(115) + ext(116)},
        key_case{"rxvt_ctrl_arrows", "\x1bOd\x1bOc", ext(115) + ext(116)},
        key_case{"old_xterm_ctrl_arrows", "\x1bO5D\x1bO5C", ext(115) + ext(116)},
        key_case{"shift_arrow_is_arrow", "\x1b[1;2D\x1b[d", ext(75) + ext(75)},
        key_case{"ctrl_del", "\x1b[3;5~\x1b[3^", ext(147) + ext(147)},
        key_case{"xterm_f1_to_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", ext(59) + ext(60) + ext(61) + ext(62)},
        key_case{"vt220_f_keys", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
                 ext(59) + ext(63) + ext(64) + ext(68) + ext(133) + ext(134)},
        key_case{"linux_console_f1_f5", "\x1b[[A\x1b[[E", ext(59) + ext(63)}, key_case{"shift_tab", "\x1b[Z", ext(15)},
        key_case{"unknown_csi_consumed_whole", "\x1b[99;99;99zq", ext(SCAN_UNKNOWN) + codes{'q'}},
        key_case{"private_csi_consumed_whole", "\x1b[?1;2c", ext(SCAN_UNKNOWN)},
        key_case{"cut_off_sequence", "\x1b[1;|x", ext(SCAN_UNKNOWN) + codes{'x'}},
        key_case{"control_byte_breaks_sequence", "\x1b[1\r", ext(SCAN_UNKNOWN) + codes{13}},
        key_case{"overlong_sequence", "\x1b[" + std::string(40, '1') + "~a", ext(SCAN_UNKNOWN) + codes{'a'}},
        key_case{"raw_two_code_form", std::string("\0K\0\x1b", 4) + "a", ext(75) + ext(27) + codes{'a'}},
        key_case{"raw_zero_scan", std::string("\0\0", 2) + "b", ext(0) + codes{'b'}},
        key_case{"keypad_enter", "\x1bOM", {13}}),
    by_name());

TEST(TerminalKeysSplit, SequenceOverTwoReadsWaitsForItsEnd)
{
    key_decoder d{};
    EXPECT_EQ(decode_byte(d, 0x1b).count, 0);
    EXPECT_EQ(decode_byte(d, '[').count, 0);
    EXPECT_EQ(decode_byte(d, '1').count, 0);
    EXPECT_TRUE(decode_waiting(d));
    EXPECT_EQ(decode_byte(d, ';').count, 0);
    EXPECT_EQ(decode_byte(d, '5').count, 0);
    const key_codes k = decode_byte(d, 'D');
    ASSERT_EQ(k.count, 2);
    EXPECT_EQ(k.code[0], 0);
    EXPECT_EQ(k.code[1], 115);
    EXPECT_FALSE(decode_waiting(d));
}

} // namespace
