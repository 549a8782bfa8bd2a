// The operating system's side of vplay: standard error, terminals, files and
// the clock, through the POSIX calls that mingw-w64 also provides, and the
// console's own call where Windows' isatty says too much.
#include "host.h"

#include <cerrno>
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
#else
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

} // namespace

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

int unreadable(const char* name)
{
    struct stat st {};
    if (stat(name, &st) != 0 || access(name, R_OK) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

double file_size(const char* name)
{
    struct stat st {};
    return stat(name, &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
