// The operating system's side of vplay: standard error, terminals, files and
// the clock, through the POSIX calls that mingw-w64 also provides, and the
// console's own call where Windows' isatty says too much.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* NULL_DEVICE = "NUL";
constexpr int READING = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr const char* NULL_DEVICE = "/dev/null";
constexpr int READING = O_RDONLY | O_CLOEXEC;
#endif

bool make_pipe(int (&fds)[2])
{
#ifdef _WIN32
    return _pipe(fds, 64 * 1024, O_BINARY | O_NOINHERIT) == 0;
#else
    // A reader that goes away ends the writer with an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return pipe2(fds, O_CLOEXEC) == 0;
#endif
}

bool write_all(int fd, const unsigned char* bytes, size_t n)
{
    while (n > 0) {
        const auto done = write(fd, bytes, static_cast<unsigned>(n < 65536 ? n : 65536));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

void* run_feed(void* data)
{
    feed& f = *static_cast<feed*>(data);
    const unsigned char* bytes = nullptr;
    for (size_t n = f.fill(f.data, bytes); n > 0; n = f.fill(f.data, bytes))
        if (!write_all(f.fd, bytes, n))
            break;
    close(f.fd);
    return nullptr;
}

bool is_standard_input(const char* name)
{
    return name[0] == '-' && name[1] == '\0';
}

} // namespace

int open_file(const char* name, bool& regular, uint64_t& size)
{
    regular = false;
    size = 0;
    // Standard input is read as a stream, whatever it is: from where it stands, once.
    const bool standard = is_standard_input(name);
#ifdef _WIN32
    const int fd = standard ? _dup(0) : open(name, READING);
    if (standard && fd >= 0)
        _setmode(fd, _O_BINARY); // the bytes themselves, not text
    struct _stati64 st {};
    if (fd < 0) {
        // Windows will not open a directory, and says only that access is denied.
        if (!standard && errno == EACCES && _stati64(name, &st) == 0 && S_ISDIR(st.st_mode))
            errno = EISDIR;
        return -1;
    }
    const bool known = _fstati64(fd, &st) == 0;
#else
    const int fd = standard ? fcntl(0, F_DUPFD_CLOEXEC, 0) : open(name, READING);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
#endif
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    regular = !standard && known && S_ISREG(st.st_mode);
    size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    return fd;
}

size_t read_file(int fd, unsigned char* to, size_t room)
{
    for (;;) {
        const auto n = read(fd, to, static_cast<unsigned>(room < 65536 ? room : 65536));
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

bool seek_file(int fd, uint64_t offset)
{
#ifdef _WIN32
    return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) == static_cast<__int64>(offset);
#else
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
#endif
}

void close_descriptor(int fd)
{
    if (fd >= 0)
        close(fd);
}

std::FILE* start_feed(feed& f)
{
    int fds[2];
    if (!make_pipe(fds))
        return nullptr;
    std::FILE* reading = fdopen(fds[0], "rb");
    f.fd = fds[1];
    if (reading != nullptr && pthread_create(&f.thread, nullptr, run_feed, &f) == 0) {
        f.running = true;
        return reading;
    }
    if (reading != nullptr)
        std::fclose(reading);
    else
        close(fds[0]);
    close(fds[1]);
    return nullptr;
}

void end_feed(feed& f)
{
    if (f.running)
        pthread_join(f.thread, nullptr);
    f.running = false;
}

#ifdef __GLIBC__
namespace {

ssize_t read_made(void* cookie, char* to, size_t room)
{
    feed& f = *static_cast<feed*>(cookie);
    if (f.left_length == 0)
        f.left_length = f.fill(f.data, f.left);
    const size_t n = f.left_length < room ? f.left_length : room;
    std::memcpy(to, f.left, n);
    f.left += n;
    f.left_length -= n;
    return static_cast<ssize_t>(n);
}

} // namespace

// Nothing to gain from a thread when the reader can call `fill`: a pipe and a
// thread cost a short clip more than its decoding does.
std::FILE* read_feed(feed& f)
{
    f.left_length = 0;
    return fopencookie(&f, "rb", cookie_io_functions_t{read_made, nullptr, nullptr, nullptr});
}
#else
std::FILE* read_feed(feed& f)
{
    return start_feed(f);
}
#endif

bool name_of(std::FILE* file, char* name, size_t room)
{
#ifdef _WIN32
    (void)file, (void)name, (void)room;
    return false;
#else
    return std::snprintf(name, room, "/dev/fd/%d", fileno(file)) < static_cast<int>(room);
#endif
}

text library_name(const char* name)
{
#ifdef _WIN32
    // A drive's letter and colon, or a slash of either kind, start an absolute name.
    const char c = name[0];
    const bool drive = ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':';
    const bool absolute = drive || c == '/' || c == '\\';
#else
    const bool absolute = name[0] == '/';
#endif
    const size_t size = std::strlen(name) + 3;
    text made(static_cast<char*>(std::malloc(size)));
    if (made != nullptr)
        std::snprintf(made.get(), size, "%s%s", absolute ? "" : "./", name);
    return made;
}

int hide_stderr()
{
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open(NULL_DEVICE, O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    return saved;
}

void restore_stderr(int saved)
{
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
}

bool is_terminal(std::FILE* stream)
{
#ifdef _WIN32
    // The null device answers yes to isatty; only a console has a console mode.
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

const char* looked_up_in(const char* name)
{
#ifdef _WIN32
    const bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
#else
    const bool absolute = name[0] == '/';
#endif
    static char where[4096 + 8] = " in ";
    if (absolute || is_standard_input(name) || getcwd(where + 4, sizeof where - 4) == nullptr)
        return "";
    return where;
}

void sleep_seconds(double seconds)
{
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds * 1000));
#else
    timespec t{static_cast<time_t>(seconds),
               static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
#endif
}

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
