// The host's services on POSIX: no drives, the player started in its
// directory without a shell, and the configuration file replaced atomically
// (or written in place where it is a device or a FIFO).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/player_arguments.h"
#include "platform/posix/process.h"

extern char** environ;

namespace {

constexpr int PATH_BYTES = 4096;

// The temporary file of a save in progress; a signal's end removes it too.
char temp_name[PATH_BYTES + 64];
bool temp_exists = false;
// A handle that holds the temporary file's lock (flock) for the whole save,
// so that another save's clean-up can tell it is not abandoned; -1 when none.
int temp_lock = -1;

// Whether the temporary file is there, set with fatal signals held, so
// that an end by signal knows whether to remove it.
void note_temp(bool exists)
{
    temp_exists = exists;
    remove_at_signal(exists ? temp_name : nullptr);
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

// A device, a FIFO or a socket: what a save writes into where it stands.
bool written_in_place(const struct stat& st)
{
    return st.st_mode != 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A file mounted over another (a container's single-file bind mount): its
// name cannot be given to a new file, so it too is written where it stands.
// The system says whether it is the root of a mount, where it can; else its
// device differs from its directory's (a mount from the same file system is
// then not seen).
bool is_mount_point(const char* target, const struct stat& st)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx {};
    if (statx(AT_FDCWD, target, 0, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    char dir[PATH_BYTES];
    directory_of(target, dir);
    struct stat parent {};
    return stat(dir, &parent) == 0 && parent.st_dev != st.st_dev;
}

// What a save writes into where it stands: a device, a FIFO or a socket, or
// a regular file that is a mount point.
bool written_in_place(const char* target, const struct stat& st)
{
    return written_in_place(st) || (S_ISREG(st.st_mode) && is_mount_point(target, st));
}

// Whether target may be saved to; old is its status, zeroed when it does not exist.
bool replaceable(const char* target, struct stat& old)
{
    old = {};
    if (stat(target, &old) == 0) {
        // Where the file itself could not be opened for writing, replacing it
        // is refused too: a read-only configuration stays as it is.
        if (S_ISDIR(old.st_mode) || access(target, W_OK) != 0)
            return false;
        if (written_in_place(target, old))
            return true; // written where it stands: its directory takes no new file
    } else {
        old = {};
        if (errno != ENOENT)
            return false;
    }
    char dir[PATH_BYTES];
    directory_of(target, dir);
    return access(dir, W_OK | X_OK) == 0;
}

// Fatal signals wait while a temporary file's name is made or taken away,
// so that an end by signal always knows whether it is there, and while the
// player starts, so that its id is known to the handler.

// The temporary file's name beside target: ".VIMMOR.CFG.<pid>.<attempt>".
void name_temp(const char* target, int attempt)
{
    const int dir_length = directory_length(target);
    std::snprintf(temp_name, sizeof temp_name, "%.*s.%s.%ld.%d", dir_length, target, target + dir_length,
                  static_cast<long>(getpid()), attempt);
}

// The process whose temporary file a directory entry is, or -1 when the
// entry is not one: base's name between "." and ".<pid>.<attempt>".
long temp_owner(const char* entry, const char* base)
{
    const size_t base_length = std::strlen(base);
    if (entry[0] != '.' || std::strncmp(entry + 1, base, base_length) != 0 || entry[base_length + 1] != '.')
        return -1;
    const char* at = entry + base_length + 2;
    long pid = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits)
        pid = pid * 10 + (*at - '0');
    // A number no process can have is no save's.
    if (digits == 0 || pid > static_cast<long>(INT32_MAX) || *at++ != '.' || *at < '0' || *at > '9')
        return -1;
    while (*at >= '0' && *at <= '9')
        ++at;
    return *at == '\0' ? pid : -1;
}

// Opens a leftover that is certainly abandoned, with its lock held: a
// regular file of this user's that no save holds. -1 for any other.
int open_abandoned(int dir_fd, const char* name)
{
    constexpr int HOW = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // For writing where it may: over NFS a lock needs a handle that writes.
    int fd = openat(dir_fd, name, O_WRONLY | HOW);
    if (fd < 0)
        fd = openat(dir_fd, name, O_RDONLY | HOW);
    if (fd < 0)
        return -1;
    struct stat st {
    }, named{};
    const bool abandoned = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                           flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           // still the file of that name, now that it is locked
                           fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
                           named.st_ino == st.st_ino;
    if (!abandoned) {
        close(fd);
        return -1;
    }
    return fd;
}

// A save ended by SIGKILL or a crash leaves its temporary file behind; the
// next save beside it removes those certainly abandoned. A process number
// says nothing certain (another PID namespace, another host of a network
// file system), so the lock every save holds on its file is what counts:
// a file nobody holds, of this user's, and of no process alive here.
void remove_stale_temps(const char* target)
{
    char dir[PATH_BYTES];
    directory_of(target, dir);
    DIR* listing = opendir(dir);
    if (listing == nullptr)
        return;
    const char* base = target + directory_length(target);
    const pid_t self = getpid();
    while (const dirent* entry = readdir(listing)) {
        const long owner = temp_owner(entry->d_name, base);
        if (owner <= 0)
            continue;
        // Our own number is a dead process's too: this save has made nothing yet.
        const pid_t pid = static_cast<pid_t>(owner);
        if (pid != self && (kill(pid, 0) == 0 || errno != ESRCH))
            continue;
        const int fd = open_abandoned(dirfd(listing), entry->d_name);
        if (fd >= 0) {
            unlinkat(dirfd(listing), entry->d_name, 0);
            close(fd);
        }
    }
    closedir(listing);
}

// Holds the lock of the file fd, from now until release_temp_lock: on a
// handle of its own, so that closing fd (which reports late write errors)
// keeps it. A file system without such locks is saved to all the same; its
// leftovers then stay.
void hold_temp_lock(int fd)
{
    if (flock(fd, LOCK_EX) == 0)
        temp_lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void release_temp_lock()
{
    if (temp_lock >= 0)
        close(temp_lock);
    temp_lock = -1;
}

// Gives the new file its name: links the unnamed file fd there, or (fd < 0)
// creates a file of that name. Its handle, or -1 with errno set.
int make_temp_name(const char* target, int fd, mode_t mode)
{
    char unnamed_path[32];
    std::snprintf(unnamed_path, sizeof unnamed_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_temp(target, attempt);
        sigset_t previous;
        hold_fatal_signals(previous);
        int made = fd >= 0 ? (linkat(AT_FDCWD, unnamed_path, AT_FDCWD, temp_name, AT_SYMLINK_FOLLOW) == 0 ? fd : -1)
                           : open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        int error = errno;
        note_temp(made >= 0);
        release_fatal_signals(previous);
        if (made >= 0 && fd < 0) {
            // Locked only once it has its name: a clean-up may have taken it
            // in between, and the next name is tried.
            hold_temp_lock(made);
            struct stat st {
            }, named{};
            if (fstat(made, &st) != 0 || stat(temp_name, &named) != 0 || named.st_ino != st.st_ino ||
                named.st_dev != st.st_dev) {
                release_temp_lock();
                close(made);
                hold_fatal_signals(previous);
                note_temp(false);
                release_fatal_signals(previous);
                made = -1;
                error = EEXIST;
            }
        }
        if (made >= 0 || error != EEXIST) {
            errno = error;
            return made;
        }
    }
    return -1;
}

void remove_temp()
{
    sigset_t previous;
    hold_fatal_signals(previous);
    unlink(temp_name);
    note_temp(false);
    release_fatal_signals(previous);
}

// A file in target's directory with no name yet, where the file system has such files.
int open_unnamed(const char* target, mode_t mode)
{
#ifdef O_TMPFILE
    char dir[PATH_BYTES];
    directory_of(target, dir);
    return open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)target;
    (void)mode;
    return -1;
#endif
}

// Writes the whole new content into a file beside target, named temp_name
// once it is complete. The file is unnamed while it is written, so that a
// kill leaves nothing; unnamed is false where that cannot be, and the file
// is named from the start. open_failed when no such file could be made.
save_result write_temp(const char* target, const struct stat& old, mode_t mode, const char* content, int length,
                       bool unnamed)
{
    const int fd = unnamed ? open_unnamed(target, mode) : make_temp_name(target, -1, mode);
    if (fd < 0)
        return save_result::open_failed;
    if (unnamed)
        hold_temp_lock(fd); // before it has a name, so it is never seen unlocked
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
    if (ok && unnamed && make_temp_name(target, fd, mode) < 0) {
        // Without /proc the unnamed file cannot be linked: write a named one.
        const bool no_proc = errno == ENOENT;
        release_temp_lock();
        close(fd);
        return no_proc ? save_result::open_failed : save_result::write_failed;
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        if (temp_exists)
            remove_temp();
        release_temp_lock();
        return save_result::write_failed;
    }
    return save_result::saved;
}

// A regular file, or none yet: a new file replaces it whole, or nothing changes.
save_result replace_whole(const char* target, const struct stat& old, const char* content, int length)
{
    remove_stale_temps(target);
    // A new file gets the mode a plain create would give it; a replaced one keeps its own.
    const mode_t mode = old.st_mode != 0 ? old.st_mode & 07777 : 0666;
    save_result result = write_temp(target, old, mode, content, length, true);
    if (result == save_result::open_failed)
        result = write_temp(target, old, mode, content, length, false);
    if (result != save_result::saved)
        return result;
    sigset_t previous;
    hold_fatal_signals(previous);
    const bool renamed = rename(temp_name, target) == 0;
    if (renamed)
        note_temp(false);
    release_fatal_signals(previous);
    if (!renamed)
        remove_temp();
    release_temp_lock();
    if (!renamed)
        return save_result::write_failed;
    sync_directory_of(target);
    return save_result::saved;
}

// A device takes the bytes, a FIFO's reader gets them; neither is replaced.
// A file mounted over another is written over and cut to the new length.
save_result write_in_place(const char* target, const char* content, int length)
{
    // Opening does not wait for a FIFO's reader: without one it fails.
    const int fd = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return save_result::open_failed;
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    // Replaced by a plain file since it was looked at: never written over unemptied.
    if (fstat(fd, &st) != 0 || !written_in_place(target, st) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return save_result::open_failed;
    }
    bool ok = write_all(fd, content, length);
    if (S_ISREG(st.st_mode))
        ok = ok && ftruncate(fd, length) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok ? save_result::saved : save_result::write_failed;
}

// Why a start failed: no such file where it was looked for (or no way
// there), or a file that is there and would not start.
launch_result not_started_why(const char* dir, int length, const char* file)
{
    char full[PATH_BYTES + 64];
    std::snprintf(full, sizeof full, "%s%s%s", dir, length > 0 && dir[length - 1] != '/' ? "/" : "", file);
    struct stat st {};
    return stat(full, &st) == 0 ? launch_result::not_started : launch_result::not_found;
}

} // namespace

void program_exit(int status)
{
    end_program(status);
}

launch_result run_program_in(const char* drive, const char* dir, const char* file, const char* const* args)
{
    (void)drive; // POSIX has no drives
    // A backslash typed as a separator is a slash here.
    char path[PATH_BYTES];
    int length = 0;
    for (; dir[length] != '\0'; ++length) {
        if (length + 1 == PATH_BYTES)
            return launch_result::not_found;
        path[length] = dir[length] == '\\' ? '/' : dir[length];
    }
    path[length] = '\0';
    player_arguments trimmed;
    trim_player_arguments(args, trimmed);

    output_flush(); // the player writes to the same screen
    catch_fatal_signals();
    // Held back until the player's id is known, so that none is lost on the way.
    sigset_t previous;
    hold_fatal_signals(previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &previous);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The child enters the directory, so this program's own stays whatever
    // its length; a directory it cannot enter fails the spawn, and runs nothing.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool ready = length == 0 || posix_spawn_file_actions_addchdir_np(&actions, path) == 0;
    pid_t child = 0;
    // A file name without a slash is then taken relative to that directory;
    // posix_spawn, unlike posix_spawnp, never searches PATH.
    const bool started =
        ready && posix_spawn(&child, file, &actions, &attributes, const_cast<char* const*>(trimmed.list), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started)
        pass_signals_to(child);
    release_fatal_signals(previous);
    if (!started)
        return not_started_why(path, length, file);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pass_signals_to(0);
    end_if_signalled();
    return launch_result::ran;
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

    catch_fatal_signals();
    // Over a file-size limit, or to a FIFO whose reader has gone, write
    // should fail rather than end the program.
    struct sigaction ignore {
    }, previous_xfsz{}, previous_pipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
    sigaction(SIGPIPE, &ignore, &previous_pipe);

    const save_result result = written_in_place(target, old) ? write_in_place(target, content, length)
                                                             : replace_whole(target, old, content, length);

    sigaction(SIGPIPE, &previous_pipe, nullptr);
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
    return result;
}
