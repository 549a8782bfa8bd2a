// What vplay knows of a WAV file's header, for its two writers (a new file
// through libsox, and adding to the end of one): where the chunks are and
// what the format says, read from the file's bytes however the caller gets
// them, and the counts and bounds the header takes once sound is added.
// No file is touched here.
#pragma once

#include <cstddef>
#include <cstdint>

// The file as the reader sees it: `read` copies `count` bytes from `at`,
// false when they are not all there.
struct wav_bytes {
    bool (*read)(void* data, uint64_t at, unsigned char* to, size_t count);
    void* data;
    uint64_t length; // the file's
};

// The first `length` bytes of a file, read already.
wav_bytes wav_bytes_in(const unsigned char* bytes, size_t length);

// A WAV file vplay can add sound to: PCM of 8 to 32 bits or 32-bit float,
// whose sound ends the file.
struct wav_layout {
    bool is_float;
    unsigned sample_bytes;
    unsigned channels;
    uint32_t rate;
    uint64_t data_at;    // where the data chunk's sound begins
    uint64_t data_bytes; // its length: whole frames, counted from the file's length where the header lost count
    uint64_t fact_at;    // where the fact chunk's count of frames is, 0 when there is none
};

// Reads the layout; nullptr, or why vplay cannot add to the file.
const char* read_wav_layout(const wav_bytes& file, wav_layout& layout);

// Where the fact chunk's count of frames is among the chunks of a header
// whose sound begins at `data_at`, as libsox writes one (0 when it has
// none); false when that is not a header whose counts vplay can mend.
bool find_wav_fact(const wav_bytes& file, uint64_t data_at, uint64_t& fact_at);

// A WAV file counts its bytes in 32 bits: after a header of `header_bytes`,
// at most this many frames of `frame_bytes` fit, its pad byte included.
uint64_t wav_frames_at_most(uint64_t header_bytes, unsigned frame_bytes);
// Why a WAV file takes no more.
extern const char* const WAV_FULL;

// What the header says of `data_bytes` of sound from `data_at`, in frames
// of `frame_bytes`: the RIFF chunk's size (at RIFF_SIZE_AT), the data
// chunk's (just before its sound) and the fact chunk's count of frames. An
// odd length of sound is followed by a pad byte, which the RIFF size counts.
struct wav_counts {
    uint32_t riff_size;
    uint32_t data_size;
    uint32_t frames;
};
constexpr uint64_t RIFF_SIZE_AT = 4;
wav_counts wav_counts_of(uint64_t data_at, uint64_t data_bytes, unsigned frame_bytes);
