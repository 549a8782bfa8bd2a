// A stand-in player: appends what it was given to the file named by
// FAKE_VPLAY_LOG, then does what FAKE_VPLAY_ACTION says (nothing by default).
// One source for both hosts: the Windows build is what the tests run under
// wine, and it logs its wide names as UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Called with a length of -1, the conversion runs up to and including the terminator, so size
// counts the closing NUL as well. The first call only measures, the second fills the string.
std::string utf8(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // A failed measurement gives 0. One NUL byte is kept even then, so the strlen below finds an
    // end and the result is an empty string.
    std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}
std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    out.resize(std::wcslen(out.c_str()));
    return out;
}
long process_id()
{
    return static_cast<long>(GetCurrentProcessId());
}
std::string working_dir()
{
    static wchar_t buffer[32768];
    return GetCurrentDirectoryW(32768, buffer) != 0 ? utf8(buffer) : "?";
}
const char* environment(const char* name)
{
    // The text has to outlive the call, so it stays here and the next call overwrites it. play()
    // has finished with the log's name before it asks for the action.
    static std::string value;
    const wchar_t* found = _wgetenv(wide(name).c_str());
    if (found == nullptr)
        return nullptr;
    value = utf8(found);
    return value.c_str();
}
std::FILE* open_for_append(const std::string& name)
{
    return _wfopen(wide(name).c_str(), L"ab"); // line feeds alone
}
bool file_exists(const std::string& name)
{
    struct _stat st;
    return _wstat(wide(name).c_str(), &st) == 0;
}
// Ends the way a crash does, without a debugger being called in.
void crash()
{
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
}
void hang()
{
    Sleep(INFINITE);
}
#else
long process_id()
{
    return static_cast<long>(getpid());
}
std::string working_dir()
{
    // A working directory that does not fit makes getcwd fail, and "?" is logged in its place; the
    // run itself goes on.
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "?";
}
const char* environment(const char* name)
{
    return std::getenv(name);
}
std::FILE* open_for_append(const std::string& name)
{
    return std::fopen(name.c_str(), "ab");
}
bool file_exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}
void crash()
{
    raise(SIGKILL);
}
void hang()
{
    pause();
}
#endif

// Keeps each logged value on one line and reversible. A line feed becomes \n, while a backslash
// followed by n in the text becomes \\n, so the two stay distinct.
std::string escaped(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Returns the exit status: 2 when the log cannot be opened, 3 for "fail", otherwise 0, also for an
// action it does not know. args must hold at least the program's name, as args[0] is logged.
int play(const std::vector<std::string>& args)
{
    const char* log = environment("FAKE_VPLAY_LOG");
    if (log != nullptr) {
        std::FILE* f = open_for_append(log);
        if (f == nullptr)
            return 2;
        std::fprintf(f, "run\npid %ld\ncwd %s\narg0 %s\n", process_id(), escaped(working_dir()).c_str(),
                     escaped(args[0]).c_str());
        for (size_t i = 1; i < args.size(); ++i)
            std::fprintf(f, "arg %s\n", escaped(args[i]).c_str());
        // With "/q song.voc" there are three entries and the last is the song, looked up from the
        // player's working directory. With "/q" alone there are two, and no "exists" line is
        // written.
        if (args.size() > 2)
            std::fprintf(f, "exists %d\n", file_exists(args.back()) ? 1 : 0);
        // Closing flushes the record before the action starts. A crash or a hang would otherwise
        // leave it in the buffer, and a test waiting for this run would not see it.
        std::fclose(f);
    }
    const char* action = environment("FAKE_VPLAY_ACTION");
    if (action == nullptr)
        return 0;
    if (std::strcmp(action, "crash") == 0)
        crash();
    if (std::strcmp(action, "fail") == 0)
        return 3;
    // pause() returns once a signal handler has run, so the wait is repeated and only an end from
    // outside stops it.
    if (std::strcmp(action, "hang") == 0)
        for (;;)
            hang();
    if (std::strcmp(action, "flood") == 0) {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (int i = 0; i < 160; ++i) // 10 MiB
            if (std::fwrite(block, 1, sizeof block, stdout) != sizeof block)
                break;
    }
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    return play(args);
}
#else
int main(int argc, char** argv)
{
    return play(std::vector<std::string>(argv, argv + argc));
}
#endif
