// What the DOS player's sources hand out: decoded sound, 16-bit samples in
// frames of one or two channels, a chunk at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct chunk {
    const int16_t* samples = nullptr;
    size_t frames = 0;
    uint32_t rate = 0; // frames a second
    unsigned channels = 1;
};

// A source's next chunk; false at its end.
struct sound_source {
    bool (*next)(void* self, chunk& c);
    void* self;
};

// Where a source decodes to: room for this many frames of two channels,
// and for the bytes they are read from.
constexpr size_t CHUNK_FRAMES = 1024;
constexpr size_t CHUNK_SAMPLES = CHUNK_FRAMES * 2;
constexpr size_t CHUNK_BYTES = 4096;

// The player lends its sources that memory (play.cpp): one plays at a time.
struct scratch {
    unsigned char* bytes;
    int16_t* samples;
};
scratch sound_scratch();
