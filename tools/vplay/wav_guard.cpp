// The guard of a WAV file being written: a signal's handler that makes its
// header count what reached the file, then ends vplay as the signal would
// have. It uses only calls that are safe in a handler: fstat, ftruncate,
// pwrite.
#include "wav_guard.h"

#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct {
    volatile sig_atomic_t on;
    int fd;
    uint64_t data_at;
    unsigned frame_bytes;
    uint64_t fact_at;
} guarded;

uint32_t le32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
}

#ifndef _WIN32
bool put_le32(int fd, uint64_t at, uint64_t value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return pwrite(fd, b, 4, static_cast<off_t>(at)) == 4;
}

// The sound is what reached the file, in whole frames (a write cut within a
// frame is dropped), and a pad byte after an odd length.
void count_from_length()
{
    struct stat st {};
    if (fstat(guarded.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < guarded.data_at)
        return;
    const uint64_t frames = (static_cast<uint64_t>(st.st_size) - guarded.data_at) / guarded.frame_bytes;
    const uint64_t data = frames * guarded.frame_bytes;
    const uint64_t end = guarded.data_at + data;
    if (ftruncate(guarded.fd, static_cast<off_t>(end)) != 0)
        return;
    if ((data & 1) != 0 && pwrite(guarded.fd, "", 1, static_cast<off_t>(end)) != 1)
        return;
    put_le32(guarded.fd, 4, end + (data & 1) - 8);
    put_le32(guarded.fd, guarded.data_at - 4, data);
    if (guarded.fact_at != 0)
        put_le32(guarded.fd, guarded.fact_at, frames);
}

void on_signal(int number)
{
    if (guarded.on) {
        guarded.on = 0;
        count_from_length();
    }
    signal(number, SIG_DFL);
    raise(number);
}

void install_once()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask); // one handler at a time
    constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int number : SIGNALS) {
        struct sigaction before {};
        // A signal ignored when vplay started stays ignored.
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
}
#endif

} // namespace

void guard_wav(int fd, uint64_t data_at, unsigned frame_bytes, uint64_t fact_at)
{
#ifdef _WIN32
    (void)fd, (void)data_at, (void)frame_bytes, (void)fact_at;
#else
    if (fd < 0 || frame_bytes == 0 || data_at < 12)
        return;
    guarded.on = 0;
    guarded.fd = fd;
    guarded.data_at = data_at;
    guarded.frame_bytes = frame_bytes;
    guarded.fact_at = fact_at;
    install_once();
    guarded.on = 1;
#endif
}

void unguard_wav()
{
    guarded.on = 0;
}

bool wav_layout(std::FILE* f, uint64_t data_at, uint64_t& fact_at)
{
    unsigned char header[512];
    fact_at = 0;
    const long kept = std::ftell(f);
    if (kept < 0 || data_at < 20 || data_at > sizeof header || std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    const bool read = std::fread(header, 1, data_at, f) == data_at;
    if (std::fseek(f, kept, SEEK_SET) != 0 || !read || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + data_at - 8, "data", 4) != 0)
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
