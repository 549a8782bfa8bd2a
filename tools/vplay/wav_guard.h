// A WAV file being written counts its sound in its header only once it is
// all written: the guard counts it from the file's length instead when a
// signal (SIGINT, SIGTERM, SIGHUP) ends vplay in between, so that the file
// plays and can be appended to.
#pragma once

#include <cstdint>

// Guards the WAV file open on `fd`: its sound starts at `data_at` and runs to
// the end in frames of `frame_bytes`; `fact_at`, where not 0, is where its
// fact chunk's count of frames is.
void guard_wav(int fd, uint64_t data_at, unsigned frame_bytes, uint64_t fact_at);
// Once the header counts the sound itself.
void unguard_wav();
