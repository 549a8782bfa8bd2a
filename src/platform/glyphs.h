// What the terminal is sent for one code put at the cursor.
#pragma once

constexpr int GLYPH_MAX_BYTES = 4;

// Writes the bytes for code (0 to 255) into out; returns how many. Codes the
// PC shows as glyphs come as UTF-8, or as "?" when the terminal is not UTF-8.
int glyph_bytes(int code, bool utf8, char* out);

// The code from 128 up that shows as the given Unicode character (ASCII is
// itself), or -1 when the PC has no such character.
int glyph_code(unsigned character);
