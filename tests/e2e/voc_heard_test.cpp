// VOC blocks heard through a real sound server: silences and repeats as the
// file says, in the recording of a private server's monitor.
#include <cmath>

#include "support/sound_server.h"
#include "support/vimmor_fixture.h"
#include "support/voc_writer.h"

namespace {

const std::string VPLAY = VPLAY_BIN;

// The time constant of 8000 Hz, and 8-bit unsigned samples.
constexpr unsigned TC_8000 = 131;
constexpr unsigned PCM8 = 0;

// A sine of 8-bit unsigned samples at 8000 Hz.
std::string sine(double seconds, double hz, double amplitude)
{
    std::string out;
    const auto n = static_cast<size_t>(seconds * 8000);
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(
            128 + std::lround(127 * amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 8000)));
    return out;
}

// Through a real sound server: silences keep the bursts apart for their full
// length, and the repeated ones come twice.
TEST(VocHeard, SilenceAndRepeatAsBursts)
{
    NOT_UNDER_WINE(OWN_VPLAY);
    sound_server server;
    ASSERT_SERVER_READY(server);
    temp_dir dir;
    dir.write("in.voc", voc_writer()
                            .sound(TC_8000, PCM8, sine(0.2, 440, 0.5))
                            .silence(1600, TC_8000)
                            .repeat(1)
                            .sound(TC_8000, PCM8, sine(0.15, 660, 0.5))
                            .silence(1200, TC_8000)
                            .repeat_end()
                            .sound(TC_8000, PCM8, sine(0.2, 440, 0.5))
                            .file());
    run_options options;
    options.cwd = dir.path();
    options.env = server.env();
    run_result r;
    const recording heard = server.record([&] { r = run(VPLAY, {"/q", "in.voc"}, options); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<tone> tones = {{0.2, 440, 0.5}, {0.15, 660, 0.5}, {0.15, 660, 0.5}, {0.2, 440, 0.5}};
    expect_heard(bursts_in(heard, 0), tones);
    expect_heard(bursts_in(heard, 1), tones);
    // The silences too: each burst starts where the one before, and its silence, end.
    const std::vector<burst> bursts = bursts_in(heard, 0);
    ASSERT_EQ(bursts.size(), 4u);
    const double gaps[] = {0.2, 0.15, 0.15};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(bursts[i + 1].start_s - bursts[i].start_s - bursts[i].length_s, gaps[i], 0.05) << i;
}

} // namespace
