// Output that appends to the end of a WAV file (AUDIODEV=+FILE), so that one
// vplay after another records a whole list into one file: the file keeps its
// own format, later sound is converted to it, and the header counts the new
// sound once it is all written. A file that it cannot append to is left as
// it was; one that is missing or empty it leaves to libsox's writer.
#include "output.h"

#include "complaint.h"
#include "file_at.h"
#include "little_endian.h"
#include "wav_guard.h"
#include "wav_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void close_stdio_file(std::FILE* f)
{
    std::fclose(f);
}

using file_ptr = std::unique_ptr<std::FILE, released_by<close_stdio_file>>;

bool write_le32_at(std::FILE* f, uint64_t at, uint32_t value)
{
    unsigned char b[4];
    put_le(b, value, 4);
    return write_at(f, at, b, 4);
}

class append_out final : public output {
public:
    ~append_out() override { unguard_wav(); }
    const char* start(const char*, const char* device, bool) override;
    bool begin(const char*, sox_signalinfo_t& format, const output_tick*) override;
    bool put(const sox_sample_t* samples, size_t count) override;
    bool drain() override;
    double delay() override { return 0; }
    void finish() override;
    const char* why() override { return why_; }

private:
    unsigned frame_bytes() const { return wav_.sample_bytes * wav_.channels; }
    void put_sample(sox_sample_t sample, unsigned char* out);

    file_ptr file_;
    wav_layout wav_{};
    sox_signalinfo_t signal_{};
    uint64_t room_ = 0;   // samples the file still takes
    bool at_end_ = false; // the file's position is where the next sample goes
    size_t clips_ = 0;    // samples clipped, as libsox counts them
    reason fault_;        // why the file cannot be appended to
    const char* why_ = nullptr;
};

// Steps aside, with no reason, for a file that is not there or is empty.
const char* append_out::start(const char*, const char* device, bool)
{
    why_ = nullptr;
    file_.reset(std::fopen(device, "r+b"));
    if (file_ == nullptr) {
        why_ = errno == ENOENT || errno == ENOTDIR ? nullptr : std::strerror(errno);
        return nullptr;
    }
    const wav_bytes bytes = bytes_of(file_.get());
    if (bytes.length == 0) {
        file_.reset();
        return nullptr;
    }
    if (const char* fault = read_wav_layout(bytes, wav_)) {
        fault_ = reason_of("not a WAV file vplay can append to (%s)", fault);
        why_ = fault_.text;
        file_.reset();
        return nullptr;
    }
    signal_ = {static_cast<double>(wav_.rate), wav_.channels, wav_.sample_bytes * 8, SOX_UNSPEC, nullptr};
    const uint64_t frames = wav_frames_at_most(wav_.data_at, frame_bytes());
    const uint64_t had = wav_.data_bytes / frame_bytes();
    room_ = frames > had ? (frames - had) * wav_.channels : 0;
    at_end_ = false;
    return device;
}

// Every file is converted to the file's own format.
bool append_out::begin(const char*, sox_signalinfo_t& format, const output_tick*)
{
    format = signal_;
    return true;
}

bool append_out::put(const sox_sample_t* samples, size_t count)
{
    std::FILE* f = file_.get();
    if (!at_end_) {
        if (!seek_to(f, wav_.data_at + wav_.data_bytes)) {
            why_ = std::strerror(errno);
            return false;
        }
        guard_wav(fileno(f), wav_.data_at, frame_bytes(), wav_.fact_at);
    }
    at_end_ = true;
    const bool full = count > room_;
    size_t left = full ? static_cast<size_t>(room_) : count;
    unsigned char bytes[4096 * 4];
    const size_t per_round = sizeof bytes / wav_.sample_bytes;
    while (left > 0) {
        const size_t n = left < per_round ? left : per_round;
        for (size_t i = 0; i < n; ++i)
            put_sample(samples[i], bytes + i * wav_.sample_bytes);
        const size_t written = std::fwrite(bytes, wav_.sample_bytes, n, f);
        wav_.data_bytes += written * wav_.sample_bytes;
        room_ -= written;
        if (written != n) {
            why_ = std::strerror(errno);
            return false;
        }
        samples += n;
        left -= n;
    }
    if (full)
        why_ = WAV_FULL;
    return !full;
}

// Once everything is written: the pad byte after an odd length, and the
// header's counts of the whole.
bool append_out::drain()
{
    std::FILE* f = file_.get();
    if (!at_end_)
        return true;
    const uint64_t end = wav_.data_at + wav_.data_bytes;
    const bool padded = (wav_.data_bytes & 1) == 0 || (seek_to(f, end) && std::fputc(0, f) == 0);
    const wav_counts counts = wav_counts_of(wav_.data_at, wav_.data_bytes, frame_bytes());
    const bool done = padded && write_le32_at(f, RIFF_SIZE_AT, counts.riff_size) &&
                      write_le32_at(f, wav_.data_at - 4, counts.data_size) &&
                      (wav_.fact_at == 0 || write_le32_at(f, wav_.fact_at, counts.frames)) && std::fflush(f) == 0;
    at_end_ = false;
    unguard_wav();
    if (!done)
        why_ = std::strerror(errno);
    return done;
}

void append_out::finish()
{
    unguard_wav();
    file_.reset();
}

// One sample as the file holds it, little-endian, rounded and clipped as
// libsox's own writer does.
void append_out::put_sample(sox_sample_t sample, unsigned char* out)
{
    SOX_SAMPLE_LOCALS;
    uint32_t bits = 0;
    if (wav_.is_float) {
        const float value = static_cast<float>(SOX_SAMPLE_TO_FLOAT_32BIT(sample, clips_));
        std::memcpy(&bits, &value, sizeof bits);
    } else if (wav_.sample_bytes == 1) {
        bits = SOX_SAMPLE_TO_UNSIGNED_8BIT(sample, clips_); // 8-bit WAV sound is unsigned
    } else if (wav_.sample_bytes == 2) {
        bits = static_cast<uint16_t>(SOX_SAMPLE_TO_SIGNED_16BIT(sample, clips_));
    } else if (wav_.sample_bytes == 3) {
        bits = static_cast<uint32_t>(SOX_SAMPLE_TO_SIGNED_24BIT(sample, clips_));
    } else {
        bits = static_cast<uint32_t>(SOX_SAMPLE_TO_SIGNED_32BIT(sample, clips_));
    }
    put_le(out, bits, wav_.sample_bytes);
}

} // namespace

std::unique_ptr<output> append_output()
{
    return std::make_unique<append_out>();
}
