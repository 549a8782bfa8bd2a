// Output through libsox's drivers (alsa, oss, waveaudio, ...) and its file
// types (AUDIODRIVER=wav writes the file AUDIODEV names). It is opened once,
// in the first file's format, and every later file is converted to it.
#include "output.h"

#include "host.h"
#include "owners.h"

#include <cstdio>
#include <cstring>

namespace {

struct {
    const char* driver;
    const char* device;
    bool probing; // its messages hidden
    sox_file out;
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

const char* start(const char* driver, const char* device, bool probing)
{
    sox_out.out.reset();
    const sox_format_handler_t* handler = sox_find_format(driver, sox_false);
    if (handler == nullptr) {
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
    const int saved = sox_out.probing ? hide_stderr() : -1;
    sox_out.out.reset(
        sox_open_write(sox_out.device, &signal, encoding_for(sox_out.driver), sox_out.driver, nullptr, nullptr));
    restore_stderr(saved);
    if (sox_out.out == nullptr)
        return false;
    format = sox_out.out->signal;
    return true;
}

bool write(const sox_sample_t* samples, size_t count)
{
    return sox_write(sox_out.out.get(), samples, count) == count;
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
    sox_out.out.reset();
}

} // namespace

const output out_sox = {start, open, write, drain, delay, close};
