// Output through libsox's drivers (alsa, oss, waveaudio, ...) and its file
// types (AUDIODRIVER=wav writes the file AUDIODEV names). It is opened once,
// in the first file's format, and every later file is converted to it.
#include "output.h"

#include "file_at.h"
#include "host.h"
#include "sox_owners.h"
#include "wav_guard.h"
#include "wav_header.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// waveOut is given 16-bit samples: where it converts 8-bit ones to another
// rate (wine does), the end of each clip is padded with zero bytes, which in
// unsigned 8-bit data are full scale: a click.
const sox_encodinginfo_t* encoding_for(const char* driver)
{
    static const sox_encodinginfo_t sixteen_bit = {
        SOX_ENCODING_SIGN2, 16, 0, sox_option_default, sox_option_default, sox_option_default, sox_false};
    return std::strcmp(driver, "waveaudio") == 0 ? &sixteen_bit : nullptr;
}

// Where libsox's failure is kept while a file is opened: its handler is
// given no data of its own.
text* failure_heard = nullptr;

// Keeps what libsox says of a failure (level 1), whole.
__attribute__((format(printf, 3, 0))) void keep_failure(unsigned level, const char*, const char* format, va_list args)
{
    if (level != 1 || failure_heard == nullptr)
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
    *failure_heard = std::move(said);
}

// The driver's reason in what libsox said, `said`: "can't open output file
// `DEVICE': REASON". libsox keeps a driver's reason in 255 characters,
// cutting a long one, such as "open failed for device: DEVICE" for a long
// name: that one ends at its last ": ", as the line names the device in full.
const char* reason_said(char* said, const char* device)
{
    static const char OPENING[] = "can't open output file `";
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

bool is_wav_file(const sox_format_t& f)
{
    return f.seekable && std::strcmp(f.handler.names[0], "wav") == 0;
}

unsigned frame_bytes_of(const sox_format_t& f)
{
    return (f.encoding.bits_per_sample + 7) / 8 * f.signal.channels;
}

// Samples a new file takes: a WAV file's header counts its bytes in 32 bits,
// and libsox writes a wrong one past that; a stream cannot be bounded by its
// header, nor a device.
uint64_t room_in(const sox_format_t& f)
{
    if (!is_wav_file(f))
        return UINT64_MAX;
    return wav_frames_at_most(f.tell_off, frame_bytes_of(f)) * f.signal.channels;
}

// A WAV file counts its sound in its header when it is closed: until then,
// a signal that ends vplay leaves it counted from its length. Its header is
// read then: flushing it now to read it would cost a write of its own.
void guard(sox_format_t& f)
{
    if (is_wav_file(f))
        guard_wav(fileno(static_cast<std::FILE*>(f.fp)), f.tell_off, frame_bytes_of(f), WAV_FACT_UNREAD);
}

class sox_out final : public output {
public:
    ~sox_out() override { unguard_wav(); }
    const char* start(const char* driver, const char* device, bool probing) override;
    bool begin(const char*, sox_signalinfo_t& format, const output_tick*) override;
    bool put(const sox_sample_t* samples, size_t count) override;
    // libsox's drivers drain when they are closed.
    bool drain() override { return true; }
    // Only what the device itself holds: libsox's writes wait for room in it.
    double delay() override { return 0; }
    void finish() override;
    const char* why() override { return why_; }

private:
    const char* driver_ = nullptr;
    const char* device_ = nullptr;
    bool quiet_ = false; // libsox's and the driver's own messages hidden
    sox_file out_;
    uint64_t room_ = 0; // samples the file still takes: a WAV file's bound
    text failure_;      // what libsox said when it failed
    const char* why_ = nullptr;
};

const char* sox_out::start(const char* driver, const char* device, bool probing)
{
    out_.reset();
    why_ = nullptr;
    const sox_format_handler_t* handler = sox_find_format(driver, sox_false);
    if (handler == nullptr) {
        why_ = probing ? "not installed" : "unknown audio driver";
        return nullptr;
    }
    const bool is_device = (handler->flags & SOX_FILE_DEVICE) != 0;
    if (!is_device && device == nullptr && is_terminal(stdout)) {
        why_ = "will not write sound data to a terminal (set AUDIODEV)";
        return nullptr;
    }
    driver_ = driver;
    // A file type with no AUDIODEV writes to standard output.
    device_ = device != nullptr ? device : (is_device ? "default" : "-");
    quiet_ = probing || is_device;
    return device_;
}

bool sox_out::begin(const char*, sox_signalinfo_t& format, const output_tick*)
{
    if (out_ != nullptr) {
        format = out_->signal;
        return true;
    }
    sox_signalinfo_t signal = format;
    signal.length = SOX_UNSPEC;
    sox_globals_t* globals = sox_get_globals();
    const sox_output_message_handler_t others = globals->output_message_handler;
    globals->output_message_handler = keep_failure;
    failure_.reset();
    failure_heard = &failure_;
    const int saved = quiet_ ? hide_stderr() : -1;
    out_.reset(sox_open_write(device_, &signal, encoding_for(driver_), driver_, nullptr, nullptr));
    restore_stderr(saved);
    failure_heard = nullptr;
    globals->output_message_handler = others;
    if (out_ == nullptr) {
        why_ = reason_said(failure_.get(), device_);
        return false;
    }
    room_ = room_in(*out_);
    guard(*out_);
    format = out_->signal;
    return true;
}

// Writes what the file still takes; a WAV file that is full takes no more.
bool sox_out::put(const sox_sample_t* samples, size_t count)
{
    sox_format_t& f = *out_;
    const size_t fitting = count <= room_ ? count : static_cast<size_t>(room_);
    const size_t written = sox_write(&f, samples, fitting);
    room_ -= written;
    if (written == count)
        return true;
    if (written < fitting)
        why_ = f.sox_errno > 0 && f.sox_errno < SOX_EHDR ? std::strerror(f.sox_errno)
               : f.sox_errstr[0] != '\0'                 ? f.sox_errstr
                                                         : nullptr;
    else
        why_ = WAV_FULL;
    return false;
}

void sox_out::finish()
{
    unguard_wav();
    out_.reset();
}

} // namespace

std::unique_ptr<output> sox_output()
{
    return std::make_unique<sox_out>();
}
