// A stdio file read and written at a place, with 64-bit offsets on every
// host: the WAV writers' look at their file's header, and the counts they
// write back into it.
#pragma once

#include "wav_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

bool seek_to(std::FILE* f, uint64_t at);
// Where the file is; false when it cannot say.
bool position_of(std::FILE* f, uint64_t& at);
bool write_at(std::FILE* f, uint64_t at, const unsigned char* bytes, size_t count);
// The file's bytes, to read its header: each read moves its position.
wav_bytes bytes_of(std::FILE* f);
