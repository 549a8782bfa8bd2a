// The player's arguments where programs receive a list, not a DOS command
// tail: each the word a DOS player splitting its tail would take from it.
#pragma once

constexpr int PLAYER_ARGUMENTS_MAX = 8;    // the program's name among them
constexpr int PLAYER_ARGUMENT_BYTES = 126; // a DOS command tail holds no more

struct player_arguments {
    char text[PLAYER_ARGUMENTS_MAX][PLAYER_ARGUMENT_BYTES + 1];
    const char* list[PLAYER_ARGUMENTS_MAX + 1]; // ends in a null pointer
};

// From args as run_program_in takes them: the program's name as it is, then
// every further argument without the blanks, tabs and line ends around it;
// one left empty is none.
void trim_player_arguments(const char* const* args, player_arguments& out);
