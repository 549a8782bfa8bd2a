// Fuzzes vplay's command line on arbitrary arguments (the input split at NUL
// bytes): the files start right after vplay's own options, an option is
// never taken from among the files, and what VIMMOR runs, "vplay /q SONG",
// always plays SONG whatever it looks like.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command_line.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr int MOST_ARGS = 64;

bool is_option(const char* arg)
{
    static const char* const OPTIONS[] = {"/q", "-q", "/Q", "-Q", "--", "-h", "--help", "--version"};
    for (const char* option : OPTIONS)
        if (std::strcmp(arg, option) == 0)
            return true;
    return false;
}

void check(int argc, const char* const* argv)
{
    const command_line c = read_command_line(argc, argv);
    require(c.first_file >= 1 && c.first_file <= argc);
    if (c.what == action::help || c.what == action::version) {
        // Only among the options before any file.
        bool asked = false;
        for (int i = 1; i < argc && !asked && is_option(argv[i]); ++i)
            asked = std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 ||
                    std::strcmp(argv[i], "--version") == 0;
        require(asked);
        return;
    }
    if (c.what == action::unknown_option) {
        // Named where the options stand, and looks like one.
        const char* arg = argv[c.first_file];
        require((arg[0] == '-' && arg[1] != '\0') || std::strcmp(arg, "/?") == 0);
        for (int i = 1; i < c.first_file; ++i)
            require(is_option(argv[i]) && std::strcmp(argv[i], "--") != 0 && (argv[i][1] | 0x20) != 'q');
        return;
    }
    // Everything before the first file is an option, and an option ended
    // them or the first file is not one.
    for (int i = 1; i < c.first_file; ++i)
        require(is_option(argv[i]));
    if (c.first_file < argc && c.first_file > 1) {
        const char* last = argv[c.first_file - 1];
        require(!is_option(argv[c.first_file]) || std::strcmp(last, "--") == 0 || (last[1] | 0x20) == 'q');
    }
    // The first file is no option unless one ended them: an unknown one is never played.
    if (c.first_file < argc && c.first_file == 1)
        require(argv[1][0] != '-' || argv[1][1] == '\0');
    if (c.first_file < argc && is_option(argv[c.first_file]))
        require(c.first_file > 1);
    if (c.what == action::no_file)
        require(c.first_file == argc && !c.quiet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Arguments as the input's NUL-separated parts, after the program's name.
    static char text[4096];
    if (size >= sizeof text)
        return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';
    const char* argv[MOST_ARGS + 3] = {"vplay"};
    int argc = 1;
    for (size_t at = 0; at <= size && argc <= MOST_ARGS; at += std::strlen(text + at) + 1)
        argv[argc++] = text + at;
    if (size == 0)
        argc = 1;
    check(argc, argv);

    // VIMMOR's own call: the song is played, whatever it looks like.
    const char* vimmor[] = {"vplay", "/q", text};
    const command_line c = read_command_line(3, vimmor);
    require(c.what == action::play && c.quiet && c.first_file == 2);
    return 0;
}
