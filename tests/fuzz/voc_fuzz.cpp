// Fuzzes the VOC block walk of a file that can seek, on arbitrary bytes:
// every piece has a rate it can play at, the survey's length is what plays,
// and each run of sound handed to libsox walks again as that one run, the
// same sound, with nothing damaged.
#include <cmath>

#include "voc_survey.h"

#include "walk_in_memory.h"

namespace {

// Runs of this input walked again: the first few are enough, as a repeat's
// rounds make the same ones again.
size_t walked = 0;

void walk_again(const voc::piece& p, const std::string& plain, uint64_t sound)
{
    if (++walked > 8)
        return;
    memory_file f{reinterpret_cast<const uint8_t*>(plain.data()), plain.size()};
    voc::walk again;
    voc::start(again, file_input(f), nullptr, 0);
    voc::piece q{};
    size_t runs = 0;
    const played replayed = play_walk(again, [&](const voc::piece& r, const std::string&, uint64_t bytes) {
        q = r;
        ++runs;
        require(bytes == sound);
    });
    require(again.first_fault.what == voc::problem::none && runs == 1 && replayed.sounds == 1);
    require(q.codec == p.codec && q.channels == p.channels);
    // A time constant of 0 is written as 1; the source sets the rate itself.
    require(p.time_constant == 0 || voc::rate_of(q) == voc::rate_of(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    walked = 0;
    memory_file surveyed{data, size};
    const voc::survey_result survey = voc::survey(file_input(surveyed), nullptr, 0);
    const double seconds = static_cast<double>(survey.length) / 1e9;

    memory_file f{data, size};
    voc::walk w;
    voc::start(w, file_input(f), nullptr, 0);
    const played p = play_walk(w, walk_again);
    require(survey.plays == !p.pieces.empty());
    if (p.whole) {
        require(std::fabs(p.seconds - seconds) <= 1e-6 * (1 + seconds));
        require(survey.first_fault == w.first_fault);
    }
    return 0;
}
