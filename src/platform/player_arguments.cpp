// The player's arguments trimmed as a DOS player splitting its tail trims them.
#include "platform/player_arguments.h"

namespace {

// Blanks, tabs and line ends: what separates the words of a command tail.
bool separates(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

void trim_player_arguments(const char* const* args, player_arguments& out)
{
    int count = 0;
    out.list[count++] = args[0];
    for (const char* const* arg = args + 1; *arg != nullptr && count < PLAYER_ARGUMENTS_MAX; ++arg) {
        const char* start = *arg;
        while (separates(*start))
            ++start;
        char* text = out.text[count];
        int length = 0;
        int kept = 0; // up to the last byte that is no separator
        for (const char* c = start; *c != '\0' && length < PLAYER_ARGUMENT_BYTES; ++c) {
            text[length++] = *c;
            if (!separates(*c))
                kept = length;
        }
        text[kept] = '\0';
        if (kept > 0)
            out.list[count++] = text;
    }
    out.list[count] = nullptr;
}
