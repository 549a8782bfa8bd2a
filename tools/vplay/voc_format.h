// What the VOC format fixes: the file's header, the block types and the
// codings of sound. Freestanding, for every player's VOC walk.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace voc {

// The bytes that tell a VOC file, and the header they open.
constexpr char SIGNATURE[] = "Creative Voice File\x1a";
constexpr size_t SIGNATURE_LENGTH = 20;
constexpr size_t HEADER_LENGTH = 0x1a;
static_assert(sizeof SIGNATURE == SIGNATURE_LENGTH + 1);

enum block : unsigned {
    END = 0,
    SOUND = 1,
    CONTINUATION = 2,
    SILENCE = 3,
    MARKER = 4,
    TEXT = 5,
    REPEAT = 6,
    REPEAT_END = 7,
    EXTENDED = 8,
    NEW_FORMAT = 9,
};

// A repeat's count that means "for ever".
constexpr unsigned ENDLESS = 0xffff;

enum codec : unsigned {
    PCM8 = 0,
    ADPCM4 = 1,
    ADPCM3 = 2,
    ADPCM2 = 3,
    PCM16 = 4,
    ALAW = 6,
    MULAW = 7,
};

inline bool is_adpcm(unsigned c)
{
    return c == ADPCM4 || c == ADPCM3 || c == ADPCM2;
}

// The fastest sound a VOC file can mean, in frames a second: block 1's
// shortest time constant. Past it a rate is no sound at all, and converting
// it would take all memory.
constexpr uint32_t MAX_HERTZ = 1000000;
// The slowest: below it nothing is heard, and converting it up costs memory
// in proportion. Every format's sound is held to the same bounds.
constexpr uint32_t MIN_HERTZ = 1000;

// Whether the bytes start like a VOC file.
inline bool is_voc(const unsigned char* head, size_t size)
{
    if (size < SIGNATURE_LENGTH)
        return false;
    for (size_t i = 0; i < SIGNATURE_LENGTH; ++i)
        if (head[i] != static_cast<unsigned char>(SIGNATURE[i]))
            return false;
    return true;
}

} // namespace voc
