// The consoles' own formatter, and the codes a key read leaves for later.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/console_text.h"

namespace {

// Checks the formatter and the queue of key codes through plain function calls. formatted() passes
// its arguments on as a va_list and checks on each call that the returned length is that of the
// text stored, after any cut. size may be at most 64, the room in text.
std::string formatted(int size, const char* format, ...)
{
    char text[64];
    va_list values;
    va_start(values, format);
    const int length = format_text(text, size, format, values);
    va_end(values);
    EXPECT_EQ(std::string(text).size(), static_cast<size_t>(length));
    return text;
}

TEST(FormatText, ConversionsTheProgramUses)
{
    EXPECT_EQ(formatted(64, "\nEnter song %d of the list: ", 3), "\nEnter song 3 of the list: ");
    EXPECT_EQ(formatted(64, "%d %d %d", 0, -45, 32767), "0 -45 32767");
    EXPECT_EQ(formatted(64, "%d", INT_MIN), std::to_string(INT_MIN));
    EXPECT_EQ(formatted(64, "in %s%s", "C:", "\\SB\\"), "in C:\\SB\\");
    EXPECT_EQ(formatted(64, "%s|%c|100%%", "", 'x'), "|x|100%");
    EXPECT_EQ(formatted(64, "ends in %"), "ends in ");
}

TEST(FormatText, CutAtTheBuffersEnd)
{
    EXPECT_EQ(formatted(6, "%s", "abcdefgh"), "abcde");
    // Size 4 leaves three characters and the terminator, so x123456y is cut inside the number.
    EXPECT_EQ(formatted(4, "x%dy", 123456), "x12");
    EXPECT_EQ(formatted(1, "%s", "abc"), "");
}

TEST(PendingCodes, AnExtendedKeyWaitsForTheNextReadAndRepeats)
{
    pending_codes pending{};
    int code = -1;
    EXPECT_FALSE(take_code(pending, code));
    hold_codes(pending, key_codes{2, {0, 75}}, 1); // Left, repeated once
    std::string taken;
    // The result ends the loop, not the code, as 0 is itself a code; the pair goes round twice.
    while (take_code(pending, code))
        taken += std::to_string(code) + " ";
    EXPECT_EQ(taken, "0 75 0 75 ");
}

} // namespace
