// vplay: plays VOC files, and any other format libsox reads, on the audio device.
//
//   vplay [/q] FILE...
//
// Like sox's play, AUDIODRIVER and AUDIODEV choose the driver and the device;
// otherwise the first driver that opens is used. A driver that is a file type
// (AUDIODRIVER=wav) writes to the file AUDIODEV names. The output is opened
// once, in the first file's format, and every file is converted to it.
#include <sox.h>

#include "voc.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The host's own sound output comes first.
#ifdef _WIN32
constexpr const char* DEFAULT_DRIVERS[] = {"waveaudio"};
constexpr const char* DEFAULT_DRIVER_LIST = "waveaudio";
constexpr const char* NULL_DEVICE = "NUL";
#else
constexpr const char* DEFAULT_DRIVERS[] = {"pulseaudio", "alsa", "oss"};
constexpr const char* DEFAULT_DRIVER_LIST = "pulseaudio, alsa, oss";
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

bool quiet = false;
bool show_progress = false;

// ---- The host: every POSIX call vplay makes.

// Audio drivers can be noisy on standard error while they probe; this keeps
// it quiet until restore_stderr gets back what it returned.
int hide_stderr()
{
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open(NULL_DEVICE, O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    return saved;
}

void restore_stderr(int saved)
{
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
}

bool is_terminal(FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

// 0 when the file can be read as sound, or the errno that says why not.
int unreadable(const char* name)
{
    struct stat st {};
    if (stat(name, &st) != 0 || access(name, R_OK) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

double file_size(const char* name)
{
    struct stat st {};
    return stat(name, &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---- Messages.

int usage_error(const char* what, const char* arg = "")
{
    std::fprintf(stderr, "vplay: %s%s (usage: vplay [/q] FILE...)\n", what, arg);
    return 2;
}

// libsox reports through this; vplay says one line of its own per failure instead.
void drop_message(unsigned, const char*, const char*, va_list) {}

const char* encoding_name(const sox_encodinginfo_t& e)
{
    switch (e.encoding) {
    case SOX_ENCODING_UNSIGNED:
        return "unsigned";
    case SOX_ENCODING_SIGN2:
        return "signed";
    case SOX_ENCODING_FLOAT:
        return "float";
    case SOX_ENCODING_CL_ADPCM:
        return "Creative ADPCM";
    default:
        return sox_get_encodings_info()[e.encoding].name;
    }
}

struct clock_text {
    char text[32];
    explicit clock_text(double seconds)
    {
        const int minutes = static_cast<int>(seconds / 60);
        std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - minutes * 60);
    }
};

// Seconds of sound, negative when unknown; where the format records none, an
// estimate from the file's size (marked approximate).
double duration_of(const sox_format_t* in, const char* name, bool& approximate)
{
    const sox_signalinfo_t& s = in->signal;
    approximate = false;
    if (s.rate <= 0 || s.channels == 0)
        return -1;
    if (s.length != SOX_UNKNOWN_LEN && s.length != 0)
        return static_cast<double>(s.length) / s.channels / s.rate;
    approximate = true;
    const double bytes_per_second = s.rate * s.channels * in->encoding.bits_per_sample / 8.0;
    return bytes_per_second > 0 ? file_size(name) / bytes_per_second : -1;
}

// "a.voc: voc, 8-bit unsigned, mono, 8000 Hz, 0.50 s", leaving out what libsox does not know.
void describe(const char* name, const char* type, const sox_encodinginfo_t& encoding, const sox_signalinfo_t& s,
              double seconds, bool approximate)
{
    char bits[16] = "";
    if (encoding.bits_per_sample != 0)
        std::snprintf(bits, sizeof bits, "%u-bit ", encoding.bits_per_sample);
    char length[32] = "";
    if (seconds >= 0)
        std::snprintf(length, sizeof length, ", %s%.2f s", approximate ? "~" : "", seconds);
    std::fprintf(stderr, "%s: %s, %s%s, %s, %.0f Hz%s\n", name, type, bits, encoding_name(encoding),
                 s.channels == 1 ? "mono" : (s.channels == 2 ? "stereo" : "multi-channel"), s.rate, length);
}

// ---- The output.

// Where sound goes: the driver and device from the environment, or none for
// the first default driver that opens. `name` is what messages call it.
struct destination {
    const char* driver = nullptr;
    const char* device = nullptr;
    bool is_device = true;
    char name[256] = "";
};

const char* environment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// False after saying why the environment names no output vplay can use.
bool choose_destination(destination& d)
{
    d.driver = environment("AUDIODRIVER");
    d.device = environment("AUDIODEV");
    const char* device = d.device != nullptr ? d.device : "default";
    if (d.driver == nullptr) {
        std::snprintf(d.name, sizeof d.name, "%s (tried %s)", device, DEFAULT_DRIVER_LIST);
        return true;
    }
    const sox_format_handler_t* handler = sox_find_format(d.driver, sox_false);
    if (handler == nullptr) {
        std::fprintf(stderr, "vplay: AUDIODRIVER=%s: unknown audio driver\n", d.driver);
        return false;
    }
    d.is_device = (handler->flags & SOX_FILE_DEVICE) != 0;
    if (!d.is_device && d.device == nullptr && is_terminal(stdout)) {
        std::fprintf(stderr, "vplay: AUDIODRIVER=%s: will not write sound data to a terminal (set AUDIODEV)\n",
                     d.driver);
        return false;
    }
    std::snprintf(d.name, sizeof d.name, "%s (%s)", d.is_device || d.device != nullptr ? device : "-", d.driver);
    return true;
}

// waveOut is given 16-bit samples: where it converts 8-bit ones to another
// rate (wine does), the end of each clip is padded with zero bytes, which in
// unsigned 8-bit data are full scale: a click.
const sox_encodinginfo_t* encoding_for(const char* driver)
{
    static const sox_encodinginfo_t sixteen_bit = {
        SOX_ENCODING_SIGN2, 16, 0, sox_option_default, sox_option_default, sox_option_default, sox_false};
    return std::strcmp(driver, "waveaudio") == 0 ? &sixteen_bit : nullptr;
}

sox_format_t* open_with(const char* driver, const char* device, const sox_signalinfo_t* signal, bool probing)
{
    const int saved = probing ? hide_stderr() : -1;
    sox_format_t* out = sox_open_write(device, signal, encoding_for(driver), driver, nullptr, nullptr);
    restore_stderr(saved);
    return out;
}

// Opens the destination for sound like `signal`; nullptr after saying it could not.
sox_format_t* open_output(destination& d, const sox_signalinfo_t& format)
{
    sox_signalinfo_t signal = format;
    signal.length = SOX_UNSPEC;
    sox_format_t* out = nullptr;
    if (d.driver != nullptr) {
        out =
            open_with(d.driver, d.device != nullptr ? d.device : (d.is_device ? "default" : "-"), &signal, d.is_device);
    } else {
        for (const char* name : DEFAULT_DRIVERS) {
            if (sox_find_format(name, sox_false) == nullptr)
                continue;
            out = open_with(name, d.device != nullptr ? d.device : "default", &signal, true);
            if (out != nullptr) {
                std::snprintf(d.name, sizeof d.name, "%s (%s)", d.device != nullptr ? d.device : "default", name);
                break;
            }
        }
    }
    if (out == nullptr)
        std::fprintf(stderr, "vplay: no audio device could be opened: %s\n", d.name);
    return out;
}

// The last effect of every chain. libsox's own "output" effect hands empty
// blocks on to the driver, and the pulseaudio driver sends them to the server
// as zero-length writes, which the server refuses; this one skips them.
int write_flow(sox_effect_t* effect, const sox_sample_t* in, sox_sample_t*, size_t* in_samples, size_t* out_samples)
{
    sox_format_t* out = *static_cast<sox_format_t**>(effect->priv);
    *out_samples = 0;
    if (*in_samples == 0)
        return SOX_SUCCESS;
    return sox_write(out, in, *in_samples) == *in_samples ? SOX_SUCCESS : SOX_EOF;
}

int write_options(sox_effect_t* effect, int argc, char** argv)
{
    if (argc != 2)
        return SOX_EOF;
    *static_cast<sox_format_t**>(effect->priv) = reinterpret_cast<sox_format_t*>(argv[1]);
    return SOX_SUCCESS;
}

const sox_effect_handler_t* write_effect()
{
    static const sox_effect_handler_t handler = {
        "write",    nullptr, SOX_EFF_MCHAN, write_options, nullptr,
        write_flow, nullptr, nullptr,       nullptr,       sizeof(sox_format_t*)};
    return &handler;
}

// ---- Playing.

struct progress {
    const sox_format_t* out;
    sox_uint64_t start; // the output's sample count when this file began
    double total;
    double last; // when the line was last drawn
};

int on_flow(sox_bool all_done, void* data)
{
    auto* p = static_cast<progress*>(data);
    if (!show_progress)
        return SOX_SUCCESS;
    const double now = now_seconds();
    if (!all_done && now - p->last < 0.1)
        return SOX_SUCCESS;
    p->last = now;
    const double rate = p->out->signal.rate * p->out->signal.channels;
    const double played = rate > 0 ? static_cast<double>(p->out->olength - p->start) / rate : 0;
    std::fprintf(stderr, "\r  %s / %s", clock_text(played).text, clock_text(p->total).text);
    std::fflush(stderr);
    return SOX_SUCCESS;
}

void add_effect(sox_effects_chain_t* chain, const sox_effect_handler_t* handler, sox_signalinfo_t* signal,
                const sox_signalinfo_t* out_signal, void* arg)
{
    sox_effect_t* e = sox_create_effect(handler);
    char* args[] = {static_cast<char*>(arg)};
    sox_effect_options(e, arg != nullptr ? 1 : 0, arg != nullptr ? args : nullptr);
    sox_add_effect(chain, e, signal, out_signal);
    std::free(e);
}

// Flows one input into the open output, converting rate and channels to the
// output's (sox_write does the encoding).
bool flow_into(sox_format_t* in, sox_format_t* out, progress& p)
{
    sox_effects_chain_t* chain = sox_create_effects_chain(&in->encoding, &out->encoding);
    sox_signalinfo_t signal = in->signal;
    add_effect(chain, sox_find_effect("input"), &signal, &in->signal, in);
    if (signal.rate != out->signal.rate)
        add_effect(chain, sox_find_effect("rate"), &signal, &out->signal, nullptr);
    if (signal.channels != out->signal.channels)
        add_effect(chain, sox_find_effect("channels"), &signal, &out->signal, nullptr);
    add_effect(chain, write_effect(), &signal, &out->signal, out);
    const int flowed = sox_flow_effects(chain, on_flow, &p);
    sox_delete_effects_chain(chain);
    return flowed == SOX_SUCCESS;
}

bool write_silence(uint64_t frames, sox_format_t* out, progress& p)
{
    static sox_sample_t zeros[4096];
    uint64_t samples = frames * out->signal.channels;
    while (samples > 0) {
        const size_t n = samples < 4096 ? static_cast<size_t>(samples) : 4096;
        if (sox_write(out, zeros, n) != n)
            return false;
        samples -= n;
        on_flow(sox_false, &p);
    }
    return true;
}

// A VOC file, block by block: each run of sound goes to libsox as a plain
// stream of its own, converted to the output's rate; silences and repeats
// are carried out here.
struct stream {
    unsigned char* data;
    size_t length;
};

struct voc_file {
    voc::plan plan{};
    stream* streams = nullptr;     // one per piece, empty for a silence
    sox_format_t* first = nullptr; // the first run, opened to learn the format
    size_t first_piece = 0;
};

void free_voc(voc_file& v)
{
    if (v.first != nullptr)
        sox_close(v.first);
    for (size_t i = 0; v.streams != nullptr && i < v.plan.piece_count; ++i)
        std::free(v.streams[i].data);
    std::free(v.streams);
    voc::free_plan(v.plan);
    v = {};
}

// The whole file, allocated, if it is a VOC file; nullptr for any other kind.
unsigned char* read_voc(const char* name, size_t& size)
{
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        return nullptr;
    size_t room = 64;
    auto* file = static_cast<unsigned char*>(std::malloc(room));
    size = file != nullptr ? std::fread(file, 1, room, f) : 0;
    bool whole = file != nullptr && voc::is_voc(file, size);
    while (whole && size == room) {
        void* grown = std::realloc(file, 2 * room);
        whole = grown != nullptr;
        if (whole) {
            file = static_cast<unsigned char*>(grown);
            size += std::fread(file + room, 1, room, f);
            room *= 2;
        }
    }
    whole = whole && std::ferror(f) == 0;
    std::fclose(f);
    if (!whole) {
        std::free(file);
        return nullptr;
    }
    return file;
}

// The format a VOC file plays in: its first run of sound's, wide enough for
// every run; a silence alone plays as 8-bit mono. False if nothing is sound.
bool voc_format(voc_file& v, sox_signalinfo_t& signal, sox_encodinginfo_t& encoding)
{
    signal = {};
    encoding = {};
    bool found = false;
    for (size_t i = 0; i < v.plan.piece_count && !found; ++i) {
        const voc::piece& piece = v.plan.pieces[i];
        if (piece.silent || piece.frames == 0)
            continue;
        v.first = sox_open_mem_read(v.streams[i].data, v.streams[i].length, nullptr, nullptr, "voc");
        if (v.first == nullptr)
            return false;
        v.first_piece = i;
        signal = v.first->signal;
        encoding = v.first->encoding;
        found = true;
    }
    if (!found) {
        if (v.plan.piece_count == 0)
            return false;
        signal.rate = v.plan.pieces[0].rate;
        signal.channels = 1;
        signal.precision = 8;
        encoding.encoding = SOX_ENCODING_UNSIGNED;
        encoding.bits_per_sample = 8;
    }
    for (size_t i = 0; i < v.plan.piece_count; ++i) {
        const voc::piece& piece = v.plan.pieces[i];
        if (!piece.silent && (piece.codec == voc::PCM16 || piece.codec == voc::ALAW || piece.codec == voc::MULAW) &&
            signal.precision < 16)
            signal.precision = 16;
    }
    return true;
}

// The pieces in order, repeats carried out.
bool play_pieces(voc_file& v, sox_format_t* out, progress& p)
{
    const voc::plan& plan = v.plan;
    auto play_piece = [&](size_t i) {
        const voc::piece& piece = plan.pieces[i];
        if (piece.frames == 0)
            return true;
        if (piece.silent)
            return write_silence(
                static_cast<uint64_t>(std::llround(static_cast<double>(piece.frames) * out->signal.rate / piece.rate)),
                out, p);
        // The run opened for the format plays first; a repeat opens it anew.
        sox_format_t* in = v.first != nullptr && i == v.first_piece
                               ? v.first
                               : sox_open_mem_read(v.streams[i].data, v.streams[i].length, nullptr, nullptr, "voc");
        v.first = nullptr;
        const bool played = in != nullptr && flow_into(in, out, p);
        if (in != nullptr)
            sox_close(in);
        return played;
    };
    bool played = true;
    for (size_t i = 0, r = 0; played && i < plan.piece_count;) {
        if (r < plan.repeat_count && plan.repeats[r].first == i) {
            const voc::repeat& loop = plan.repeats[r++];
            for (unsigned t = 0; played && t < loop.times; ++t)
                for (size_t j = loop.first; played && j < loop.end; ++j)
                    played = play_piece(j);
            i = loop.end;
        } else
            played = play_piece(i++);
    }
    return played;
}

// One file, open and described: a libsox input, or a VOC file's blocks.
struct source {
    const char* name = nullptr;
    sox_format_t* in = nullptr; // any format but VOC
    voc_file voc;
    sox_signalinfo_t signal{};
    double seconds = -1;
};

void close_source(source& s)
{
    if (s.in != nullptr)
        sox_close(s.in);
    s.in = nullptr;
    free_voc(s.voc);
}

// The plain streams of a VOC file's runs of sound; false when memory ran out.
bool make_streams(voc_file& v, const unsigned char* file)
{
    v.streams = static_cast<stream*>(std::calloc(v.plan.piece_count + 1, sizeof(stream)));
    if (v.streams == nullptr)
        return false;
    for (size_t i = 0; i < v.plan.piece_count; ++i) {
        const voc::piece& piece = v.plan.pieces[i];
        if (piece.silent || piece.frames == 0)
            continue;
        v.streams[i].data = voc::plain_stream(v.plan, piece, file, v.streams[i].length);
        if (v.streams[i].data == nullptr)
            return false;
    }
    return true;
}

bool open_voc(source& s, unsigned char* file, size_t size)
{
    voc_file& v = s.voc;
    voc::read_plan(file, size, v.plan);
    const bool made = make_streams(v, file);
    std::free(file);
    sox_encodinginfo_t encoding{};
    if (!made || !voc_format(v, s.signal, encoding)) {
        if (!made)
            std::fprintf(stderr, "vplay: %s: %s\n", s.name, std::strerror(ENOMEM));
        else if (v.plan.damage[0] == '\0')
            std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", s.name);
        else
            std::fprintf(stderr, "vplay: %s: %s; nothing in it is sound\n", s.name, v.plan.damage);
        free_voc(v);
        return false;
    }
    s.seconds = v.plan.seconds;
    if (!quiet)
        describe(s.name, "voc", encoding, s.signal, s.seconds, false);
    if (v.plan.damage[0] != '\0')
        std::fprintf(stderr, "vplay: %s: %s; played what is sound\n", s.name, v.plan.damage);
    return true;
}

// Opens one file and says what it is; false after saying why it could not.
bool open_source(const char* name, source& s)
{
    s.name = name;
    if (const int why = unreadable(name)) {
        std::fprintf(stderr, "vplay: %s: %s\n", name, std::strerror(why));
        return false;
    }
    size_t size = 0;
    if (unsigned char* file = read_voc(name, size))
        return open_voc(s, file, size);
    s.in = sox_open_read(name, nullptr, nullptr, nullptr);
    if (s.in == nullptr) {
        std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", name);
        return false;
    }
    bool approximate = false;
    s.seconds = duration_of(s.in, name, approximate);
    s.signal = s.in->signal;
    if (!quiet)
        describe(name, s.in->filetype, s.in->encoding, s.signal, s.seconds, approximate);
    return true;
}

// Plays one open file into the open output; false after saying it failed,
// or when a damaged VOC file played only in part.
bool play_source(source& s, sox_format_t* out, const destination& d)
{
    progress p{out, out->olength, s.seconds < 0 ? 0 : s.seconds, -1};
    const bool played = s.in != nullptr ? flow_into(s.in, out, p) : play_pieces(s.voc, out, p);
    if (show_progress) {
        on_flow(sox_true, &p);
        std::fputc('\n', stderr);
    }
    if (!played) {
        std::fprintf(stderr, "vplay: %s: playing failed on %s\n", s.name, d.name);
        return false;
    }
    return s.in != nullptr || s.voc.plan.damage[0] == '\0';
}

// Plays every file into one output: the number that failed, counting the
// files that were left unplayed when no output opened.
int play_all(char** names, int count)
{
    destination d;
    if (!choose_destination(d))
        return count;
    int failed = 0;
    sox_format_t* out = nullptr;
    for (int i = 0; i < count; ++i) {
        source s;
        if (!open_source(names[i], s)) {
            ++failed;
            continue;
        }
        if (out == nullptr)
            out = open_output(d, s.signal);
        if (out == nullptr) {
            close_source(s);
            return failed + count - i;
        }
        if (!play_source(s, out, d))
            ++failed;
        close_source(s);
    }
    if (out != nullptr)
        sox_close(out);
    return failed;
}

bool is_quiet_option(const char* arg)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'q' || arg[1] == 'Q') && arg[2] == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    // Options first; a "/" that is no option starts a file name (an absolute path).
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (std::strcmp(arg, "--") == 0) {
            ++first;
            break;
        }
        if (is_quiet_option(arg)) {
            quiet = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("vplay (VIMMOR) %s\n", VPLAY_VERSION);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return usage_error("unknown option ", arg);
        break;
    }
    if (first >= argc)
        return usage_error("no file given");
    show_progress = !quiet && is_terminal(stderr);

    sox_get_globals()->output_message_handler = drop_message;
    sox_get_globals()->verbosity = 0;
    if (sox_init() != SOX_SUCCESS) {
        std::fprintf(stderr, "vplay: the sound library could not start\n");
        return 1;
    }
    // No sox_quit: unloading the format plugins at the end gains nothing, and
    // takes with them the configuration ALSA keeps after a failed open, which
    // then shows as lost memory.
    const int failed = play_all(argv + first, argc - first);
    return failed == 0 ? 0 : 1;
}
