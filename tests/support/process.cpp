// Process, pseudo-terminal and directory helpers for the end-to-end tests.
#include "support/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Starts programs for the tests in three ways: run() works over pipes and collects the output
// until the end, background_process leaves one going with its output in a log, and pty_session
// puts one on a pseudo-terminal to be typed at and watched. Each forks and enters the program
// through exec_child, and a negative exit status stands for one not yet collected. Deadlines are
// counted on the monotonic clock, so setting the system time does not move them. The /proc readers
// let settle() tell an idle program from a busy one, and temp_dir holds the files a test works on.
long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Every line feed gets a carriage return, even one that has it already: "a\r\n" becomes
        // "a\r\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int exit_status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // The shell's convention, so a kill by signal 9 reads as 137 and cannot be confused with the
    // -1 of a program still running.
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

void wait_until_raw(int fd, int timeout_ms)
{
    termios t{};
    // A failing tcgetattr ends the wait too, and so does the deadline, without telling the caller
    // which it was.
    for (const long long deadline = now_ms() + timeout_ms; now_ms() < deadline; usleep(2000))
        if (tcgetattr(fd, &t) != 0 || (t.c_lflag & ICANON) == 0)
            return;
}

namespace {

// One line of /proc/PID/stat, or of a thread's under /proc/PID/task.
struct proc_stat {
    bool read = false;
    char state = '?';
    pid_t parent = 0;
    pid_t session = 0;
    long long cpu_ticks = 0; // user and system time so far
};

proc_stat stat_of(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    proc_stat s;
    // The last parenthesis is the one that closes the name: in "42 (a) b) S 1" the fields start at
    // S.
    const size_t after_name = line.rfind(')'); // the name may hold blanks and parentheses
    if (after_name == std::string::npos)
        return s;
    std::istringstream fields(line.substr(after_name + 1));
    long long group = 0, terminal = 0, terminal_group = 0, flags = 0, faults[4] = {}, user = 0, system = 0;
    long parent = 0, session = 0;
    // The fields come in a fixed order, so those in between are read only to reach the user and
    // system times.
    fields >> s.state >> parent >> group >> session >> terminal >> terminal_group >> flags >> faults[0] >> faults[1] >>
        faults[2] >> faults[3] >> user >> system;
    s.read = !fields.fail();
    s.parent = static_cast<pid_t>(parent);
    s.session = static_cast<pid_t>(session);
    s.cpu_ticks = user + system;
    return s;
}

std::vector<pid_t> all_processes()
{
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only the entries made of digits are processes.
        if (name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The wineserver of this process's wine prefix: the one that serves the
// programs on the terminal, whatever session it runs in.
bool serves_our_prefix(pid_t pid)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string name = read_file(dir + "/comm");
    // A prefix is enough, so that a name such as wineserver64 matches as well.
    if (name.rfind("wineserver", 0) != 0)
        return false;
    const std::string environment = read_file(dir + "/environ");
    // Entries end in a zero byte. Including it keeps the prefix /tmp/a from matching a server of
    // /tmp/ab.
    return environment.find(std::string("WINEPREFIX=") + prefix + '\0') != std::string::npos;
}

// The processes on the terminal's side: the session's, and under wine the
// wineserver that serves them, whatever session it runs in.
std::vector<pid_t> terminal_side(pid_t session, bool with_wineserver)
{
    std::vector<pid_t> pids;
    for (const pid_t p : all_processes())
        if (stat_of("/proc/" + std::to_string(p) + "/stat").session == session ||
            (with_wineserver && serves_our_prefix(p)))
            pids.push_back(p);
    return pids;
}

// The CPU time those processes have used so far, or -1 while a thread of
// theirs runs or waits for a disk.
long long activity_of(const std::vector<pid_t>& pids)
{
    long long ticks = 0;
    for (const pid_t p : pids) {
        const std::string dir = "/proc/" + std::to_string(p);
        std::error_code ignored;
        // The process's own stat line gives the state of its main thread only, so each thread is
        // looked at. The CPU time below is taken from the process, where it covers all its
        // threads.
        for (const auto& task : fs::directory_iterator(dir + "/task", ignored)) {
            const char state = stat_of(task.path().string() + "/stat").state;
            if (state == 'R' || state == 'D')
                return -1;
        }
        ticks += stat_of(dir + "/stat").cpu_ticks;
    }
    return ticks;
}

} // namespace

pid_t parent_of(pid_t pid)
{
    return stat_of("/proc/" + std::to_string(pid) + "/stat").parent;
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    for (const pid_t p : all_processes())
        if (parent_of(p) == pid)
            children.push_back(p);
    return children;
}

namespace {

// The pointers lead into the caller's strings, which must stay alive and unchanged until execv.
// The null at the end is how execv finds the end of the list.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A directory deeper than the system names at once is entered a name at a time.
bool enter(const std::string& path)
{
    if (chdir(path.c_str()) == 0)
        return true;
    // Only a name that is too long is worth a second try. An absolute path starts over from the
    // root, a relative one from where the process is.
    if (errno != ENAMETOOLONG || (path[0] == '/' && chdir("/") != 0))
        return false;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        // Empty names, from a leading or a doubled slash, are stepped over.
        if (end > at && chdir(path.substr(at, end - at).c_str()) != 0)
            return false;
        at = end + 1;
    }
    return true;
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::pair<std::string, std::string>>& env)
{
    // 126 tells a failed set-up and 127 a program that could not be started. _exit is used because
    // a forked copy must not run the test runner's exit handlers or flush its buffers.
    if (!enter(cwd))
        _exit(126);
    // These are added to the inherited environment and replace variables of the same name.
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    // An ignored signal stays ignored across exec, and run() ignores SIGPIPE in the test runner;
    // the program should start with the usual behaviour.
    signal(SIGPIPE, SIG_DFL);
    auto argv = argv_of(program, args);
    execv(program.c_str(), argv.data());
    _exit(127);
}

bool wait_child(pid_t pid, int& status, long long deadline)
{
    for (;;) {
        int ws = 0;
        const pid_t r = waitpid(pid, &ws, WNOHANG);
        if (r == pid) {
            status = exit_status_of(ws);
            return true;
        }
        // Checked after waitpid, so a child that has ended is still collected when the deadline
        // has already passed.
        if (now_ms() >= deadline)
            return false;
        usleep(2000);
    }
}

} // namespace

