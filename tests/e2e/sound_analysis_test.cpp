// How what the sound server heard is judged, on recordings made here: a
// brief dropout of the player or the recorder, as a loaded machine makes
// them, is no fault; a wrong rate, a cut or a lost clip is.
#include <gtest/gtest-spi.h>

#include <cmath>

#include "support/key_script.h"
#include "support/sound_server.h"
#include "support/wine.h"

namespace {

constexpr int RATE = 48000;

// A stretch of a recording: a tone, or silence where hz is 0.
struct stretch {
    double seconds;
    double hz;
};

// Mono, at amplitude 0.5; `lost_s` seconds are cut out of the middle of the
// first stretch, as a recorder that missed them would leave it.
recording made_of(const std::vector<stretch>& stretches, double lost_s = 0)
{
    recording r;
    r.rate = RATE;
    r.channels = 1;
    double phase = 0;
    for (size_t s = 0; s < stretches.size(); ++s) {
        const auto frames = static_cast<size_t>(stretches[s].seconds * RATE);
        const size_t lost_from = frames / 2;
        const size_t lost_to = s == 0 ? lost_from + static_cast<size_t>(lost_s * RATE) : lost_from;
        for (size_t i = 0; i < frames; ++i) {
            phase += 2 * M_PI * stretches[s].hz / RATE;
            if (i < lost_from || i >= lost_to)
                r.samples.push_back(stretches[s].hz > 0 ? static_cast<float>(0.5 * std::sin(phase)) : 0.0f);
        }
    }
    return r;
}

// Whether expect_heard finds fault with the recording.
bool judged_a_fault(const recording& heard, const std::vector<tone>& tones)
{
    testing::TestPartResultArray failures;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        expect_heard(bursts_in(heard, 0), tones);
    }
    return failures.size() > 0;
}

struct judgement_case {
    const char* name;
    recording heard;
    bool fault;
};

class SoundAnalysis : public testing::TestWithParam<judgement_case> {
protected:
    void SetUp() override { NOT_UNDER_WINE(TEST_HELPERS); }
};

// Every case is meant to be two clips: 0.3 s of 440 Hz, then 0.2 s of 660 Hz.
TEST_P(SoundAnalysis, JudgesTwoClips)
{
    const std::vector<tone> clips = {{0.3, 440, 0.5}, {0.2, 660, 0.5}};
    EXPECT_EQ(judged_a_fault(GetParam().heard, clips), GetParam().fault) << describe(bursts_in(GetParam().heard, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SoundAnalysis,
    testing::Values(
        judgement_case{"as_played", made_of({{0.1, 0}, {0.3, 440}, {0.2, 0}, {0.2, 660}, {0.1, 0}}), false},
        // A late player: the sink plays silence until its sound comes.
        judgement_case{"hole_of_20_ms",
                       made_of({{0.1, 0}, {0.15, 440}, {0.02, 0}, {0.15, 440}, {0.2, 0}, {0.2, 660}, {0.1, 0}}), false},
        // A late recorder: what it missed is gone.
        judgement_case{"20_ms_missed", made_of({{0.32, 440}, {0.2, 0}, {0.2, 660}, {0.1, 0}}, 0.02), false},
        judgement_case{"a_rate_2_percent_slow", made_of({{0.1, 0}, {0.306, 431.2}, {0.2, 0}, {0.204, 646.8}, {0.1, 0}}),
                       true},
        judgement_case{"cut_short", made_of({{0.1, 0}, {0.2, 440}, {0.2, 0}, {0.2, 660}, {0.1, 0}}), true},
        judgement_case{"a_clip_lost", made_of({{0.1, 0}, {0.3, 440}, {0.3, 0}}), true},
        judgement_case{"a_gap_that_splits_a_clip",
                       made_of({{0.1, 0}, {0.15, 440}, {0.05, 0}, {0.15, 440}, {0.2, 0}, {0.2, 660}, {0.1, 0}}), true}),
    by_name());

} // namespace
