// vplay: plays VOC files, and any other format libsox reads, on the audio device.
//
//   vplay [/q] FILE...
//
// Like sox's play, AUDIODRIVER and AUDIODEV choose the driver and the device;
// otherwise the first driver that opens is used. A driver that is a file type
// (AUDIODRIVER=wav) writes to the file AUDIODEV names.
#include <sox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DEFAULT_DRIVERS[] = {"pulseaudio", "alsa", "oss"};

bool quiet = false;
bool show_progress = false;

int usage_error(const char* what)
{
    std::fprintf(stderr, "vplay: %s (usage: vplay [/q] FILE...)\n", what);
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
    default:
        return sox_get_encodings_info()[e.encoding].name;
    }
}

std::string clock_text(double seconds)
{
    char text[32];
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - minutes * 60);
    return text;
}

// Audio drivers can be noisy on standard error while they probe; keep it quiet.
sox_format_t* open_device(const char* driver, const char* device, const sox_signalinfo_t* signal, bool silence)
{
    int saved = -1;
    if (silence) {
        std::fflush(stderr);
        saved = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    sox_format_t* out = sox_open_write(device, signal, nullptr, driver, nullptr, nullptr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    return out;
}

// The device named by the environment, or the first default driver that opens.
sox_format_t* open_output(const sox_signalinfo_t* signal, std::string& tried)
{
    const char* driver = std::getenv("AUDIODRIVER");
    const char* device = std::getenv("AUDIODEV");
    if (driver != nullptr && *driver != '\0') {
        tried = std::string(device != nullptr && *device != '\0' ? device : "default") + " (" + driver + ")";
        const sox_format_handler_t* handler = sox_find_format(driver, sox_false);
        const bool is_device = handler != nullptr && (handler->flags & SOX_FILE_DEVICE);
        return open_device(driver, device != nullptr && *device != '\0' ? device : (is_device ? "default" : "-"),
                           signal, is_device);
    }
    tried.clear();
    for (const char* name : DEFAULT_DRIVERS) {
        tried += tried.empty() ? name : std::string(", ") + name;
        if (sox_find_format(name, sox_false) == nullptr)
            continue;
        if (sox_format_t* out =
                open_device(name, device != nullptr && *device != '\0' ? device : "default", signal, true))
            return out;
    }
    tried = "default (tried " + tried + ")";
    return nullptr;
}

struct progress {
    const sox_format_t* out;
    double total;
    double last; // when the line was last drawn
};

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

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
    const double played = rate > 0 ? static_cast<double>(p->out->olength) / rate : 0;
    std::fprintf(stderr, "\r  %s / %s", clock_text(played).c_str(), clock_text(p->total).c_str());
    std::fflush(stderr);
    return SOX_SUCCESS;
}

void add_effect(sox_effects_chain_t* chain, const char* name, sox_signalinfo_t* signal,
                const sox_signalinfo_t* out_signal, void* arg)
{
    sox_effect_t* e = sox_create_effect(sox_find_effect(name));
    char* args[] = {static_cast<char*>(arg)};
    sox_effect_options(e, arg != nullptr ? 1 : 0, arg != nullptr ? args : nullptr);
    sox_add_effect(chain, e, signal, out_signal);
    std::free(e);
}

// Seconds of sound. VOC headers carry no length, so that comes from the file's size.
double duration_of(const sox_format_t* in, const char* name)
{
    const sox_signalinfo_t& s = in->signal;
    if (s.rate <= 0 || s.channels == 0)
        return 0;
    if (s.length != SOX_UNKNOWN_LEN && s.length != 0)
        return static_cast<double>(s.length) / s.channels / s.rate;
    struct stat st {};
    if (stat(name, &st) != 0 || in->encoding.bits_per_sample == 0)
        return 0;
    const double bytes_per_second = s.rate * s.channels * in->encoding.bits_per_sample / 8.0;
    return static_cast<double>(st.st_size) / bytes_per_second;
}

// Plays one file; false after saying why it could not.
bool play(const char* name)
{
    if (access(name, R_OK) != 0) {
        std::fprintf(stderr, "vplay: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    sox_format_t* in = sox_open_read(name, nullptr, nullptr, nullptr);
    if (in == nullptr) {
        std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", name);
        return false;
    }
    const sox_signalinfo_t& s = in->signal;
    const bool known = s.length != SOX_UNKNOWN_LEN && s.length != 0;
    const double total = duration_of(in, name);
    if (!quiet)
        std::fprintf(stderr, "%s: %s, %u-bit %s, %s, %.0f Hz, %s%.2f s\n", name, in->filetype,
                     in->encoding.bits_per_sample, encoding_name(in->encoding),
                     s.channels == 1 ? "mono" : (s.channels == 2 ? "stereo" : "multi-channel"), s.rate,
                     known ? "" : "~", total);

    std::string tried;
    sox_signalinfo_t wanted = in->signal;
    wanted.length = SOX_UNSPEC;
    sox_format_t* out = open_output(&wanted, tried);
    if (out == nullptr) {
        std::fprintf(stderr, "vplay: no audio device could be opened: %s\n", tried.c_str());
        sox_close(in);
        return false;
    }

    // Convert rate and channels to what the device took; the output handler does the encoding.
    sox_effects_chain_t* chain = sox_create_effects_chain(&in->encoding, &out->encoding);
    sox_signalinfo_t signal = in->signal;
    add_effect(chain, "input", &signal, &in->signal, in);
    if (signal.rate != out->signal.rate)
        add_effect(chain, "rate", &signal, &out->signal, nullptr);
    if (signal.channels != out->signal.channels)
        add_effect(chain, "channels", &signal, &out->signal, nullptr);
    add_effect(chain, "output", &signal, &out->signal, out);

    progress p{out, total, -1};
    const int flowed = sox_flow_effects(chain, on_flow, &p);
    if (show_progress)
        std::fputc('\n', stderr);
    sox_delete_effects_chain(chain);
    sox_close(out);
    sox_close(in);
    if (flowed != SOX_SUCCESS) {
        std::fprintf(stderr, "vplay: %s: playing failed on %s\n", name, tried.c_str());
        return false;
    }
    return true;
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
        if (arg[0] == '-' && arg[1] != '\0') {
            const std::string what = std::string("unknown option ") + arg;
            return usage_error(what.c_str());
        }
        break;
    }
    if (first >= argc)
        return usage_error("no file given");
    show_progress = !quiet && isatty(2);

    sox_get_globals()->output_message_handler = drop_message;
    sox_get_globals()->verbosity = 0;
    if (sox_init() != SOX_SUCCESS) {
        std::fprintf(stderr, "vplay: the sound library could not start\n");
        return 1;
    }
    int failed = 0;
    for (int i = first; i < argc; ++i)
        if (!play(argv[i]))
            ++failed;
    sox_quit();
    return failed == 0 ? 0 : 1;
}
