// A WAV file being written counts its sound in its header only once it is
// all written: the guard counts it from the file's length instead when a
// signal (SIGINT, SIGTERM, SIGHUP) ends vplay in between, so that the file
// plays and can be appended to.
#pragma once

#include <cstdint>

// Guards the WAV file open on `fd`: its sound starts at `data_at` and runs to
// the end in frames of `frame_bytes`; `fact_at`, where not 0, is where its
// fact chunk's count of frames is, and where WAV_FACT_UNREAD, the header is
// read for it when the signal comes (one still in the writer's buffer then
// has no sound to count either).
void guard_wav(int fd, uint64_t data_at, unsigned frame_bytes, uint64_t fact_at);
constexpr uint64_t WAV_FACT_UNREAD = UINT64_MAX;
// Once the header counts the sound itself.
void unguard_wav();
