// Reading a WAV file's chunks, and the counts its header takes.
#include "wav_header.h"

#include "little_endian.h"

#include <cstring>

namespace {

constexpr unsigned PCM = 1, IEEE_FLOAT = 3, EXTENSIBLE = 0xfffe;
// The rest of the format GUID of an extensible file's PCM or float sound.
constexpr unsigned char SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

bool read_at(const wav_bytes& file, uint64_t at, unsigned char* to, size_t count)
{
    return at <= file.length && count <= file.length - at && file.read(file.data, at, to, count);
}

// read_at has checked the bounds.
bool read_memory(void* data, uint64_t at, unsigned char* to, size_t count)
{
    std::memcpy(to, static_cast<const unsigned char*>(data) + at, count);
    return true;
}

// The format chunk of `size` bytes, `b` its first 40 at most: sets what it
// says; nullptr, or what vplay cannot add to.
const char* read_format(const unsigned char* b, uint32_t size, wav_layout& layout)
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
    layout.is_float = tag == IEEE_FLOAT;
    layout.sample_bytes = bits / 8;
    layout.channels = channels;
    layout.rate = rate;
    return nullptr;
}

// Whether the sound chunk whose header says it ends at `end` is the file's
// last one all the same: a count past the file's end (the placeholder of a
// recording never finished), or bytes after it that are not a chunk.
bool runs_to_the_end(const wav_bytes& file, uint64_t end)
{
    if (end > file.length)
        return true;
    unsigned char b[8];
    const uint64_t next[] = {end, end + 1}; // a chunk after an odd length starts after its pad byte
    for (const uint64_t at : next) {
        if (!read_at(file, at, b, 8))
            continue;
        bool named = true;
        for (size_t i = 0; i < 4; ++i)
            named = named && b[i] >= 0x20 && b[i] < 0x7f;
        if (named && at + 8 + le32(b + 4) <= file.length)
            return false;
    }
    return true;
}

} // namespace

wav_bytes wav_bytes_in(const unsigned char* bytes, size_t length)
{
    return {read_memory, const_cast<unsigned char*>(bytes), length};
}

const char* read_wav_layout(const wav_bytes& file, wav_layout& layout)
{
    unsigned char b[40];
    if (!read_at(file, 0, b, 12) || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return "no RIFF WAVE header";
    bool has_format = false;
    layout.fact_at = 0;
    for (uint64_t at = 12; read_at(file, at, b, 8);) {
        const uint32_t size = le32(b + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(b, "fmt ", 4) == 0) {
            const uint32_t wanted = size < sizeof b ? size : static_cast<uint32_t>(sizeof b);
            if (!read_at(file, body, b, wanted))
                return "its format is cut short";
            if (const char* fault = read_format(b, size, layout))
                return fault;
            has_format = true;
        } else if (std::memcmp(b, "fact", 4) == 0 && size >= 4) {
            layout.fact_at = body;
        } else if (std::memcmp(b, "data", 4) == 0) {
            if (!has_format)
                return "its sound comes before its format";
            const unsigned frame_bytes = layout.sample_bytes * layout.channels;
            uint64_t data = size;
            const uint64_t end = body + size;
            if (end != file.length && end + 1 != file.length) {
                // A recording cut short (killed, or a power cut) left its
                // header's count behind: the sound runs to the file's end,
                // counted from its length, in whole frames.
                if (!runs_to_the_end(file, end))
                    return "its sound does not end the file";
                data = (file.length - body) / frame_bytes * frame_bytes;
            }
            if (data % frame_bytes != 0)
                return "its sound ends within a frame";
            layout.data_at = body;
            layout.data_bytes = data;
            return nullptr;
        }
        at = body + size + (size & 1);
    }
    return "it holds no sound chunk";
}

bool find_wav_fact(const wav_bytes& file, uint64_t data_at, uint64_t& fact_at)
{
    unsigned char header[512];
    fact_at = 0;
    if (data_at < 20 || data_at > sizeof header || !read_at(file, 0, header, data_at) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + data_at - 8, "data", 4) != 0)
        return false;
    for (uint64_t at = 12; at + 12 <= data_at - 8;) {
        const uint32_t size = le32(header + at + 4);
        if (std::memcmp(header + at, "fact", 4) == 0 && size >= 4) {
            fact_at = at + 8;
            break;
        }
        at += 8 + uint64_t{size} + (size & 1);
    }
    return true;
}

uint64_t wav_frames_at_most(uint64_t header_bytes, unsigned frame_bytes)
{
    // The RIFF chunk's size, the file's length less 8, is the bound; an even
    // one leaves room for the pad byte after an odd length of data.
    constexpr uint64_t RIFF_MAX = 0xffffffff;
    if (frame_bytes == 0 || header_bytes < 8 || header_bytes - 8 >= RIFF_MAX)
        return 0;
    const uint64_t data_max = (RIFF_MAX - (header_bytes - 8)) & ~uint64_t{1};
    return data_max / frame_bytes;
}

const char* const WAV_FULL = "the file is full: a WAV file holds 4 GiB at most";

wav_counts wav_counts_of(uint64_t data_at, uint64_t data_bytes, unsigned frame_bytes)
{
    const uint64_t end = data_at + data_bytes + (data_bytes & 1);
    return {static_cast<uint32_t>(end - 8), static_cast<uint32_t>(data_bytes),
            static_cast<uint32_t>(frame_bytes > 0 ? data_bytes / frame_bytes : 0)};
}