run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options)
{
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0)
        std::abort();
    // An empty input normally means /dev/null; pipe_input asks for a pipe that is at its end at
    // once.
    const bool feed = options.pipe_input || !options.input.empty();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal: echoes go to standard output
        if (feed)
            dup2(in_pipe[0], 0);
        else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child has to drop its copy of the input's write end too, or it would never see the
        // end of its own input.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
            close(fd);
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The order matters: once the user is changed, the right to change the groups is gone.
        if (options.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        }
        exec_child(program, args, options.cwd, options.env);
    }
    // While the parent held these write ends, reading would never report the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    // A program that ends without reading its input then makes write fail, which ends the loop
    // below, instead of killing the test runner.
    signal(SIGPIPE, SIG_IGN);
    if (feed) {
        size_t done = 0;
        while (done < options.input.size()) {
            const ssize_t w = write(in_pipe[1], options.input.data() + done, options.input.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
    }
    close(in_pipe[1]);

    run_result result;
    const long long deadline = now_ms() + options.timeout_ms;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        const long long left = deadline - now_ms();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (poll(fds, 2, static_cast<int>(left)) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                // poll passes over negative descriptors, so a finished stream can stay in the
                // array.
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    // Closed output does not prove that the program has ended, so it gets a fresh timeout to exit.
    // After a kill, 5 seconds are for collecting it.
    if (!wait_child(pid, result.status, now_ms() + (result.timed_out ? 5000 : options.timeout_ms))) {
        kill(pid, SIGKILL);
        wait_child(pid, result.status, now_ms() + 5000);
        result.timed_out = true;
    }
    return result;
}

background_process::background_process(const std::string& program, const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const std::string& log)
{
    child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        setpgid(0, 0);                    // keeps a terminal's Ctrl+C for the test runner
        prctl(PR_SET_PDEATHSIG, SIGTERM); // and ends with it, even when it is killed
        const int null = open("/dev/null", O_RDONLY);
        // Appending keeps what an earlier process wrote to the same log.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null < 0 || out < 0)
            _exit(126);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        close(null);
        close(out);
        exec_child(program, args, ".", env);
    }
}

background_process::~background_process()
{
    stop(SIGTERM);
}

bool background_process::running()
{
    // waitpid gives a status only once, so it is stored here, and a stored status stops further
    // waits and signals to a process number that may have been reused.
    if (child > 0 && exit_status < 0) {
        int ws = 0;
        if (waitpid(child, &ws, WNOHANG) == child)
            exit_status = exit_status_of(ws);
    }
    return child > 0 && exit_status < 0;
}

int background_process::stop(int signal_number, int timeout_ms)
{
    // A second stop returns the stored status, so the destructor may follow an explicit stop.
    if (!running())
        return exit_status;
    kill(child, signal_number);
    // A program that does not end at the requested signal is killed, and then the status is 137.
    if (!wait_child(child, exit_status, now_ms() + timeout_ms)) {
        kill(child, SIGKILL);
        wait_child(child, exit_status, now_ms() + 5000);
    }
    return exit_status;
}

pty_session::pty_session(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env, int columns, int rows)
{
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    // The child becomes the leader of a new session with the terminal as its input and output, so
    // its process number is also the session number settle() looks for.
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        std::abort();
    if (child == 0)
        exec_child(program, args, cwd, env);
}

pty_session::~pty_session()
{
    if (child > 0 && exit_status < 0) {
        // SIGKILL cannot be caught, so the wait without a deadline ends and leaves no zombie.
        kill(child, SIGKILL);
        int ws = 0;
        waitpid(child, &ws, 0);
    }
    if (master >= 0)
        close(master);
}

void pty_session::type(const std::string& bytes)
{
    // Until the terminal leaves line mode, the kernel itself would echo the bytes and hold them
    // back for a newline.
    if (wine_console)
        wait_until_raw(master);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(master, bytes.data() + done, bytes.size() - done);
        if (w <= 0)
            return;
        done += static_cast<size_t>(w);
    }
}

