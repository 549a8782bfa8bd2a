// The private sound server, its recorder, and the analysis of what it heard.
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The recorder's arguments and the settle size in record() both use this rate and the channel
// count, so they change together.
constexpr int RECORD_RATE = 48000;
constexpr int RECORD_CHANNELS = 2;
// At 48000 frames a second, two channels and two bytes a sample this comes to 57600 more bytes in
// the file.
constexpr double SETTLE_SECONDS = 0.3; // recorded after the player ends, so its last sound is in
constexpr int START_TIMEOUT_MS = 10000;

// Gives -1 when the file cannot be examined, for instance before it exists.
long file_size(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Starts at the last byte, so the first ends up lowest: 80 BB 00 00 (hex) gives 48000. It checks
// no bounds: the caller makes sure that at + size lies within bytes, and size is at most 4.
uint32_t little_endian(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

} // namespace

// Failure is never thrown from a failed start but left in why, which ready() tests for emptiness.
// PULSE_SINK has to stay the last entry of client_env, because start_pipewire() removes it with
// pop_back().
sound_server::sound_server(sound_server_kind kind)
{
    const std::string& d = home.path();
    // A desktop's own settings stay out: its configuration, its server, its sink.
    client_env = {{"HOME", d},
                  {"XDG_RUNTIME_DIR", d},
                  {"XDG_CONFIG_HOME", d + "/config"},
                  {"XDG_STATE_HOME", d + "/state"},
                  {"XDG_DATA_HOME", d + "/data"},
                  {"PULSE_RUNTIME_PATH", d + "/pulse"},
                  {"PULSE_STATE_PATH", d + "/pulse"},
                  {"PULSE_SERVER", "unix:" + d + "/pulse/native"},
                  {"PULSE_SINK", sink_name}};
    missing_programs = kind == sound_server_kind::pulseaudio
                           ? missing({PULSEAUDIO, PULSEAUDIO_UTILS})
                           : missing({PIPEWIRE, PIPEWIRE_PULSE, WIREPLUMBER, DBUS_DAEMON, PULSEAUDIO_UTILS});
    if (!missing_programs.empty()) {
        // Set here too, so ready() is false even for a caller that never asks lacking().
        why = missing_programs;
        return;
    }
    home.mkdir("pulse");
    if (kind == sound_server_kind::pulseaudio ? start_pulseaudio() : start_pipewire())
        return;
    // A start that fails without a reason would otherwise count as ready.
    if (why.empty())
        why = "the sound server did not start";
    // The logs lie in home, which is removed with this object, so their text is copied into the
    // message.
    std::string log;
    for (const auto& name : home.entries())
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
            log += "\n" + name + ":\n" + home.read(name);
    why += log;
}

// Last to first, so the programs that depend on the bus or the server end before it does; clearing
// the vector alone would not promise that order.
sound_server::~sound_server()
{
    while (!processes.empty()) {
        processes.back()->stop(SIGTERM);
        processes.pop_back();
    }
}

// The child gets client_env as it is at this moment, so every change to it comes before the first
// start. The reference stays good when the vector grows, because the vector holds pointers. A
// program without a slash keeps its whole name, as npos + 1 is 0.
background_process& sound_server::start(const std::string& program, const std::vector<std::string>& args)
{
    const std::string name = program.substr(program.rfind('/') + 1);
    processes.push_back(std::make_unique<background_process>(program, args, client_env, home.file(name + ".log")));
    return *processes.back();
}

run_result sound_server::pactl(const std::vector<std::string>& args) const
{
    run_options options;
    options.env = client_env;
    return run("/usr/bin/pactl", args, options);
}

// Polls with "pactl info" until it succeeds. Each round first looks for a process that has ended,
// so a crash at start is reported at once instead of after the whole timeout.
bool sound_server::wait_until_answering()
{
    const long long deadline = now_ms() + START_TIMEOUT_MS;
    while (now_ms() < deadline) {
        for (const auto& p : processes)
            if (!p->running()) {
                why = "a sound server process ended at start";
                return false;
            }
        if (pactl({"info"}).status == 0)
            return true;
        usleep(20000);
    }
    why = "the sound server did not answer";
    return false;
}

bool sound_server::start_pulseaudio()
{
    const std::string& d = home.path();
    // With -n no default script is loaded, so the two -L modules are all there is. It stays in the
    // foreground to remain the child that stop() signals, and never exits for idleness between
    // clients. The socket path must match PULSE_SERVER.
    start("/usr/bin/pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--log-target=stderr", "-L", "module-null-sink sink_name=" + sink_name, "-L",
                                  "module-native-protocol-unix socket=" + d + "/pulse/native auth-anonymous=1"});
    return wait_until_answering();
}

