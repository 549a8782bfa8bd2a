// Switch dispatch, the usage text and the closing banner.
#include "app/front_end.h"

#include "config/configure.h"
#include "platform/console.h"
#include "platform/host.h"
#include "play/play_modes.h"

namespace {

constexpr const char* USAGE_TEXT[] = {
    "\n\n\tVIMMOR Command Line Error!\n\n",
    "\tVIMMOR -switch <ENTER>\n",
    "\n\tValid switches are:",
    "\n\n\t   -c = Configure VIMOR",
    "\n\n\t   -r = Play random VOC",
    "\n\n\t   -l = Play list of VOCs",
    "\n\n",
};

constexpr const char* BANNER = "\n VIMMOR sound clip launcher for DOS, POSIX and Windows\n";

int ascii_lower(int code)
{
    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

} // namespace

void dispatch_switch(int argc, char** argv)
{
    // Only the first two characters of the first argument count; a missing
    // argument is an empty one.
    const char* first = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    if (first[0] != '-')
        show_usage();
    switch (ascii_lower(static_cast<unsigned char>(first[1]))) {
    case 'c':
        configure();
        break;
    case 'r':
        play_random();
        break;
    case 'l':
        play_list();
        break;
    default:
        show_usage();
    }
}

void show_usage()
{
    for (const char* piece : USAGE_TEXT)
        console_write("%s", piece);
    program_exit(1);
}

void print_banner()
{
    console_write("%s", BANNER);
}