void pty_session::read_available(int timeout_ms)
{
    // After hang_up() there is nothing to read; sleeping keeps the loops that call this from
    // spinning.
    if (master < 0) {
        usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0)
        seen.append(buffer, static_cast<size_t>(got));
    else if (timeout_ms > 0)
        usleep(static_cast<useconds_t>(1000)); // EIO after the child is gone
}

bool pty_session::wait_for(const std::string& text, int occurrences, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    // Counts from the start of the output at each look, so occurrences is a total and not a number
    // of new ones. Overlapping matches count: "aa" is found twice in "aaa".
    auto count = [&] {
        const std::string shown = output();
        int n = 0;
        for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
            ++n;
        return n;
    };
    while (count() < occurrences) {
        const long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        // Short slices, so the text is noticed soon and the deadline is not overrun by much.
        read_available(static_cast<int>(left > 50 ? 50 : left));
    }
    return true;
}

void pty_session::settle(int quiet_ms, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    // Taken once on entry. When one of these processes ends, the CPU time it had used leaves the
    // sum, and that change restarts the quiet time.
    const std::vector<pid_t> side = terminal_side(child, wine_console);
    size_t length = seen.size();
    long long activity = activity_of(side);
    long long quiet_since = now_ms();
    for (;;) {
        // Quiet is judged by a look taken after the whole time has passed,
        // so that a pause of the tests' own is never taken for the program's.
        const long long looked_at = now_ms();
        read_available(10);
        // Nor is a pause in the output while anything on the terminal's side
        // still runs, waits for a disk or uses time between looks.
        const long long now_active = activity_of(side);
        // The negative value is tested on its own, as two busy looks in a row are both -1 and
        // would pass for no change.
        if (seen.size() != length || now_active < 0 || now_active != activity) {
            length = seen.size();
            activity = now_active;
            quiet_since = now_ms();
        } else if (looked_at - quiet_since >= quiet_ms) {
            return;
        }
        // The deadline ends the wait in the same way as quiet does; the caller is not told which
        // it was.
        if (looked_at >= deadline)
            return;
    }
}

