// A stand-in player: appends what it was given to the file named by
// FAKE_VPLAY_LOG, then does what FAKE_VPLAY_ACTION says (nothing by default).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        std::FILE* f = std::fopen(log, "a");
        if (f == nullptr)
            return 2;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            std::strcpy(cwd, "?");
        std::fprintf(f, "run\npid %ld\ncwd %s\narg0 %s\n", static_cast<long>(getpid()), escaped(cwd).c_str(),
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
        raise(SIGKILL);
    if (std::strcmp(action, "fail") == 0)
        return 3;
    if (std::strcmp(action, "hang") == 0)
        for (;;)
            pause();
    if (std::strcmp(action, "flood") == 0) {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (int i = 0; i < 160; ++i) // 10 MiB
            if (std::fwrite(block, 1, sizeof block, stdout) != sizeof block)
                break;
    }
    return 0;
}
