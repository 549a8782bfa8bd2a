// vplay's command line: its own options first, then the files.
#pragma once

enum class action { play, help, version, no_file };

struct command_line {
    action what;
    bool quiet;
    int first_file; // argv's index of the first file; argc when there is none
};

// The options stand alone, each a whole argument: /q (-q, /Q, -Q), --,
// -h (--help) and --version. The first argument that is none of them is a
// file, and so is every argument after it, after /q and after --, whatever
// it looks like: VIMMOR runs "vplay /q SONG", and a song may be "-loud.voc".
command_line read_command_line(int argc, const char* const* argv);

// What -h and --help print.
extern const char* const HELP_TEXT;
