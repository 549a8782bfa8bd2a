// VOC files through the VOC walk every vplay shares: each run of sound
// decoded in software (8- and 16-bit PCM, A-law, mu-law, the three ADPCM
// kinds), silences as silence, repeats played again.
#pragma once

#include "route.h"
#include "sound.h"
#include "voc_survey.h"
#include "voc_walk.h"

struct voc_source {
    int handle = 0;
    voc::input in{};
    voc::walk walk;
    voc::piece piece{};
    bool in_sound = false;
    uint64_t silence_left = 0;
    // Bytes of a frame cut by a block's end, waiting for the rest.
    unsigned char carry[4] = {};
    unsigned carry_length = 0;
    // The ADPCM decoder: its first byte is a plain sample.
    bool adpcm_started = false;
    int adpcm_sample = 0;
    int adpcm_step = 0;
};

// Surveys the file open on `handle`: false, with the fault, when nothing in
// it plays; else the walk starts, and `format` is what it plays in.
bool open_voc(voc_source& v, int handle, uint32_t size, sound_format& format, voc::survey_result& surveyed);

bool next_voc_chunk(void* self, chunk& c);

// A piece's rate in frames a second, to the nearest.
uint32_t rate_of(const voc::piece& p);
