// Output that appends to the end of a WAV file (AUDIODEV=+FILE), so that one
// vplay after another records a whole list into one file: the file keeps its
// own format, later sound is converted to it, and the header counts the new
// sound once it is all written. A file that it cannot append to is left as
// it was.
#include "output.h"
#include "wav_guard.h"

#include "little_endian.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void close_file(std::FILE* f)
{
    std::fclose(f);
}

using file_ptr = std::unique_ptr<std::FILE, released_by<close_file>>;

constexpr unsigned PCM = 1, IEEE_FLOAT = 3, EXTENSIBLE = 0xfffe;
// The rest of the format GUID of an extensible file's PCM or float sound.
constexpr unsigned char SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

struct {
    file_ptr file;
    const char* name;
    sox_signalinfo_t signal;
    bool is_float;
    unsigned sample_bytes;
    uint64_t data_at;    // where the data chunk's sound begins
    uint64_t data_bytes; // its length, with what was appended
    uint64_t fact_at;    // where the fact chunk's frame count is, 0 when there is none
    uint64_t room;       // samples the file still takes
    bool at_end;         // the file's position is where the next sample goes
    const char* why;
} wav;

bool seek_to(std::FILE* f, uint64_t at)
{
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(at), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

bool read_at(std::FILE* f, uint64_t at, unsigned char* bytes, size_t count)
{
    return seek_to(f, at) && std::fread(bytes, 1, count, f) == count;
}

bool write_le32_at(std::FILE* f, uint64_t at, uint64_t value)
{
    unsigned char b[4];
    put_le(b, static_cast<uint32_t>(value), 4);
    return seek_to(f, at) && std::fwrite(b, 1, 4, f) == 4;
}

uint64_t length_of(std::FILE* f)
{
#ifdef _WIN32
    return _fseeki64(f, 0, SEEK_END) == 0 ? static_cast<uint64_t>(_ftelli64(f)) : 0;
#else
    return fseeko(f, 0, SEEK_END) == 0 ? static_cast<uint64_t>(ftello(f)) : 0;
#endif
}

// The format chunk: PCM of 8 to 32 bits or 32-bit float, plainly or in an
// extensible chunk. Sets what it says; nullptr, or what vplay cannot append to.
const char* read_format(const unsigned char* b, uint32_t size)
{
    if (size < 16)
        return "its format is cut short";
    unsigned tag = le16(b);
    if (tag == EXTENSIBLE) {
        if (size < 40 || std::memcmp(b + 26, SUBFORMAT_TAIL, sizeof SUBFORMAT_TAIL) != 0)
            return "its sound is neither PCM nor float";
        tag = le16(b + 24);
    }
    const unsigned channels = le16(b + 2), block = le16(b + 12), bits = le16(b + 14);
    const uint32_t rate = le32(b + 4);
    const bool pcm = tag == PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!pcm && !(tag == IEEE_FLOAT && bits == 32))
        return "its sound is neither 8, 16, 24 or 32-bit PCM nor 32-bit float";
    if (channels == 0 || rate == 0 || block != channels * bits / 8)
        return "its format does not add up";
    wav.is_float = tag == IEEE_FLOAT;
    wav.sample_bytes = bits / 8;
    wav.signal = {static_cast<double>(rate), channels, bits, SOX_UNSPEC, nullptr};
    return nullptr;
}

// Whether the sound chunk whose header says it ends at `end` is the file's
// last one all the same: a count past the file's end (the placeholder of a
// recording never finished), or bytes after it that are not a chunk.
bool runs_to_the_end(std::FILE* f, uint64_t end, uint64_t length)
{
    if (end > length)
        return true;
    unsigned char b[8];
    const uint64_t next[] = {end, end + 1}; // a chunk after an odd length starts after its pad byte
    for (const uint64_t at : next) {
        if (at + 8 > length || !read_at(f, at, b, 8))
            continue;
        bool named = true;
        for (size_t i = 0; i < 4; ++i)
            named = named && b[i] >= 0x20 && b[i] < 0x7f;
        if (named && at + 8 + le32(b + 4) <= length)
            return false;
    }
    return true;
}