int pty_session::wait_exit(int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    while (exit_status < 0) {
        int ws = 0;
        if (waitpid(child, &ws, WNOHANG) == child) {
            exit_status = exit_status_of(ws);
            break;
        }
        // The stored status is left alone, so the caller may wait again.
        if (now_ms() >= deadline)
            return -1;
        // Reading goes on during the wait, since a program blocked on a full terminal could not
        // exit.
        read_available(5);
    }
    // Takes up what the terminal still holds, at most 20 reads of 4096 bytes, without waiting.
    for (int i = 0; i < 20; ++i)
        read_available(0);
    return exit_status;
}

void pty_session::signal(int number)
{
    kill(child, number);
}

void pty_session::hang_up()
{
    // Closing this side makes the kernel hang up the terminal, which sends SIGHUP to the session's
    // leader. The -1 keeps the destructor from closing the number again.
    close(master);
    master = -1;
}

std::string console_text(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The first carriage return is dropped; the loop's own step passes the third byte.
        if (bytes.compare(i, 3, "\r\r\n") == 0) {
            text += "\r\n";
            i += 2;
        } else if (bytes.compare(i, 2, "\x1b[") == 0) {
            size_t end = i + 2;
            // A sequence runs up to its final byte, 0x40 to 0x7E. One that is cut off takes the
            // rest of the text with it.
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                ++end;
            // Cursor right stands for blanks: ESC [ 3 C gives three, and ESC [ C without a number
            // gives one. Other sequences leave nothing.
            if (end < bytes.size() && bytes[end] == 'C') {
                const std::string count = bytes.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : static_cast<size_t>(std::stoi(count)), ' ');
            }
            i = end;
        } else if (bytes.compare(i, 2, "\x1b]") == 0) { // a window title, up to BEL
            const size_t end = bytes.find('\a', i);
            i = end == std::string::npos ? bytes.size() : end;
        } else {
            text += bytes[i];
        }
    }
    return text;
}

temp_dir::temp_dir() : temp_dir(fs::temp_directory_path().string()) {}

temp_dir::temp_dir(const std::string& parent)
{
    std::string pattern = (fs::path(parent) / "vimmor-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    root = pattern;
    // mkdtemp leaves the folder to its owner alone; this lets a program run as the unprivileged
    // user enter it.
    chmod(root.c_str(), 0755);
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // Make everything removable again, whatever a test did to the modes.
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    // Errors are swallowed, since an exception from a destructor would end the test program.
    fs::remove_all(root, ignored);
}

void temp_dir::write(const std::string& name, const std::string& content, int mode) const
{
    const std::string path = file(name);
    // The unnamed stream is closed at the end of this statement, so the content is in the file
    // before the mode changes, even to one that forbids writing.
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

void temp_dir::copy_in(const std::string& source, const std::string& name, int mode) const
{
    std::ifstream in(source, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    write(name, bytes.str(), mode);
}

std::string temp_dir::read(const std::string& name) const
{
    return read_file(file(name));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Reads to the end instead of asking for a size, as files under /proc report none. A file that
    // cannot be opened gives an empty text.
    s << in.rdbuf();
    return s.str();
}

bool temp_dir::exists(const std::string& name) const
{
    return fs::exists(file(name));
}

std::vector<std::string> temp_dir::entries(const std::string& dir) const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.empty() ? root : file(dir)))
        names.push_back(e.path().filename().string());
    // The system lists a directory in no set order; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string temp_dir::mkdir(const std::string& name) const
{
    // Parents are made as needed, and a directory that exists already is no error.
    fs::create_directories(file(name));
    return file(name);
}
