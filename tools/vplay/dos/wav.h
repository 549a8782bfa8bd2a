// WAV files of 8- or 16-bit PCM, mono or stereo, read from disk as they play.
#pragma once

#include "route.h"
#include "sound.h"

#include <stddef.h>
#include <stdint.h>

struct wav_source {
    int handle = 0;
    sound_format format{};
    uint32_t left = 0; // bytes of sound not yet read
};

// Reads the header of the file open on `handle` (its start read already in
// `head`, `size` bytes in all); false with the reason why it cannot play.
bool open_wav(wav_source& w, int handle, uint32_t size, const char*& why);

bool next_wav_chunk(void* self, chunk& c);

// Whether the file's first bytes are a WAV file's.
bool is_wav(const unsigned char* head, size_t length);
