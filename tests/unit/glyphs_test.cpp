// What a code put at the cursor sends to the terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/glyphs.h"

namespace {

std::string glyph(int code, bool utf8 = true)
{
    char out[GLYPH_MAX_BYTES];
    return std::string(out, static_cast<size_t>(glyph_bytes(code, utf8, out)));
}

TEST(Glyphs, ScreenControlCodes)
{
    EXPECT_EQ(glyph(0), " ");
    EXPECT_EQ(glyph(7), "\a");
    EXPECT_EQ(glyph(8), "\b");
    EXPECT_EQ(glyph(10), "\n");
    EXPECT_EQ(glyph(13), "\r");
}

TEST(Glyphs, CodePage437InUtf8)
{
    EXPECT_EQ(glyph('A'), "A");
    EXPECT_EQ(glyph(1), "\u263A");
    EXPECT_EQ(glyph(3), "\u2665");
    EXPECT_EQ(glyph(9), "\u25CB");
    EXPECT_EQ(glyph(27), "\u2190");
    EXPECT_EQ(glyph(31), "\u25BC");
    EXPECT_EQ(glyph(127), "\u2302");
    EXPECT_EQ(glyph(128), "\u00C7");
    EXPECT_EQ(glyph(176), "\u2591");
    EXPECT_EQ(glyph(219), "\u2588");
    EXPECT_EQ(glyph(225), "\u00DF");
    EXPECT_EQ(glyph(255), "\u00A0");
}

TEST(Glyphs, NoRawControlByteEverReachesTheTerminal)
{
    for (int code = 0; code < 256; ++code) {
        for (bool utf8 : {true, false}) {
            const std::string g = glyph(code, utf8);
            ASSERT_FALSE(g.empty()) << code;
            const unsigned char first = static_cast<unsigned char>(g[0]);
            const bool screen_control = code == 7 || code == 8 || code == 10 || code == 13;
            if (!screen_control) {
                EXPECT_TRUE(first >= 32 && first != 127) << code;
            }
            if (!utf8 && !screen_control && (code < 32 || code > 126) && code != 0) {
                EXPECT_EQ(g, "?") << code;
            }
        }
    }
}

} // namespace
