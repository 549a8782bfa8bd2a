// vplay's command line: which of its options stand before the files, and
// what --help says.
#include "command_line.h"

#include <cstring>

namespace {

#ifdef _WIN32
constexpr bool HELP_ON_SLASH = true; // the console's own way of asking
#else
constexpr bool HELP_ON_SLASH = false;
#endif

// Matches exactly two characters, so "/quiet" and "-qv" are not quiet options. The tests run left
// to right and stop at the first mismatch, so an empty argument or a lone "/" is not read past its
// terminator.
bool is_quiet_option(const char* arg)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'q' || arg[1] == 'Q') && arg[2] == '\0';
}

// Compares whole arguments and minds case: "-H" is an unknown option, though "/Q" is taken as
// quiet.
bool is(const char* arg, const char* option)
{
    return std::strcmp(arg, option) == 0;
}

} // namespace

// Classifies argv[1] and leaves the rest alone, except that after /q it also looks at argv[2] for
// a "--". In "vplay a.voc --help" first_file is 1 and --help is simply the second file. Every path
// through the loop body returns or breaks, so it runs at most once.
command_line read_command_line(int argc, const char* const* argv)
{
    // Until a file is found, first_file is argc. With no arguments the loop is skipped and this
    // value turns into no_file below.
    command_line c = {action::play, false, argc};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Must stand before the unknown-option test, which would otherwise refuse these spellings
        // for their leading "-".
        if (is(arg, "--help") || is(arg, "-h") || (HELP_ON_SLASH && is(arg, "/?")))
            return {action::help, false, argc};
        if (is(arg, "--version"))
            return {action::version, false, argc};
        if (is_quiet_option(arg)) {
            // Quiet is what lets an empty list stay action::play after the loop. In "vplay /q --
            // a.voc" argc is 4 and i is 1, so 3 < 4 holds and first_file is 3; in "vplay /q --"
            // argc is 3, the test fails and first_file is 2.
            c.quiet = true;
            // "vplay /q -- FILE...": only where files follow, as "vplay /q --" plays "--".
            c.first_file = i + 2 < argc && is(argv[i + 1], "--") ? i + 2 : i + 1;
            break;
        }
        if (is(arg, "--")) {
            // In "vplay --" this equals argc, so the check after the loop gives no_file.
            c.first_file = i + 1;
            break;
        }
        // A lone "-" ends at arg[1] and goes on as a file, and so does a path such as
        // "/tmp/a.voc". A refused option returns its own index in first_file.
        if ((arg[0] == '-' && arg[1] != '\0') || is(arg, "/?"))
            return {action::unknown_option, false, i};
        c.first_file = i;
        break;
    }
    // VIMMOR runs "vplay /q" alone for a blank song: nothing to play, and no fault.
    if (c.first_file >= argc && !c.quiet)
        c.what = action::no_file;
    return c;
}

#ifdef _WIN32
// In cmd's and PowerShell's forms, with the drivers a Windows build has.
const char* const HELP_TEXT = "usage: vplay [/q] FILE...\n"
                              "       vplay --help | -h | /?\n"
                              "       vplay --version\n"
                              "Plays each FILE in turn: VOC files of every kind, WAV, AIFF, AU, raw and the like.\n"
                              "A FILE of - is standard input.\n"
                              "\n"
                              "  /q, -q            nothing but errors; every argument after it is a file\n"
                              "  --                every argument after it is a file\n"
                              "  -h, --help, /?    this text\n"
                              "  --version         the version\n"
                              "\n"
                              "The sound goes to the sound device (waveaudio). AUDIODEV picks another, by its\n"
                              "number (0 is the first) or the start of its name; AUDIODRIVER=wav writes a WAV\n"
                              "file instead, named in full by AUDIODEV, and +FILE appends to it (creating it).\n"
                              "In cmd:\n"
                              "  set AUDIODEV=1\n"
                              "  set AUDIODRIVER=wav\n"
                              "  set AUDIODEV=+%USERPROFILE%\\list.wav\n"
                              "In PowerShell:\n"
                              "  $env:AUDIODEV=\"1\"\n"
                              "  $env:AUDIODRIVER=\"wav\"\n"
                              "  $env:AUDIODEV=\"+$env:USERPROFILE\\list.wav\"\n"
                              "\n"
                              "Exit status: 0 when every file played, 1 when one did not, 2 for a bad command line.\n";
#else
// Has to agree with read_command_line: /? is not listed because this build refuses it as an
// unknown option.
const char* const HELP_TEXT = "usage: vplay [/q] FILE...\n"
                              "       vplay --help | -h\n"
                              "       vplay --version\n"
                              "Plays each FILE in turn: VOC files of every kind, and any other format libsox reads.\n"
                              "A FILE of - is standard input.\n"
                              "\n"
                              "  /q, -q       nothing but errors; every argument after it is a file\n"
                              "  --           every argument after it is a file\n"
                              "  -h, --help   this text\n"
                              "  --version    the version\n"
                              "\n"
                              "The sound goes to the sound server (PulseAudio or PipeWire), or else ALSA or OSS.\n"
                              "AUDIODRIVER and AUDIODEV choose another output:\n"
                              "  AUDIODRIVER=alsa AUDIODEV=plughw:0   a driver of libsox, and its device\n"
                              "  AUDIODRIVER=wav AUDIODEV=out.wav     a WAV file (AUDIODEV=-: standard output)\n"
                              "  AUDIODRIVER=wav AUDIODEV=+out.wav    appended to a WAV file (created if missing)\n"
                              "\n"
                              "Exit status: 0 when every file played, 1 when one did not, 2 for a bad command line.\n";
#endif