// PipeWire with its session manager and PulseAudio server, on a private session
// bus; the hardware monitors are off, so the null sink is the only device.
bool sound_server::start_pipewire()
{
    const std::string& d = home.path();
    // XDG_CONFIG_HOME points at home's config directory, which is where wireplumber looks for
    // these, so they are written before it starts.
    home.mkdir("config/wireplumber/main.lua.d");
    home.write("config/wireplumber/main.lua.d/51-no-hardware.lua",
               "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
    home.mkdir("config/wireplumber/bluetooth.lua.d");
    home.write("config/wireplumber/bluetooth.lua.d/51-no-hardware.lua", "bluez_monitor.enabled = false\n");
    // The null sink is made the default below, so no client is pointed at it
    // by name: a sink named for libpulse keeps a player on libpulse.
    client_env.pop_back();
    // Added before the first start(), so the daemons and the later clients all see the same bus
    // and the same PipeWire socket.
    client_env.insert(client_env.end(), {{"PIPEWIRE_RUNTIME_DIR", d},
                                         {"PIPEWIRE_REMOTE", "pipewire-0"},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + d + "/bus"}});
    start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + d + "/bus"});
    // One deadline covers the bus, the PipeWire socket and the sink loop below;
    // wait_until_answering() counts its own.
    const long long deadline = now_ms() + START_TIMEOUT_MS;
    // The programs started next connect to these sockets, so each wait looks for the socket's
    // file. Running out of time is not reported here: the start goes on and wait_until_answering()
    // decides.
    while (!home.exists("bus") && now_ms() < deadline)
        usleep(5000);
    start("/usr/bin/pipewire", {});
    while (!home.exists("pipewire-0") && now_ms() < deadline)
        usleep(5000);
    start("/usr/bin/wireplumber", {});
    start("/usr/bin/pipewire-pulse", {});
    if (!wait_until_answering())
        return false;
    // pipewire-pulse answers before the graph is ready for a module on a
    // loaded machine: the sink is asked for again until it is there.
    run_result loaded;
    while (now_ms() < deadline) {
        loaded = pactl({"load-module", "module-null-sink", "sink_name=" + sink_name});
        if (loaded.status == 0 && pactl({"set-default-sink", sink_name}).status == 0)
            return true;
        // The sink was made but not set as default. It is unloaded before the next try, or each
        // round would add another null sink.
        if (loaded.status == 0)
            pactl({"unload-module", "module-null-sink"});
        usleep(50000);
    }
    why = "no null sink: " + loaded.err;
    return false;
}

// Starts the recorder, waits until it is connected, plays, waits for the tail, stops the recorder
// and parses its file. A failure sets why, so ready() turns false and later calls return an empty
// recording at once.
recording sound_server::record(const std::function<void()>& play)
{
    if (!ready())
        return {};
    const std::string file = home.file("heard.wav");
    // Each call uses the same name; an earlier recording must not be read as this one.
    unlink(file.c_str());
    background_process& recorder =
        start("/usr/bin/parecord",
              {"--latency-msec=20", "-d", sink_name + ".monitor", "--file-format=wav", "--format=s16le",
               "--rate=" + std::to_string(RECORD_RATE), "--channels=" + std::to_string(RECORD_CHANNELS), file});
    const long long deadline = now_ms() + START_TIMEOUT_MS;
    // The recorder's stream shows up in this list once it is connected; playing before that would
    // lose the start of the sound.
    while (pactl({"list", "short", "source-outputs"}).out.empty()) {
        if (now_ms() > deadline || !recorder.running()) {
            why = "the recorder did not start";
            return {};
        }
        usleep(5000);
    }
    // The null sink starts in long blocks; a suspend and resume restarts it in short ones.
    pactl({"suspend-sink", sink_name, "1"});
    pactl({"suspend-sink", sink_name, "0"});

    play();

    // Wait for more recorded sound rather than for time, so a slow machine still hears it all.
    const long wanted = file_size(file) + static_cast<long>(SETTLE_SECONDS * RECORD_RATE) * RECORD_CHANNELS * 2;
    const long long settle_deadline = now_ms() + START_TIMEOUT_MS;
    while (file_size(file) < wanted && now_ms() < settle_deadline && recorder.running())
        usleep(10000);
    // SIGINT lets parecord close its file and exit with 0, and stop() waits for that end, so the
    // file is complete before it is read.
    if (recorder.stop(SIGINT) != 0) {
        why = "the recorder failed";
        return {};
    }
    return read_wav(file);
}

