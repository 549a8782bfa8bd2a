// libsox reads only plain VOC files of one kind of sound block: vplay hands
// it each run of sound the walk meets as such a stream of its own, a block
// at a time while libsox reads it, so that memory stays the same whatever
// the size of the file.
#pragma once

#include "voc_walk.h"

#include <cstddef>
#include <cstdint>

namespace voc {

// A piece's rate in frames a second, as the sound card derives it.
double rate_of(const piece& p);

// The start of a run's plain stream: exactly what libsox reads of it before
// the sound.
constexpr size_t HEAD_ROOM = 64;
size_t run_head(const piece& sound, unsigned char (&to)[HEAD_ROOM]);

// The run's sound as continuation blocks of whole frames, so that every
// block, and the next run, starts on its first channel.
struct plain_stream {
    unsigned char carry[512] = {}; // less than a frame (of up to 255 channels), waiting for the rest
    size_t carry_length = 0;
    uint64_t written = 0; // bytes of sound so far
};

// The run's next block, as much as `to` holds (STREAM_ROOM), or 0 at the
// run's end. A fresh `plain_stream` for each run.
constexpr size_t STREAM_ROOM = 64 * 1024;
size_t stream(plain_stream& s, walk& w, unsigned char* to);

} // namespace voc
