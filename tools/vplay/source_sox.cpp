// The source of any file other than VOC: libsox decodes the whole file, one
// run of sound.
#include "source_file.h"
#include "sox_owners.h"
#include "voc_format.h"

#include <cstdio>
#include <cstring>

namespace {

// As many channels as a VOC file can hold.
constexpr unsigned MAX_CHANNELS = 255;

// Sound of any format is held to the VOC walk's bounds: past them a rate or a
// count of channels is no sound, and converting it would take all memory.
bool within_bounds(const sox_signalinfo_t& s)
{
    return s.channels > 0 && s.channels <= MAX_CHANNELS && s.rate >= voc::MIN_HERTZ && s.rate <= voc::MAX_HERTZ;
}

// Seconds of sound, negative when unknown; where the format records none, an
// estimate from the file's size (marked approximate).
double duration_of(const sox_format_t* in, uint64_t file_size, bool& approximate)
{
    const sox_signalinfo_t& s = in->signal;
    approximate = false;
    if (s.rate <= 0 || s.channels == 0)
        return -1;
    if (s.length != SOX_UNKNOWN_LEN && s.length != 0)
        return static_cast<double>(s.length) / s.channels / s.rate;
    approximate = true;
    const double bytes_per_second = s.rate * s.channels * in->encoding.bits_per_sample / 8.0;
    return bytes_per_second > 0 ? static_cast<double>(file_size) / bytes_per_second : -1;
}

class sox_source final : public source {
public:
    // Its buffers are written before they are read: clearing them for each
    // file would cost more than it guards.
    // cppcheck-suppress uninitMemberVar
    explicit sox_source(source_file&& f) : file(std::move(f)) { name = file.name; }

    ~sox_source() override
    {
        // Closing the pipe's reading end ends the thread that fills it.
        decoder.reset();
        end_feed(piped);
    }

    bool open(bool quiet, reason& why);
    next next_run(run& r, reason& why) override;
    bool decoding_fault(const run& r, bool played_any, reason& why) override;

private:
    static size_t fill(void* data, const unsigned char*& bytes);

    source_file file;
    bool head_given = false;        // to libsox, through the pipe
    feed piped{};                   // a stream's bytes, for libsox to read through a pipe
    unsigned char block[64 * 1024]; // written before libsox reads it
    sox_file decoder;               // libsox's reading of the file
    bool handed_out = false;
};

// A stream: the bytes read to tell its kind, then the rest of it. libsox
// tells the kind of a pipe from what its first read gets, so that read gets
// the head and what follows at once, in one write of a pipe's whole unit (or
// the whole file).
size_t sox_source::fill(void* data, const unsigned char*& bytes)
{
    constexpr size_t FIRST = 4096;
    sox_source& s = *static_cast<sox_source*>(data);
    bytes = s.block;
    size_t n = 0;
    if (!s.head_given) {
        s.head_given = true;
        std::memcpy(s.block, s.file.head, s.file.head_length);
        n = s.file.head_length;
        for (size_t more = 1; n < FIRST && more > 0; n += more)
            more = read_file(s.file.fd, s.block + n, FIRST - n);
        return n;
    }
    return read_file(s.file.fd, s.block, sizeof s.block);
}

// libsox opens a file that can seek by its name, made one that can only be
// the file, and reads any other through a pipe: what was read of it, then
// the rest.
bool sox_source::open(bool quiet, reason& why)
{
    char pipe_name[32];
    std::FILE* rest = nullptr;
    if (!file.regular) {
        piped = {fill, this};
        rest = start_feed(piped);
    }
    if (rest != nullptr && name_of(rest, pipe_name, sizeof pipe_name))
        decoder.reset(sox_open_read(pipe_name, nullptr, nullptr, nullptr));
    else if (const text by_name = library_name(name)) // a host with no name for a pipe opens it again
        decoder.reset(sox_open_read(by_name.get(), nullptr, nullptr, nullptr));
    if (rest != nullptr)
        std::fclose(rest);
    if (decoder == nullptr) {
        why = reason_of("%s", NOT_SOUND);
        return false;
    }
    if (!within_bounds(decoder->signal)) {
        why = fault_reason(unplayable_rate(decoder->signal.channels, decoder->signal.rate).text, false);
        return false;
    }
    bool approximate = false;
    seconds = duration_of(decoder.get(), file.size, approximate);
    signal = decoder->signal;
    if (!quiet)
        describe(name, decoder->filetype, decoder->encoding, signal, seconds, approximate);
    return true;
}

next sox_source::next_run(run& r, reason&)
{
    r = {};
    if (handed_out)
        return next::end;
    handed_out = true;
    r.in = decoder.get();
    return next::sound;
}

bool sox_source::decoding_fault(const run& r, bool played_any, reason& why)
{
    if (r.in->sox_errno == SOX_SUCCESS)
        return false;
    damaged = true;
    why = fault_reason(r.in->sox_errstr[0] != '\0' ? r.in->sox_errstr : sox_strerror(r.in->sox_errno), played_any);
    return true;
}

} // namespace

source_ptr open_sox_source(source_file&& file, bool quiet, reason& why)
{
    return make_source<sox_source>(std::move(file), quiet, why);
}
