// Surveying a VOC file: the walk through, every run passed over and each
// repeat's later rounds counted rather than played.
#include "voc_survey.h"

namespace voc {

survey_result survey(const input& in, const unsigned char* head, size_t length)
{
    survey_result r;
    walk w;
    start(w, in, head, length);
    bool sounded = false;
    piece p{};
    for (step s = next_piece(w, p); s != step::end; s = next_piece(w, p)) {
        if (s == step::again) {
            leave_repeat(w);
            continue;
        }
        if (!r.plays)
            r.format = p;
        r.plays = true;
        if (s != step::sound)
            continue;
        r.wide = r.wide || p.codec == PCM16 || p.codec == ALAW || p.codec == MULAW;
        if (!sounded && frames_of(p, pass_run(w)) > 0) {
            sounded = true;
            r.format = p;
        }
    }
    r.length = w.length;
    r.first_fault = w.first_fault;
    return r;
}

} // namespace voc
