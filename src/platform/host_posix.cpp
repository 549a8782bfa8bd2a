// The host's services on POSIX: no drives, the working directory, the player
// started without a shell, and the configuration file replaced atomically.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/posix_terminal.h"

extern char** environ;

namespace {

// The temporary file of a save in progress, removed if a signal ends the save.
char temp_name[64];
volatile sig_atomic_t temp_exists = 0;

void on_fatal_signal(int signal_number)
{
    if (temp_exists)
        unlink(temp_name);
    console_restore();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

int create_temp(const char* name, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(temp_name, sizeof temp_name, ".%s.%ld.%d", name, static_cast<long>(getpid()), attempt);
        const int fd = open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void sync_directory()
{
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

bool write_all(int fd, const char* data, int length)
{
    while (length > 0) {
        const ssize_t done = write(fd, data, static_cast<size_t>(length));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        length -= static_cast<int>(done);
    }
    return true;
}

void catch_fatal_signals()
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    const int fatal[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    for (const int s : fatal)
        sigaction(s, &action, nullptr);
}

void program_exit(int status)
{
    console_flush();
    console_restore();
    _exit(status);
}

void current_dir(char* buffer, int size)
{
    if (getcwd(buffer, static_cast<size_t>(size)) == nullptr)
        buffer[0] = '\0';
}

void change_dir(const char* path)
{
    if (path[0] != '\0')
        (void)chdir(path);
}

void select_drive(int number)
{
    (void)number; // POSIX has no drives
}

bool run_program(const char* file, const char* const* args)
{
    console_flush(); // the player writes to the same screen
    pid_t child = 0;
    // A file name without a slash is taken relative to the working directory;
    // posix_spawn, unlike posix_spawnp, never searches PATH.
    if (posix_spawn(&child, file, nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

long long clock_seconds()
{
    return static_cast<long long>(std::time(nullptr));
}

int open_for_reading(const char* name)
{
    return open(name, O_RDONLY | O_CLOEXEC);
}

long read_some(int file, char* buffer, long size)
{
    for (;;) {
        const ssize_t got = read(file, buffer, static_cast<size_t>(size));
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

void close_file(int file)
{
    close(file);
}

save_result replace_file(const char* name, const char* content, int length)
{
    // A new file gets the mode a plain create would give it; a replaced one keeps its own.
    mode_t mode = 0666;
    struct stat old {};
    if (stat(name, &old) == 0) {
        // Where the file itself could not be opened for writing, replacing it
        // is refused too: a read-only configuration stays as it is.
        if (S_ISDIR(old.st_mode) || access(name, W_OK) != 0)
            return save_result::open_failed;
        mode = old.st_mode & 07777;
    }

    catch_fatal_signals();
    // Over a file-size limit, write should fail rather than end the program.
    struct sigaction ignore {
    }, previous_xfsz{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);

    save_result result = save_result::open_failed;
    const int fd = create_temp(name, mode);
    if (fd >= 0) {
        temp_exists = 1;
        if (old.st_mode != 0)
            (void)fchmod(fd, mode); // the umask must not narrow a mode the file had
        bool ok = write_all(fd, content, length);
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temp_name, name) == 0;
        if (ok) {
            temp_exists = 0;
            sync_directory();
            result = save_result::saved;
        } else {
            unlink(temp_name);
            temp_exists = 0;
            result = save_result::write_failed;
        }
    }

    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
    return result;
}
