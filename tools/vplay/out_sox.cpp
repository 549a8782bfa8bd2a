// Output through libsox's drivers (alsa, oss, waveaudio, ...) and its file
// types (AUDIODRIVER=wav writes the file AUDIODEV names). It is opened once,
// in the first file's format, and every later file is converted to it.
#include "output.h"

#include "host.h"
#include "sox_owners.h"
#include "wav_guard.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct {
    const char* driver;
    const char* device;
    bool probing; // its messages hidden
    sox_file out;
    uint64_t room; // samples the file still takes: a WAV file's bound
    text failure;  // what libsox said when it failed
    const char* why;
} sox_out;

// waveOut is given 16-bit samples: where it converts 8-bit ones to another
// rate (wine does), the end of each clip is padded with zero bytes, which in
// unsigned 8-bit data are full scale: a click.
const sox_encodinginfo_t* encoding_for(const char* driver)
{
    static const sox_encodinginfo_t sixteen_bit = {
        SOX_ENCODING_SIGN2, 16, 0, sox_option_default, sox_option_default, sox_option_default, sox_false};
    return std::strcmp(driver, "waveaudio") == 0 ? &sixteen_bit : nullptr;
}

// Keeps what libsox says of a failure (level 1), whole.
__attribute__((format(printf, 3, 0))) void keep_failure(unsigned level, const char*, const char* format, va_list args)
{
    if (level != 1)
        return;
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length < 0)
        return;
    text said(static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)));
    if (said != nullptr) {
        std::vsnprintf(said.get(), static_cast<size_t>(length) + 1, format, args);
        // Windows' own texts end with a line end: the line is ours to end.
        for (size_t end = static_cast<size_t>(length);
             end > 0 && std::isspace(static_cast<unsigned char>(said.get()[end - 1]));)
            said.get()[--end] = '\0';
    }
    sox_out.failure = std::move(said);
}

// The driver's reason in what libsox said: "can't open output file `DEVICE': REASON".
// libsox keeps a driver's reason in 255 characters, cutting a long one, such
// as "open failed for device: DEVICE" for a long name: that one ends at its
// last ": ", as the line names the device in full.
const char* reason_said(const char* device)
{
    static const char OPENING[] = "can't open output file `";
    char* said = sox_out.failure.get();
    if (said == nullptr)
        return nullptr;
    const size_t opening = sizeof OPENING - 1, name = std::strlen(device);
    if (std::strncmp(said, OPENING, opening) != 0 || std::strncmp(said + opening, device, name) != 0 ||
        std::strncmp(said + opening + name, "': ", 3) != 0)
        return said;
    char* reason = said + opening + name + 3;
    constexpr size_t KEPT = sizeof(sox_format_t::sox_errstr) - 1;
    if (std::strlen(reason) == KEPT) {
        char* cut = nullptr;
        for (char* colon = std::strstr(reason, ": "); colon != nullptr; colon = std::strstr(colon + 1, ": "))
            cut = colon;
        if (cut != nullptr)
            *cut = '\0';
    }
    return reason;
}

// Samples a new file takes: a WAV file's header counts its bytes in 32 bits,
// and libsox writes a wrong one past that; a stream cannot be bounded by its
// header, nor a device.
uint64_t room_in(const sox_format_t& f)
{
    if (!f.seekable || std::strcmp(f.handler.names[0], "wav") != 0)
        return UINT64_MAX;
    const unsigned frame_bytes = (f.encoding.bits_per_sample + 7) / 8 * f.signal.channels;
    return wav_frames_at_most(f.tell_off, frame_bytes) * f.signal.channels;
}

// A WAV file counts its sound in its header when it is closed: until then,
// a signal that ends vplay leaves it counted from its length.
void guard(sox_format_t& f)
{
    uint64_t fact_at = 0;
    auto* file = static_cast<std::FILE*>(f.fp);
    if (f.seekable && std::strcmp(f.handler.names[0], "wav") == 0 && wav_layout(file, f.tell_off, fact_at))
        guard_wav(fileno(file), f.tell_off, (f.encoding.bits_per_sample + 7) / 8 * f.signal.channels, fact_at);
}

const char* start(const char* driver, const char* device, bool probing)
{
    sox_out.out.reset();
    sox_out.why = nullptr;
    const sox_format_handler_t* handler = sox_find_format(driver, sox_false);
    if (handler == nullptr) {
        sox_out.why = "not installed";
        if (!probing)
            std::fprintf(stderr, "vplay: AUDIODRIVER=%s: unknown audio driver\n", driver);
        return nullptr;
    }
    const bool is_device = (handler->flags & SOX_FILE_DEVICE) != 0;
    if (!is_device && device == nullptr && is_terminal(stdout)) {
        if (!probing)
            std::fprintf(stderr, "vplay: AUDIODRIVER=%s: will not write sound data to a terminal (set AUDIODEV)\n",
                         driver);
        return nullptr;
    }
    sox_out.driver = driver;
    // A file type with no AUDIODEV writes to standard output.
    sox_out.device = device != nullptr ? device : (is_device ? "default" : "-");
    sox_out.probing = probing || is_device;
    return sox_out.device;
}

bool open(const char*, sox_signalinfo_t& format, const output_tick*)
{
    if (sox_out.out != nullptr) {
        format = sox_out.out->signal;
        return true;
    }
    sox_signalinfo_t signal = format;
    signal.length = SOX_UNSPEC;
    sox_globals_t* globals = sox_get_globals();
    const sox_output_message_handler_t others = globals->output_message_handler;
    globals->output_message_handler = keep_failure;
    sox_out.failure.reset();
    const int saved = sox_out.probing ? hide_stderr() : -1;
    sox_out.out.reset(
        sox_open_write(sox_out.device, &signal, encoding_for(sox_out.driver), sox_out.driver, nullptr, nullptr));
    restore_stderr(saved);
    globals->output_message_handler = others;
    if (sox_out.out == nullptr) {
        sox_out.why = reason_said(sox_out.device);
        return false;
    }
    sox_out.room = room_in(*sox_out.out);
    guard(*sox_out.out);
    format = sox_out.out->signal;
    return true;
}

// Writes what the file still takes; a WAV file that is full takes no more.
bool write(const sox_sample_t* samples, size_t count)
{
    sox_format_t& f = *sox_out.out;
    const size_t fitting = count <= sox_out.room ? count : static_cast<size_t>(sox_out.room);
    const size_t written = sox_write(&f, samples, fitting);
    sox_out.room -= written;
    if (written == count)
        return true;
    if (written < fitting)
        sox_out.why = f.sox_errno > 0 && f.sox_errno < SOX_EHDR ? std::strerror(f.sox_errno)
                      : f.sox_errstr[0] != '\0'                 ? f.sox_errstr
                                                                : nullptr;
    else
        sox_out.why = WAV_FULL;
    return false;
}

// libsox's drivers drain when they are closed.
bool drain()
{
    return true;
}

// Only what the device itself holds: libsox's writes wait for room in it.
double delay()
{
    return 0;
}

void close()
{
    unguard_wav();
    sox_out.out.reset();
}

const char* why()
{
    return sox_out.why;
}

} // namespace

const output out_sox = {start, open, write, drain, delay, close, why};
