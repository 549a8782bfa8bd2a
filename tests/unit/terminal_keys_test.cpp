// Terminal bytes to PC key codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/terminal_keys.h"
#include "support/key_script.h"

namespace {

// Feeds bytes; a '|' in the script stands for a pause long enough to end an Esc wait.
codes decode(const std::string& script, bool utf8 = false)
{
    key_decoder d{};
    d.utf8 = utf8;
    codes out;
    // One step can give no code, while a sequence is still open, or several, as an extended key
    // gives 0 and then its scan code. Only the first count entries are taken.
    auto take = [&](const key_codes& k) {
        for (int i = 0; i < k.count; ++i)
            out.push_back(k.code[i]);
    };
    for (char ch : script) {
        // A bar is never fed as a key here, so a script can't test that character itself.
        if (ch == '|')
            take(decode_pause(d));
        else
            take(decode_byte(d, static_cast<unsigned char>(ch)));
    }
    // The input's end counts as a last pause. Without it an Esc still held would be lost: "\x1b"
    // alone has to give 27.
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

// ext(n) stands for the two codes 0 and n, so "\x1b[1;5D" has to give 0, 115. A sequence that
// means no known key still gives one SCAN_UNKNOWN and none of its bytes as text, whether it ends
// normally, is cut by a pause or runs too long; a control byte that breaks it is then a key of its
// own. CR LF is one Enter, so "\r\n\r" gives two. Scripts with a zero byte pass their length, as a
// plain literal would stop at the zero.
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

// In a UTF-8 locale a character of several bytes is one key, given as its
// first byte: the editor rings the bell once for it.
class Utf8Keys : public testing::TestWithParam<key_case> {};

TEST_P(Utf8Keys, OneKeyACharacter)
{
    EXPECT_EQ(decode(GetParam().bytes, true), GetParam().expected);
}

// Continuation bytes are swallowed only while a valid lead byte still expects them. In "\xe2\x82x"
// the x comes too early, so it ends the character and is a key itself. A continuation byte with no
// lead, or a byte that can't lead, such as 0xC0 or 0xFF, is its own key. After a raw 0 the byte
// 0xC3 is a scan code and opens no character, so 0xA9 comes through.
INSTANTIATE_TEST_SUITE_P(Characters, Utf8Keys,
                         testing::Values(key_case{"two_bytes", "a\xc3\xa9z", {'a', 0xC3, 'z'}},
                                         key_case{"three_bytes", "\xe2\x82\xac", {0xE2}},
                                         key_case{"four_bytes", "\xf0\x9f\x8e\xb5!", {0xF0, '!'}},
                                         key_case{"two_in_a_row", "\xc3\xa9\xc3\xbc", {0xC3, 0xC3}},
                                         key_case{"cut_short_by_ascii", "\xe2\x82x", {0xE2, 'x'}},
                                         key_case{"cut_short_by_escape", "\xc3\x1b[D", codes{0xC3} + ext(75)},
                                         key_case{"stray_continuation", "\x80\xbf", {0x80, 0xBF}},
                                         key_case{"invalid_lead", "\xc0\xaf\xff", {0xC0, 0xAF, 0xFF}},
                                         key_case{"raw_two_code_form_untouched", std::string("\0\xc3", 2) + "\xa9",
                                                  ext(0xC3) + codes{0xA9}}),
                         by_name());

TEST(TerminalKeysLocale, WithoutUtf8EveryByteIsAKey)
{
    EXPECT_EQ(decode("\xc3\xa9"), (codes{0xC3, 0xA9}));
}

TEST(TerminalKeysSplit, SequenceOverTwoReadsWaitsForItsEnd)
{
    key_decoder d{};
    EXPECT_EQ(decode_byte(d, 0x1b).count, 0);
    EXPECT_EQ(decode_byte(d, '[').count, 0);
    EXPECT_EQ(decode_byte(d, '1').count, 0);
    // The decoder keeps an unfinished sequence in d between calls, so it doesn't matter where a
    // read splits it. This is how a caller learns that it should wait for more bytes or report a
    // pause.
    EXPECT_TRUE(decode_waiting(d));
    EXPECT_EQ(decode_byte(d, ';').count, 0);
    EXPECT_EQ(decode_byte(d, '5').count, 0);
    // Only the final letter completes the key. The 5 after the semicolon turns Left, 75, into
    // Ctrl-Left, 115.
    const key_codes k = decode_byte(d, 'D');
    ASSERT_EQ(k.count, 2);
    EXPECT_EQ(k.code[0], 0);
    EXPECT_EQ(k.code[1], 115);
    EXPECT_FALSE(decode_waiting(d));
}

// Bytes as the host reads them: each chunk one read; "|" makes the wait
// before the next read find nothing.
struct scripted_source {
    std::vector<std::string> chunks;
    size_t next = 0;
    // Counts the reads that return nothing too.
    int reads = 0;
    // Stays -1 while no wait has been asked for, which tells a case without a wait from one with a
    // wait of 0.
    int waited_ms = -1;
};
// The two callbacks below are plain functions with no context argument, so they share the script
// through this variable. The test must set it anew for each case.
scripted_source script;

// Hands out one whole chunk per call and 0 once the chunks are used up, which stands for the end
// of the input. Calls after the end return 0 again.
int scripted_read(unsigned char* buffer, int size)
{
    ++script.reads;
    if (script.next == script.chunks.size())
        return 0;
    const std::string& chunk = script.chunks[script.next++];
    EXPECT_LE(static_cast<int>(chunk.size()), size);
    std::copy(chunk.begin(), chunk.end(), buffer);
    return static_cast<int>(chunk.size());
}

// A "|" is consumed here and so never reaches scripted_read. With no chunks left the answer is
// still true: the end of input counts as something to read, and the read then returns 0.
bool scripted_more_within(int milliseconds)
{
    script.waited_ms = milliseconds;
    if (script.next < script.chunks.size() && script.chunks[script.next] == "|") {
        ++script.next;
        return false;
    }
    return true;
}

struct stream_case {
    const char* name;
    std::vector<std::string> chunks;
    codes expected;
    int reads; // the last one finds the end
};

// The count of reads shows that no read happens while decoded bytes remain. For "x\x1b" there are
// three: the first brings both bytes, the second finds the end and releases the held Esc as 27,
// and the third, on the next call, finds the end again and stops the loop.
TEST(ByteKeys, ReadsOnlyWhenEveryByteIsDecodedAndEndsAfterWhatIsHeld)
{
    const stream_case cases[] = {
        {"sequence_split_over_two_reads", {"a\x1b[", "D"}, {'a', 0, 75}, 3},
        {"esc_then_nothing_within_the_wait", {"\x1b", "|", "[D"}, {27, '[', 'D'}, 3},
        {"esc_held_at_the_end", {"x\x1b"}, {'x', 27}, 3},
        {"several_keys_one_read", {"ab\r"}, {'a', 'b', 13}, 2},
        {"nothing", {}, {}, 1},
    };
    for (const stream_case& c : cases) {
        script = scripted_source{c.chunks};
        // 40 is the Esc wait in milliseconds, which has to reach scripted_more_within unchanged. A
        // value other than the default of 100 shows that the setting is used.
        byte_keys keys{{}, 40, {}, 0, 0};
        codes got;
        key_codes k{};
        while (next_key_codes(keys, {scripted_read, scripted_more_within}, k))
            got.insert(got.end(), k.code, k.code + k.count);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(script.reads, c.reads) << c.name;
        // Cases that never wait leave -1 here and have nothing to compare.
        if (script.waited_ms >= 0) {
            EXPECT_EQ(script.waited_ms, 40) << c.name;
        }
    }
}

TEST(EscWaitSetting, ReadAsNcursesReadsEscdelay)
{
    // Only a text made wholly of digits counts. Unset, empty, signed, blank-led or suffixed texts
    // fall back to 100, so "10ms" is not read as 10. Larger numbers are held at 60000, including
    // one too long for a 64-bit integer.
    const struct {
        const char* text;
        int ms;
    } cases[] = {{nullptr, 100}, {"", 100},        {"0", 0},         {"25", 25},
                 {"3000", 3000}, {"soon", 100},    {"10ms", 100},    {"-5", 100},
                 {" 5", 100},    {"60000", 60000}, {"60001", 60000}, {"99999999999999999999", 60000}};
    for (const auto& c : cases)
        EXPECT_EQ(esc_wait_ms(c.text), c.ms) << (c.text != nullptr ? c.text : "unset");
}

} // namespace