// Walks the chunks up to the first data chunk. An unreadable file, one that is not a WAV or
// another sample width gives a recording with rate and channels 0, in which bursts_in() finds
// nothing.
recording read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    recording r;
    int bits = 16;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return r;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        size_t size = little_endian(bytes, at + 4, 4);
        const size_t body = at + 8;
        // Within the chunk the channel count is at byte 2, the rate at 4 and the bits per sample
        // at 14, so 16 bytes must be there.
        if (id == "fmt " && body + 16 <= bytes.size()) {
            bits = static_cast<int>(little_endian(bytes, body + 14, 2));
            if (bits != 8 && bits != 16)
                return r;
            r.channels = static_cast<int>(little_endian(bytes, body + 2, 2));
            r.rate = static_cast<int>(little_endian(bytes, body + 4, 4));
        } else if (id == "data") {
            // A recorder stopped hard leaves the size unset: take what is there.
            if (size == 0 || body + size > bytes.size())
                size = bytes.size() - body;
            const size_t width = static_cast<size_t>(bits / 8);
            // An incomplete sample at the end is dropped.
            for (size_t i = body; i + width <= body + size; i += width) {
                // 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 192
                // becomes 64 * 256 = 16384, which is 0.5 below. 16-bit ones need the cast to get
                // their sign back.
                const auto value = bits == 8 ? (static_cast<unsigned char>(bytes[i]) - 128) * 256
                                             : static_cast<int16_t>(little_endian(bytes, i, 2));
                r.samples.push_back(static_cast<float>(value) / 32768.0f);
            }
            return r;
        }
        // Chunks start at even offsets: a body of 5 bytes at 20 is followed by a pad byte, and the
        // next chunk is at 26.
        at = body + size + (size & 1);
    }
    return r;
}

