// A stand-in player: appends what it was given to the file named by
// FAKE_VPLAY_LOG, then does what FAKE_VPLAY_ACTION says (nothing by default).
// One source for both hosts: the Windows build is what the tests run under wine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
long process_id()
{
    return static_cast<long>(GetCurrentProcessId());
}
bool working_dir(char* buffer, int size)
{
    return _getcwd(buffer, size) != nullptr;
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
bool working_dir(char* buffer, int size)
{
    return getcwd(buffer, static_cast<size_t>(size)) != nullptr;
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

std::string escaped(const char* s)
{
    std::string out;
    for (; *s != '\0'; ++s) {
        if (*s == '\n')
            out += "\\n";
        else if (*s == '\\')
            out += "\\\\";
        else
            out += *s;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const char* log = std::getenv("FAKE_VPLAY_LOG");
    if (log != nullptr) {
        std::FILE* f = std::fopen(log, "ab"); // line feeds alone, on Windows too
        if (f == nullptr)
            return 2;
        char cwd[4096];
        if (!working_dir(cwd, sizeof cwd))
            std::strcpy(cwd, "?");
        std::fprintf(f, "run\npid %ld\ncwd %s\narg0 %s\n", process_id(), escaped(cwd).c_str(),
                     escaped(argv[0]).c_str());
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "arg %s\n", escaped(argv[i]).c_str());
        struct stat st;
        if (argc > 2)
            std::fprintf(f, "exists %d\n", stat(argv[argc - 1], &st) == 0 ? 1 : 0);
        std::fclose(f);
    }
    const char* action = std::getenv("FAKE_VPLAY_ACTION");
    if (action == nullptr)
        return 0;
    if (std::strcmp(action, "crash") == 0)
        crash();
    if (std::strcmp(action, "fail") == 0)
        return 3;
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
