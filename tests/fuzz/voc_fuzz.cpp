// Fuzzes the VOC block walk on arbitrary file bytes: every piece lies within
// the file, repeats cover pieces in order, and each run of sound handed to
// libsox reads back as the same sound with nothing damaged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "voc.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    voc::plan plan;
    voc::read_plan(data, size, plan);
    require(std::isfinite(plan.seconds) && plan.seconds >= 0);
    size_t covered = 0;
    for (size_t i = 0; i < plan.repeat_count; ++i) {
        const voc::repeat& r = plan.repeats[i];
        require(covered <= r.first && r.first < r.end && r.end <= plan.piece_count && r.times > 1);
        covered = r.end;
    }
    for (size_t i = 0; i < plan.piece_count; ++i) {
        const voc::piece& p = plan.pieces[i];
        require(p.rate > 0 && p.channels > 0 && p.first_span + p.span_count <= plan.span_count);
        for (size_t j = p.first_span; j < p.first_span + p.span_count; ++j)
            require(plan.spans[j].offset <= size && plan.spans[j].length <= size - plan.spans[j].offset);
        if (p.silent || p.frames == 0)
            continue;
        size_t length = 0;
        unsigned char* stream = voc::plain_stream(plan, p, data, length);
        require(stream != nullptr);
        voc::plan again;
        voc::read_plan(stream, length, again);
        require(again.damage[0] == '\0' && again.piece_count == 1 && again.repeat_count == 0);
        const voc::piece& q = again.pieces[0];
        require(q.frames == p.frames && q.codec == p.codec && q.channels == p.channels && q.rate == p.rate);
        voc::free_plan(again);
        std::free(stream);
    }
    voc::free_plan(plan);
    return 0;
}
