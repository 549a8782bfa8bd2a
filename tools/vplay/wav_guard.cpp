// The guard of a WAV file being written: a signal's handler that makes its
// header count what reached the file, then ends vplay as the signal would
// have. It uses only calls that are safe in a handler: fstat, pread,
// ftruncate, pwrite.
#include "wav_guard.h"

#include "little_endian.h"
#include "wav_header.h"

#include <csignal>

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

#ifndef _WIN32
bool put_le32(int fd, uint64_t at, uint32_t value)
{
    unsigned char b[4];
    put_le(b, value, 4);
    return pwrite(fd, b, 4, static_cast<off_t>(at)) == 4;
}

// The sound is what reached the file, in whole frames (a write cut within a
// frame is dropped), and a pad byte after an odd length.
void count_from_length()
{
    struct stat st {};
    if (fstat(guarded.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < guarded.data_at)
        return;
    uint64_t fact_at = guarded.fact_at;
    if (fact_at == WAV_FACT_UNREAD) {
        unsigned char header[512];
        const auto length = static_cast<ssize_t>(guarded.data_at);
        if (guarded.data_at > sizeof header || pread(guarded.fd, header, sizeof header, 0) < length ||
            !find_wav_fact(wav_bytes_in(header, guarded.data_at), guarded.data_at, fact_at))
            return;
    }
    const uint64_t frames = (static_cast<uint64_t>(st.st_size) - guarded.data_at) / guarded.frame_bytes;
    const uint64_t data = frames * guarded.frame_bytes;
    const uint64_t end = guarded.data_at + data;
    if (ftruncate(guarded.fd, static_cast<off_t>(end)) != 0)
        return;
    if ((data & 1) != 0 && pwrite(guarded.fd, "", 1, static_cast<off_t>(end)) != 1)
        return;
    const wav_counts counts = wav_counts_of(guarded.data_at, data, guarded.frame_bytes);
    put_le32(guarded.fd, RIFF_SIZE_AT, counts.riff_size);
    put_le32(guarded.fd, guarded.data_at - 4, counts.data_size);
    if (fact_at != 0)
        put_le32(guarded.fd, fact_at, counts.frames);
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
