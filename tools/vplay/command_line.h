// vplay's command line: its own options first, then the files.
#pragma once

enum class action { play, help, version, no_file, unknown_option };

struct command_line {
    action what;
    bool quiet;
    int first_file; // argv's index of the first file (of the unknown option); argc when there is none
};

// The options stand alone, each a whole argument: /q (-q, /Q, -Q), --,
// -h (--help, and /? on Windows) and --version. Any other argument that
// starts with "-", but "-" itself (standard input), is an unknown option
// (and so is /? elsewhere). The first argument that is no option is a file,
// and so is every argument after it, after /q and after --, whatever it
// looks like: VIMMOR runs "vplay /q SONG", and a song may be "-loud.voc".
// A -- right after /q ends the options too, where files follow it.
command_line read_command_line(int argc, const char* const* argv);

// The file name that means standard input.
constexpr const char* STANDARD_INPUT = "-";

// What -h and --help print.
extern const char* const HELP_TEXT;
