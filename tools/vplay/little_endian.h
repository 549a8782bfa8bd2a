// Numbers as VOC and WAV files keep them: little-endian, of 2, 3 or 4 bytes.
// Freestanding, for every player's VOC walk.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline unsigned le16(const unsigned char* b)
{
    return static_cast<unsigned>(b[0]) | static_cast<unsigned>(b[1]) << 8;
}

inline uint32_t le24(const unsigned char* b)
{
    return le16(b) | static_cast<uint32_t>(b[2]) << 16;
}

inline uint32_t le32(const unsigned char* b)
{
    return le24(b) | static_cast<uint32_t>(b[3]) << 24;
}

// Writes the low `bytes` bytes of `value`, lowest first; returns the end.
inline unsigned char* put_le(unsigned char* out, uint32_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i) & 0xff);
    return out;
}
