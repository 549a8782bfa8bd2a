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
#include "platform/posix/terminal.h"

extern char** environ;

namespace {

constexpr int PATH_BYTES = 4096;

// The temporary file of a save in progress, removed if a signal ends the save.
char temp_name[PATH_BYTES + 64];
volatile sig_atomic_t temp_exists = 0;

// The player while it runs: a signal that ends the program is passed on to
// it first, and the program ends once the player has.
volatile sig_atomic_t player_pid = 0;
volatile sig_atomic_t ending_signal = 0;

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

[[noreturn]] void end_by_signal(int signal_number)
{
    if (temp_exists)
        unlink(temp_name);
    console_restore();
    default_action(signal_number);
    _exit(128 + signal_number); // not reached: the signal ends the program
}

void on_fatal_signal(int signal_number)
{
    if (player_pid > 0) {
        ending_signal = signal_number;
        kill(static_cast<pid_t>(player_pid), signal_number);
        return;
    }
    end_by_signal(signal_number);
}

// Length of the directory part of path, up to and including its last slash.
int directory_length(const char* path)
{
    int length = 0;
    for (int i = 0; path[i] != '\0'; ++i)
        if (path[i] == '/')
            length = i + 1;
    return length;
}

// The directory part of a path of at most PATH_BYTES, "." when it has none.
void directory_of(const char* path, char* out)
{
    const int length = directory_length(path);
    if (length == 0)
        std::snprintf(out, PATH_BYTES, ".");
    else
        std::snprintf(out, PATH_BYTES, "%.*s", length, path);
}

// Follows symbolic links from name to the file a save replaces, so that the
// links stay. False when a link cannot be read or the chain does not end.
bool resolve_links(const char* name, char* out)
{
    if (std::snprintf(out, PATH_BYTES, "%s", name) >= PATH_BYTES)
        return false;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[PATH_BYTES];
        const ssize_t got = readlink(out, target, sizeof target - 1);
        if (got < 0)
            return false;
        target[got] = '\0';
        // A relative target is relative to the link's own directory.
        const int keep = target[0] == '/' ? 0 : directory_length(out);
        if (keep + got >= PATH_BYTES)
            return false;
        std::memcpy(out + keep, target, static_cast<size_t>(got) + 1);
    }
    return false;
}

// Whether target may be replaced; old is its status, zeroed when it does not exist.
bool replaceable(const char* target, struct stat& old)
{
    old = {};
    if (stat(target, &old) == 0) {
        // Where the file itself could not be opened for writing, replacing it
        // is refused too: a read-only configuration stays as it is.
        if (S_ISDIR(old.st_mode) || access(target, W_OK) != 0)
            return false;
    } else {
        old = {};
        if (errno != ENOENT)
            return false;
    }
    char dir[PATH_BYTES];
    directory_of(target, dir);
    return access(dir, W_OK | X_OK) == 0;
}

// A new file beside target, named after it.
int create_temp(const char* target, mode_t mode)
{
    const int dir_length = directory_length(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(temp_name, sizeof temp_name, "%.*s.%s.%ld.%d", dir_length, target, target + dir_length,
                      static_cast<long>(getpid()), attempt);
        const int fd = open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void sync_directory_of(const char* target)
{
    char dir[PATH_BYTES];
    directory_of(target, dir);
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

void default_action(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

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
    for (const int s : FATAL_SIGNALS) {
        // A signal the caller ignores (nohup's hang-up) stays ignored.
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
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

bool change_dir(const char* path)
{
    return path[0] != '\0' && chdir(path) == 0;
}

void select_drive(int number)
{
    (void)number; // POSIX has no drives
}

bool run_program(const char* file, const char* const* args)
{
    console_flush(); // the player writes to the same screen
    catch_fatal_signals();
    // Held back until the player's id is known, so that none is lost on the way.
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (const int s : FATAL_SIGNALS)
        sigaddset(&fatal, s);
    sigprocmask(SIG_BLOCK, &fatal, &previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &previous);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    // A file name without a slash is taken relative to the working directory;
    // posix_spawn, unlike posix_spawnp, never searches PATH.
    const bool started = posix_spawn(&child, file, nullptr, &attributes, const_cast<char* const*>(args), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (started)
        player_pid = child;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!started)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    player_pid = 0;
    if (ending_signal != 0)
        end_by_signal(ending_signal);
    return true;
}

long long clock_seconds()
{
    return static_cast<long long>(std::time(nullptr));
}

int open_for_reading(const char* name)
{
    // Not waiting for a writer: a FIFO that has none reads as empty. Reads
    // then wait as usual, so the flag goes once the file is open.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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

bool can_replace_file(const char* name)
{
    char target[PATH_BYTES];
    struct stat old {};
    return resolve_links(name, target) && replaceable(target, old);
}

save_result replace_file(const char* name, const char* content, int length)
{
    char target[PATH_BYTES];
    struct stat old {};
    if (!resolve_links(name, target) || !replaceable(target, old))
        return save_result::open_failed;
    // A new file gets the mode a plain create would give it; a replaced one keeps its own.
    const mode_t mode = old.st_mode != 0 ? old.st_mode & 07777 : 0666;

    catch_fatal_signals();
    // Over a file-size limit, write should fail rather than end the program.
    struct sigaction ignore {
    }, previous_xfsz{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);

    save_result result = save_result::open_failed;
    const int fd = create_temp(target, mode);
    if (fd >= 0) {
        temp_exists = 1;
        if (old.st_mode != 0) {
            // The owner and group stay where the saver may keep them (root
            // saving another user's file); chown first, as it may clear mode bits.
            if (fchown(fd, old.st_uid, old.st_gid) != 0) {
                // a saver who may not give the file away keeps it as their own
            }
            (void)fchmod(fd, mode); // the umask must not narrow a mode the file had
        }
        bool ok = write_all(fd, content, length);
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temp_name, target) == 0;
        if (ok) {
            temp_exists = 0;
            sync_directory_of(target);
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
