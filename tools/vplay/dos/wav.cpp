// Reading a WAV file: its chunks up to the sound, then the sound itself.
#include "wav.h"

#include "file.h"

namespace {

uint32_t le16(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
}

uint32_t le32(const unsigned char* b)
{
    // The bytes 44 AC 00 00 give 0xAC44 from the low half and 0 from the high half: 44100.
    return le16(b) | le16(b + 2) << 16;
}

bool same(const unsigned char* b, const char* text)
{
    for (int i = 0; i < 4; ++i)
        if (b[i] != static_cast<unsigned char>(text[i]))
            return false;
    return true;
}

constexpr uint32_t PCM = 1;
constexpr uint32_t EXTENSIBLE = 0xFFFE;

} // namespace

bool is_wav(const unsigned char* head, size_t length)
{
    // The length is tested first, since the second tag is read from bytes 8 to 11.
    return length >= 12 && same(head, "RIFF") && same(head + 8, "WAVE");
}

bool open_wav(wav_source& w, int handle, uint32_t size, const char*& why)
{
    w.handle = handle;
    w.format = {};
    w.left = 0;
    uint32_t at = 12;
    bool have_format = false;
    // Stands for every fault in the file's structure; the checks of the format below replace it
    // with a closer reason.
    why = "not a sound file vplay can read";
    while (at + 8 <= size) {
        unsigned char header[8];
        // Each header is sought from the file's start, so it does not matter how much of the last
        // chunk was read.
        if (!file_seek(handle, at) || file_read(handle, header, 8) != 8)
            return false;
        const uint32_t length = le32(header + 4);
        if (same(header, "fmt ")) {
            unsigned char f[40] = {};
            const size_t n = file_read(handle, f, length < sizeof f ? length : sizeof f);
            // The fields used below end at byte 16, so a shorter chunk cannot describe the sound.
            if (n < 16)
                return false;
            uint32_t tag = le16(f);
            if (tag == EXTENSIBLE && n >= 26)
                tag = le16(f + 24); // the sub-format's first two bytes
            w.format.channels = le16(f + 2);
            w.format.rate = le32(f + 4);
            w.format.bits = le16(f + 14);
            if (tag != PCM || (w.format.bits != 8 && w.format.bits != 16)) {
                why = "WAV sound that is not 8- or 16-bit PCM, which vplay cannot play";
                return false;
            }
            if (w.format.channels < 1 || w.format.channels > 2) {
                why = "WAV sound of more than two channels, which vplay cannot play";
                return false;
            }
            if (w.format.rate == 0) {
                why = "WAV sound of no rate";
                return false;
            }
            have_format = true;
        } else if (same(header, "data")) {
            // Without a format the sound's frame size is unknown, so a data chunk that comes first
            // is refused.
            if (!have_format)
                return false;
            // A writer that could not seek back leaves the length unknown:
            // the sound goes to the file's end.
            const uint32_t rest = size - at - 8;
            // With 1000 bytes after the header, a length of 0 or 5000 gives 1000, and 600 stays
            // 600.
            w.left = length == 0 || length > rest ? rest : length;
            return file_seek(handle, at + 8);
        }
        // Chunks start on even offsets: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
    return false;
}

bool next_wav_chunk(void* self, chunk& c)
{
    wav_source& w = *static_cast<wav_source*>(self);
    const scratch memory = sound_scratch();
    unsigned char* const raw = memory.bytes;
    int16_t* const decoded = memory.samples;
    const size_t frame = w.format.channels * (w.format.bits / 8);
    size_t want = CHUNK_SAMPLES / w.format.channels * frame;
    if (want > w.left)
        want = w.left / frame * frame;
    // Rounded down to whole frames: 4095 bytes read of 16-bit stereo, 4 bytes a frame, count as
    // 4092.
    const size_t got = want == 0 ? 0 : file_read(w.handle, raw, want) / frame * frame;
    w.left -= got;
    // Reached at the end, on a failed read, or when less than a frame is left; clearing the count
    // makes later calls end at once too.
    if (got == 0) {
        w.left = 0;
        return false;
    }
    const size_t samples = got / (w.format.bits / 8);
    // 8-bit sound is unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    for (size_t i = 0; i < samples; ++i)
        decoded[i] =
            w.format.bits == 8 ? static_cast<int16_t>((raw[i] - 128) << 8) : static_cast<int16_t>(le16(raw + 2 * i));
    c = {decoded, got / frame, w.format.rate, w.format.channels};
    return true;
}
