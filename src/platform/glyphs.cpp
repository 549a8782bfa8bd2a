// The PC's code page 437 glyphs for codes that are not printable ASCII, so
// that no raw control byte ever reaches the terminal.
#include "platform/glyphs.h"

namespace {

// Every code as the PC shows it, in UTF-8: code page 437.
// clang-format off
constexpr const char* GLYPHS[256] = {
    " ", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2",  // 0
    "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",  // 8
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8",  // 16
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",  // 24
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 32
    "(", ")", "*", "+", ",", "-", ".", "/",  // 40
    "0", "1", "2", "3", "4", "5", "6", "7",  // 48
    "8", "9", ":", ";", "<", "=", ">", "?",  // 56
    "@", "A", "B", "C", "D", "E", "F", "G",  // 64
    "H", "I", "J", "K", "L", "M", "N", "O",  // 72
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 80
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 88
    "`", "a", "b", "c", "d", "e", "f", "g",  // 96
    "h", "i", "j", "k", "l", "m", "n", "o",  // 104
    "p", "q", "r", "s", "t", "u", "v", "w",  // 112
    "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",  // 120
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",  // 128
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",  // 136
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",  // 144
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",  // 152
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",  // 160
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",  // 168
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",  // 176
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",  // 184
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",  // 192
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",  // 200
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",  // 208
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",  // 216
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",  // 224
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",  // 232
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",  // 240
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",  // 248
};
// clang-format on

int copy(const char* from, char* out)
{
    // Counts the bytes copied and leaves out the terminating zero, so the caller must go by the
    // returned length. Table entries are one to three bytes long, which fits in GLYPH_MAX_BYTES.
    int n = 0;
    while (from[n] != '\0') {
        out[n] = from[n];
        ++n;
    }
    return n;
}

// The one character a table entry holds in UTF-8.
unsigned decode_utf8(const char* s)
{
    // Goes through unsigned char because plain char may be signed: 0xE2 would then widen to
    // 0xFFFFFFE2 and fail the range tests below.
    const auto b = [s](int i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
    if (b(0) < 0x80)
        return b(0);
    // A lead byte below 0xE0 starts a two-byte sequence, five bits and then six: C3 A9 gives 3 <<
    // 6 | 0x29, which is 0xE9.
    if (b(0) < 0xE0)
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    // No table entry is longer than three bytes, so the rest is four, six and six bits: E2 82 A7
    // gives 0x20A7.
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

} // namespace

// Searches the table backwards by decoding each upper entry in turn: 0xE9 matches entry 130.
int glyph_code(unsigned character)
{
    // Control characters pass through here as well, so a typed carriage return stays 13.
    if (character < 128)
        return static_cast<int>(character);
    // Only the upper half: a glyph of a control code typed is not that control key.
    for (int code = 128; code < 256; ++code)
        if (decode_utf8(GLYPHS[code]) == character)
            return code;
    // Characters found only in the lower half end here too, such as U+263A, the glyph of code 1.
    // key_event_codes turns the -1 into 255.
    return -1;
}

int glyph_bytes(int code, bool utf8, char* out)
{
    // Keeps the table index in range for any int: 256 becomes 0 and -1 becomes 255.
    code &= 0xFF;
    // Bell, backspace, line feed and carriage return go out as real controls, since the terminal
    // has to act on them. Other control codes fall through to their glyphs: 27 becomes an arrow
    // and cannot begin an escape sequence.
    switch (code) {
    // Without its own case, 0 would come out as "?" on a terminal that is not UTF-8.
    case 0:
        out[0] = ' '; // an empty cell
        return 1;
    case 7:
        out[0] = '\a';
        return 1;
    case 8:
        out[0] = '\b';
        return 1;
    case 10:
        out[0] = '\n';
        return 1;
    case 13:
        out[0] = '\r';
        return 1;
    default:
        break;
    }
    // 127 is left out because its table entry is a three-byte glyph, while entries 32 to 126 are
    // the same single byte in either mode.
    const bool ascii = code >= 32 && code <= 126;
    // Code 130 gives the two bytes C3 A9 with utf8 set, and a single "?" without it.
    return copy(ascii || utf8 ? GLYPHS[code] : "?", out);
}
