// The block structure of Creative Voice (VOC) files, walked as the file is
// read: what plays, in what order, for how long. libsox decodes the sound;
// it reads only plain files of one kind of sound block, so vplay walks the
// blocks itself and makes libsox one plain stream per run of sound, a block
// at a time while libsox reads it. Memory stays the same whatever the size
// of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace voc {

enum codec : unsigned {
    PCM8 = 0,
    ADPCM4 = 1,
    ADPCM3 = 2,
    ADPCM2 = 3,
    PCM16 = 4,
    ALAW = 6,
    MULAW = 7,
};

// The fastest sound a VOC file can mean: block 1's shortest time constant.
// Past it a rate is no sound at all, and converting it would take all memory.
constexpr double MAX_RATE = 1000000;
// The slowest: below it nothing is heard, and converting it up costs memory
// in proportion. Every format's sound is held to the same bounds.
constexpr double MIN_RATE = 1000;

// The bytes that tell a Creative Voice File.
constexpr size_t SIGNATURE_LENGTH = 20;

// Whether the bytes start like a Creative Voice File.
bool is_voc(const unsigned char* head, size_t size);

// Where a file's bytes come from, in order. `read` returns fewer than asked
// where it must, and 0 at the end. A file that can `seek` (to an offset from
// its start) says its size; a stream has no `seek`, and the body of a repeat
// is kept while it is read, to be played again.
struct input {
    size_t (*read)(void* data, unsigned char* to, size_t room);
    bool (*seek)(void* data, uint64_t offset);
    void* data;
    uint64_t size;
};

// A run of sound, or a silence, as the walk meets it.
struct piece {
    bool silent;
    double rate; // frames a second
    unsigned channels;
    unsigned codec;
    bool new_format;        // written as a new-format block (9), else a block 1
    unsigned time_constant; // of block 1, or the word of block 8 when extended
    bool extended;
    uint64_t frames; // of a silence
};

// What a repeat keeps of a stream to play again.
constexpr size_t TAPE = 4 * 1024 * 1024;

struct walk {
    input in{};
    uint64_t offset = 0; // in the file, of the next byte the walk takes
    // Bytes read ahead of the walk, and the head the caller read already.
    unsigned char ahead[32] = {};
    size_t ahead_at = 0, ahead_end = 0;
    const unsigned char* head = nullptr;
    size_t head_length = 0;
    // The body of the repeat being played, kept from a stream.
    struct freed {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, freed> tape;
    size_t tape_room = 0, tape_length = 0, tape_at = 0;
    bool recording = false, replaying = false, tape_full = false;

    bool survey = false; // sound passed over and repeats counted, not played
    bool ended = false;
    // The block whose header is read, not yet acted on.
    bool pending = false;
    unsigned type = 0;
    uint64_t at = 0, length = 0;
    bool cut = false; // the block is longer than the file
    // A block 8 waits for its block 1.
    struct extension {
        bool waiting = false;
        unsigned constant = 0, codec = 0, channels = 1;
    } extended;
    bool have_last = false; // a sound a continuation goes on with
    piece last{};
    bool skipping = false; // the sound being continued cannot be played
    bool run_open = false; // nothing came between the last sound and a continuation
    // The run being played: its sound left in the block being read, less
    // than a frame of it waiting for the rest, and its bytes so far.
    bool in_run = false;
    piece run{};
    uint64_t block_left = 0;
    bool sox_short = false;        // a new-format block, maybe written 8 bytes short
    unsigned char carry[512] = {}; // a frame of 255 channels
    size_t carry_length = 0;
    uint64_t run_bytes = 0;
    // The repeat being played, and the walk as its body starts.
    bool in_repeat = false;
    uint64_t repeat_at = 0, body = 0;
    unsigned times = 0, round = 0;
    double body_seconds = 0;
    bool body_plays = false; // the body holds a piece
    bool body_have_last = false, body_skipping = false;
    extension body_extended;
    piece body_last{};
    // What the walk found: the first fault ("" for a sound file), and
    // in a survey the whole length, whether any sound is wider than 8 bits,
    // the first piece and the first run that holds sound.
    char damage[96] = "";
    double seconds = 0;
    bool wide = false;
    piece first{};
    bool sounded = false;
    piece first_sound{};
};

// Starts a walk at the beginning of the file, whose first `length` bytes
// `head` holds if the caller has read them already (they stay the caller's).
void start(walk& w, const input& in, const unsigned char* head, size_t length, bool survey);

enum class step { sound, silence, end };

// What plays next: a run of sound, made by `stream`, or a silence. What is
// left unmade of the run before is passed over.
step next(walk& w, piece& p);

// The start of the run's plain VOC stream: exactly what libsox reads of it
// before the sound.
constexpr size_t HEAD_ROOM = 64;
size_t run_head(const walk& w, unsigned char (&to)[HEAD_ROOM]);

// The run's next block of sound for its plain stream, as much as `to` holds
// (STREAM_ROOM), or 0 at the run's end.
constexpr size_t STREAM_ROOM = 64 * 1024;
size_t stream(walk& w, unsigned char* to);

// Frames libsox decodes from a run's bytes.
uint64_t frames_of(const piece& p, uint64_t length);

// The whole walk of a file that can seek, sound passed over: its length,
// whether any sound is wide, the first fault, and whether anything plays.
bool survey(walk& w, const input& in, const unsigned char* head, size_t length);

} // namespace voc