// Finds the format and the sound in the file's chunks; the sound must end
// the file, where the new sound goes. nullptr, or why it cannot be appended to.
const char* read_header(std::FILE* f)
{
    const uint64_t length = length_of(f);
    unsigned char b[40];
    if (!read_at(f, 0, b, 12) || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return "no RIFF WAVE header";
    bool has_format = false;
    wav.fact_at = 0;
    for (uint64_t at = 12; at + 8 <= length;) {
        if (!read_at(f, at, b, 8))
            break;
        const uint32_t size = le32(b + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(b, "fmt ", 4) == 0) {
            const uint32_t wanted = size < sizeof b ? size : static_cast<uint32_t>(sizeof b);
            if (!read_at(f, body, b, wanted))
                return "its format is cut short";
            if (const char* fault = read_format(b, size))
                return fault;
            has_format = true;
        } else if (std::memcmp(b, "fact", 4) == 0 && size >= 4) {
            wav.fact_at = body;
        } else if (std::memcmp(b, "data", 4) == 0) {
            if (!has_format)
                return "its sound comes before its format";
            const unsigned frame_bytes = wav.sample_bytes * wav.signal.channels;
            uint64_t data = size;
            const uint64_t end = body + size;
            if (end != length && end + 1 != length) {
                // A recording cut short (killed, or a power cut) left its
                // header's count behind: the sound runs to the file's end,
                // counted from its length, in whole frames.
                if (!runs_to_the_end(f, end, length))
                    return "its sound does not end the file";
                data = (length - body) / frame_bytes * frame_bytes;
            }
            if (data % frame_bytes != 0)
                return "its sound ends within a frame";
            wav.data_at = body;
            wav.data_bytes = data;
            return nullptr;
        }
        at = body + size + (size & 1);
    }
    return "it holds no sound chunk";
}

const char* start(const char*, const char* device, bool)
{
    wav.name = device;
    wav.why = nullptr;
    wav.file.reset(std::fopen(device, "r+b"));
    if (wav.file == nullptr) {
        std::fprintf(stderr, "vplay: %s: %s\n", device, std::strerror(errno));
        return nullptr;
    }
    if (const char* fault = read_header(wav.file.get())) {
        std::fprintf(stderr, "vplay: %s: not a WAV file vplay can append to (%s)\n", device, fault);
        wav.file.reset();
        return nullptr;
    }
    const unsigned frame_bytes = wav.sample_bytes * wav.signal.channels;
    const uint64_t frames = wav_frames_at_most(wav.data_at, frame_bytes);
    const uint64_t had = wav.data_bytes / frame_bytes;
    wav.room = frames > had ? (frames - had) * wav.signal.channels : 0;
    wav.at_end = false;
    return device;
}

// Every file is converted to the file's own format.
bool open(const char*, sox_signalinfo_t& format, const output_tick*)
{
    format = wav.signal;
    return true;
}

// One sample as the file holds it, little-endian.
void put_sample(sox_sample_t sample, unsigned char* out)
{
    uint32_t bits = 0;
    if (wav.is_float) {
        const float value = sample > SOX_SAMPLE_MAX - 64
                                ? 1.0F
                                : static_cast<float>((sample + 64) & ~127) * static_cast<float>(1.0 / 2147483648.0);
        std::memcpy(&bits, &value, sizeof bits);
    } else {
        bits = static_cast<uint32_t>(rounded_to(sample, wav.sample_bytes * 8));
        if (wav.sample_bytes == 1)
            bits ^= 0x80; // 8-bit WAV sound is unsigned
    }
    for (unsigned i = 0; i < wav.sample_bytes; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

bool write(const sox_sample_t* samples, size_t count)
{
    std::FILE* f = wav.file.get();
    if (!wav.at_end) {
        if (!seek_to(f, wav.data_at + wav.data_bytes)) {
            wav.why = std::strerror(errno);
            return false;
        }
        guard_wav(fileno(f), wav.data_at, wav.sample_bytes * wav.signal.channels, wav.fact_at);
    }
    wav.at_end = true;
    const bool full = count > wav.room;
    size_t left = full ? static_cast<size_t>(wav.room) : count;
    unsigned char bytes[4096 * 4];
    const size_t per_round = sizeof bytes / wav.sample_bytes;
    while (left > 0) {
        const size_t n = left < per_round ? left : per_round;
        for (size_t i = 0; i < n; ++i)
            put_sample(samples[i], bytes + i * wav.sample_bytes);
        const size_t written = std::fwrite(bytes, wav.sample_bytes, n, f);
        wav.data_bytes += written * wav.sample_bytes;
        wav.room -= written;
        if (written != n) {
            wav.why = std::strerror(errno);
            return false;
        }
        samples += n;
        left -= n;
    }
    if (full)
        wav.why = WAV_FULL;
    return !full;
}

// Once everything is written: the pad byte after an odd length, and the
// header's counts of the whole.
bool drain()
{
    std::FILE* f = wav.file.get();
    if (!wav.at_end)
        return true;
    const uint64_t end = wav.data_at + wav.data_bytes;
    const bool padded = (wav.data_bytes & 1) == 0 || (seek_to(f, end) && std::fputc(0, f) == 0);
    const uint64_t frames = wav.data_bytes / (uint64_t{wav.sample_bytes} * wav.signal.channels);
    const bool done = padded && write_le32_at(f, 4, end + (wav.data_bytes & 1) - 8) &&
                      write_le32_at(f, wav.data_at - 4, wav.data_bytes) &&
                      (wav.fact_at == 0 || write_le32_at(f, wav.fact_at, frames)) && std::fflush(f) == 0;
    wav.at_end = false;
    unguard_wav();
    if (!done)
        wav.why = std::strerror(errno);
    return done;
}

double delay()
{
    return 0;
}

void close()
{
    unguard_wav();
    wav.file.reset();
}

const char* why()
{
    return wav.why;
}

} // namespace

const output out_append = {start, open, write, drain, delay, close, why};
