// A private sound server for tests that need to hear what a player plays: a
// PulseAudio (or PipeWire with its PulseAudio server) with a null sink, so no
// sound card is needed; a recorder on the sink's monitor; and what a recording
// holds, as bursts of sound with their length, pitch and level.
//
//   sound_server server;
//   ASSERT_SERVER_READY(server);
//   const recording heard = server.record([&] { run(player, args, {.env = server.env()}); });
//   expect_heard(bursts_in(heard, 0), {{0.3, 440, 0.5}});
//
// Every client a test starts must get server.env(): it points PULSE_SERVER, HOME
// and the runtime directories at the private server, never at the user's own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/needs.h"
#include "support/process.h"

using environment = std::vector<std::pair<std::string, std::string>>;

struct recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, full scale 1
};

// A stretch of sound between silences.
struct burst {
    double start_s = 0;
    double length_s = 0;
    double pitch_hz = 0; // from the typical time between zero crossings
    double rms = 0;      // full scale 1
};

// What a test expects to hear: a sine tone.
struct tone {
    double seconds;
    double hz;
    double amplitude; // peak, full scale 1
};

enum class sound_server_kind { pulseaudio, pipewire };

class sound_server {
public:
    explicit sound_server(sound_server_kind kind = sound_server_kind::pulseaudio);
    ~sound_server();
    sound_server(const sound_server&) = delete;
    sound_server& operator=(const sound_server&) = delete;

    // What of the server's programs the machine lacks, "" when nothing; the
    // server is not started then.
    const std::string& lacking() const { return missing_programs; }
    bool ready() const { return why.empty(); }
    const std::string& why_not() const { return why; }
    const std::string& sink() const { return sink_name; }
    const std::string& dir() const { return home.path(); }
    // The environment of a client of this server and of no other.
    const environment& env() const { return client_env; }

    // Records the sink's monitor from before `play` starts until its sound has
    // come through, and returns what was heard (empty, with why_not(), on failure).
    recording record(const std::function<void()>& play);

private:
    bool start_pulseaudio();
    bool start_pipewire();
    bool wait_until_answering();
    run_result pactl(const std::vector<std::string>& args) const;
    background_process& start(const std::string& program, const std::vector<std::string>& args);

    temp_dir home;
    std::string sink_name = "vimmor_test";
    environment client_env;
    std::vector<std::unique_ptr<background_process>> processes; // stopped last to first
    std::string missing_programs;
    std::string why;
};

// In a test or its SetUp: skips it (fails it under CI=true) when the machine
// lacks the server's programs, and fails it when the server did not start.
#define ASSERT_SERVER_READY(server)                                                                                    \
    do {                                                                                                               \
        SKIP_FOR_MISSING((server).lacking());                                                                          \
        ASSERT_TRUE((server).ready()) << (server).why_not();                                                           \
    } while (false)

// Reads an 8- or 16-bit PCM WAV file, as the recorder or the wav driver writes it.
recording read_wav(const std::string& path);

// The bursts of one channel: runs of samples above `threshold`, with gaps
// shorter than 30 ms inside a burst. A burst's pitch is the median of its
// periods, so that a hole or a skip in the recording (a brief dropout of the
// player or the recorder on a loaded machine) moves it no more than the
// other periods do, while a wrong rate moves them all.
std::vector<burst> bursts_in(const recording& heard, int channel, double threshold = 0.02);

// How near a burst must come to its tone: the pitch within pitch_hz and
// pitch_fraction of the tone's, added.
struct closeness {
    double length_s = 0.05;
    double pitch_hz = 5;
    double pitch_fraction = 0;
    double level_db = 1;
};

// One burst per tone, in order: by default length within 50 ms, pitch within
// 5 Hz, level within 1 dB.
void expect_heard(const std::vector<burst>& bursts, const std::vector<tone>& tones, const closeness& within = {});

std::string describe(const std::vector<burst>& bursts);

// Writes a clip of sine tones with sox, one per channel (of the first tone's
// length and level), then `silence_s` of silence; `format` holds sox's format
// options (-r, -c, -b, -e).
bool make_tone_clip(const std::string& path, const std::vector<std::string>& format, const std::vector<tone>& channels,
                    double silence_s = 0);

// Formats of VOC clips for make_tone_clip; 8000 Hz is a rate a VOC header stores exactly.
inline const std::vector<std::string> VOC_8BIT_MONO = {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"};
inline const std::vector<std::string> VOC_16BIT_STEREO = {"-r", "8000", "-c", "2", "-b", "16", "-e", "signed-integer"};
