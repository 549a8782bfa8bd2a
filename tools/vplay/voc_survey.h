// The whole walk of a VOC file that can seek, before it plays: how long it
// lasts, the format it plays in, and its first fault. Freestanding, for
// every player's VOC walk.
#pragma once

#include "voc_walk.h"

namespace voc {

struct survey_result {
    bool plays = false;  // anything: sound or silence
    piece format{};      // the first run that holds sound, else the first piece
    bool wide = false;   // any sound wider than 8 bits
    uint64_t length = 0; // nanoseconds, repeats and all
    fault first_fault;
};

// Walks the file through, sound passed over and repeats counted; `head` as
// for `start`.
survey_result survey(const input& in, const unsigned char* head, size_t length);

} // namespace voc
