// vplay: plays VOC files, and any other format libsox reads, on the audio device.
//
//   vplay [/q] FILE...
//
// Here are main and the command line; play.cpp plays the files, output.cpp
// chooses where the sound goes.
#include <sox.h>

#include "play.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

int usage_error(const char* what, const char* arg = "")
{
    std::fprintf(stderr, "vplay: %s%s (usage: vplay [/q] FILE...)\n", what, arg);
    return 2;
}

bool is_quiet_option(const char* arg)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'q' || arg[1] == 'Q') && arg[2] == '\0';
}

// libsox reports through this; vplay says one line of its own per failure instead.
void drop_message(unsigned, const char*, const char*, va_list) {}

} // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    // Options first; a "/" that is no option starts a file name (an absolute path).
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (std::strcmp(arg, "--") == 0) {
            ++first;
            break;
        }
        if (is_quiet_option(arg)) {
            quiet = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("vplay (VIMMOR) %s\n", VPLAY_VERSION);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return usage_error("unknown option ", arg);
        break;
    }
    // VIMMOR runs "vplay /q" alone for a blank song: nothing to play, and no fault.
    if (first >= argc)
        return quiet ? 0 : usage_error("no file given");

    sox_get_globals()->output_message_handler = drop_message;
    sox_get_globals()->verbosity = 0;
    if (sox_init() != SOX_SUCCESS) {
        std::fprintf(stderr, "vplay: the sound library could not start\n");
        return 1;
    }
    // No sox_quit: unloading the format plugins at the end gains nothing, and
    // takes with them the configuration ALSA keeps after a failed open, which
    // then shows as lost memory.
    const int failed = play_files(argv + first, argc - first, quiet);
    return failed == 0 ? 0 : 1;
}
