// The block structure of Creative Voice (VOC) files: what plays, in what
// order, for how long. libsox decodes the sound; it reads only plain files
// of one kind of sound block, so vplay walks the blocks itself and hands
// libsox one plain stream per run of sound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voc {

// How a run of sound is coded: the codec numbers of the new-format block.
enum codec : unsigned {
    PCM8 = 0,
    ADPCM4 = 1,
    ADPCM3 = 2, // "2.6 bits": three samples a byte
    ADPCM2 = 3,
    PCM16 = 4,
    ALAW = 6,
    MULAW = 7,
};

struct span {
    size_t offset;
    size_t length;
};

// A run of sound (a sound block and its continuations) or a silence.
struct piece {
    bool silent;
    double rate; // frames a second
    unsigned channels;
    unsigned codec;
    bool new_format;        // written as a new-format block (9), else a block 1
    unsigned time_constant; // of block 1, or the word of block 8 when extended
    bool extended;
    size_t first_span; // the sound's bytes in the file: spans[first_span ...]
    size_t span_count;
    uint64_t frames; // as libsox decodes them, or the silence's length
};

// Pieces [first, end) play `times` times in a row.
struct repeat {
    size_t first;
    size_t end;
    unsigned times;
};

struct plan {
    piece* pieces;
    size_t piece_count;
    span* spans;
    size_t span_count;
    repeat* repeats; // in file order, never overlapping
    size_t repeat_count;
    char damage[96]; // the first fault found, "" for a sound file
    double seconds;  // silences and repeats included
};

// Whether the bytes start like a Creative Voice File.
bool is_voc(const unsigned char* file, size_t size);

// The file's blocks as pieces to play. What cannot be played is left out
// and the first such fault described in `damage`. free_plan releases it.
void read_plan(const unsigned char* file, size_t size, plan& p);
void free_plan(plan& p);

// A plain VOC file holding one run of sound, for libsox to decode: allocated
// with malloc, its length in `length`; nullptr when memory runs out.
unsigned char* plain_stream(const plan& p, const piece& sound, const unsigned char* file, size_t& length);

} // namespace voc
