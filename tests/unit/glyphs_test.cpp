// What a code put at the cursor sends to the terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/glyphs.h"

namespace {

// Turns one code into the bytes glyph_bytes makes and checks them as a string, first for chosen
// codes and then by a rule for every code from 0 to 255, with UTF-8 on and off. The string is
// built from the returned length, so out needs no terminator.
std::string glyph(int code, bool utf8 = true)
{
    char out[GLYPH_MAX_BYTES];
    return std::string(out, static_cast<size_t>(glyph_bytes(code, utf8, out)));
}

TEST(Glyphs, Table)
{
    const std::pair<int, const char*> cases[] = {
        // Codes that act on the screen rather than show.
        {0, " "},
        {7, "\a"},
        {8, "\b"},
        {10, "\n"},
        {13, "\r"},
        // Code page 437 in UTF-8.
        {'A', "A"},
        {1, "\u263A"},
        {3, "\u2665"},
        {9, "\u25CB"},
        {27, "\u2190"},
        {31, "\u25BC"},
        {127, "\u2302"},
        {128, "\u00C7"},
        {176, "\u2591"},
        {219, "\u2588"},
        {225, "\u00DF"},
        {255, "\u00A0"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(glyph(code), expected) << code;
}

TEST(Glyphs, NoRawControlByteEverReachesTheTerminal)
{
    for (int code = 0; code < 256; ++code) {
        for (bool utf8 : {true, false}) {
            const std::string g = glyph(code, utf8);
            ASSERT_FALSE(g.empty()) << code;
            const unsigned char first = static_cast<unsigned char>(g[0]);
            const bool screen_control = code == 7 || code == 8 || code == 10 || code == 13;
            // The first byte decides: code 219 in UTF-8 starts with 0xE2 and passes, while a raw
            // 27 would start an escape sequence.
            if (!screen_control) {
                EXPECT_TRUE(first >= 32 && first != 127) << code;
            }
            // Codes outside 32 to 126 fall back to a question mark here; 0 is exempt, as the table
            // has it as a blank.
            if (!utf8 && !screen_control && (code < 32 || code > 126) && code != 0) {
                EXPECT_EQ(g, "?") << code;
            }
        }
    }
}

} // namespace