// Finds each burst by its first and last loud frame, then measures pitch and level between them. A
// threshold of 0 or more is compared with the sample's absolute value, so both halves of a wave
// count.
std::vector<burst> bursts_in(const recording& heard, int channel, double threshold)
{
    std::vector<burst> found;
    if (heard.channels <= 0 || channel >= heard.channels || heard.rate <= 0)
        return found;
    const auto channels = static_cast<size_t>(heard.channels);
    const size_t frames = heard.samples.size() / channels;
    const auto at = [&](size_t frame) {
        return static_cast<double>(heard.samples[frame * channels + static_cast<size_t>(channel)]);
    };
    // At 48000 Hz the gap is 1440 frames and the edge 480.
    const auto max_gap = static_cast<size_t>(0.03 * heard.rate);
    const auto edge = static_cast<size_t>(0.01 * heard.rate);

    size_t frame = 0;
    while (frame < frames) {
        while (frame < frames && std::fabs(at(frame)) <= threshold)
            ++frame;
        if (frame == frames)
            break;
        const size_t first = frame;
        size_t last = frame;
        // A sine passes through quiet samples at each zero crossing, so one quiet frame does not
        // end the burst; only max_gap of them in a row do. The quiet tail stays out of the length,
        // since last marks the last loud frame.
        for (; frame < frames && frame - last <= max_gap; ++frame)
            if (std::fabs(at(frame)) > threshold)
                last = frame;
        burst b;
        b.start_s = static_cast<double>(first) / heard.rate;
        b.length_s = static_cast<double>(last + 1 - first) / heard.rate;
        // Pitch and level from the inside, away from the edges.
        const size_t from = first + edge < last ? first + edge : first;
        // With first 4800 and last 19199 at 48000 Hz, the inside runs from 5280 to 18719. A burst
        // too short to trim keeps its own ends, so from never passes to.
        const size_t to = last > from + edge ? last - edge : last;
        double sum = 0;
        double last_cross = -1;
        std::vector<double> periods;
        for (size_t i = from; i <= to; ++i) {
            sum += at(i) * at(i);
            if (i > from && at(i - 1) < 0 && at(i) >= 0) {
                // Places the crossing between two frames by a straight line: -0.25 at frame 100
                // and 0.75 at 101 give 100.25. Whole frames would be too coarse, as a period of
                // 440 Hz is only about 109 frames at 48000 Hz. The divisor cannot be 0, since the
                // first sample is below 0 and the second is not.
                const double t = static_cast<double>(i - 1) + at(i - 1) / (at(i - 1) - at(i));
                if (last_cross >= 0)
                    periods.push_back(t - last_cross);
                last_cross = t;
            }
        }
        b.rms = std::sqrt(sum / static_cast<double>(to - from + 1));
        if (!periods.empty()) {
            // nth_element puts the median in its place without a full sort; for an even count it
            // is the upper of the two middle values. With fewer than two rising crossings there is
            // no period and the pitch stays 0.
            const auto middle = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
            std::nth_element(periods.begin(), middle, periods.end());
            b.pitch_hz = heard.rate / *middle;
        }
        found.push_back(b);
    }
    return found;
}

std::string describe(const std::vector<burst>& bursts)
{
    std::string text;
    char line[128];
    for (const auto& b : bursts) {
        std::snprintf(line, sizeof line, "  at %.3f s: %.3f s, %.1f Hz, rms %.3f\n", b.start_s, b.length_s, b.pitch_hz,
                      b.rms);
        text += line;
    }
    return text.empty() ? "  silence\n" : text;
}

void expect_heard(const std::vector<burst>& bursts, const std::vector<tone>& tones, const closeness& within)
{
    // A differing count returns from this function, so the loop never indexes past bursts; the
    // calling test itself runs on.
    ASSERT_EQ(bursts.size(), tones.size()) << "heard:\n" << describe(bursts);
    for (size_t i = 0; i < tones.size(); ++i) {
        const tone& t = tones[i];
        const burst& b = bursts[i];
        EXPECT_NEAR(b.length_s, t.seconds, within.length_s) << "burst " << i << " of:\n" << describe(bursts);
        // The two allowances add up: 5 Hz and a fraction of 0.01 allow 9.4 Hz around 440 Hz.
        EXPECT_NEAR(b.pitch_hz, t.hz, within.pitch_hz + t.hz * within.pitch_fraction) << "burst " << i << " of:\n"
                                                                                      << describe(bursts);
        // A sine's rms is its peak over the square root of 2: 0.5 gives about 0.354, and 1 dB
        // around that allows about 0.315 to 0.397.
        const double expected_rms = t.amplitude / std::sqrt(2.0);
        EXPECT_NEAR(20 * std::log10(b.rms / expected_rms), 0, within.level_db) << "burst " << i << " of:\n"
                                                                               << describe(bursts);
    }
}

// Builds one sox command: no input file, the output's format and path, then the effects in the
// order they apply. An empty channels list throws from at(0).
bool make_tone_clip(const std::string& path, const std::vector<std::string>& format, const std::vector<tone>& channels,
                    double silence_s)
{
    std::vector<std::string> args = {"-q", "-n"};
    // sox applies format options to the file named after them, so they stand before the path.
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {path, "synth", std::to_string(channels.at(0).seconds)});
    for (const tone& t : channels)
        args.insert(args.end(), {"sine", std::to_string(t.hz)});
    args.insert(args.end(), {"vol", std::to_string(channels.at(0).amplitude)});
    // The 0 adds nothing at the start; the silence goes at the end.
    if (silence_s > 0)
        args.insert(args.end(), {"pad", "0", std::to_string(silence_s)});
    return run("/usr/bin/sox", args).status == 0;
}
