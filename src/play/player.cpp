// Player launch: enter the player's directory, run vplay there, come back.
#include "play/player.h"

#include "config/settings.h"
#include "editor/char_class.h"
#include "platform/host.h"

namespace {

constexpr int SAVED_DIR_MAX = 4096;

// Looked up in this order in the player's directory only.
constexpr const char* PLAYER_FILES[] = {"vplay", "vplay.COM", "vplay.EXE"};

int drive_number(char letter)
{
    const int upper = letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter;
    return upper - 'A';
}

// A DOS player splits its command line itself, so the entry's line end and
// surrounding blanks never reach the file name; here they are trimmed.
void trim_entry(const char* entry, char* out)
{
    int start = 0;
    while (entry[start] != '\0' && is_white(static_cast<unsigned char>(entry[start])))
        ++start;
    int end = start;
    for (int i = start; entry[i] != '\0'; ++i)
        if (!is_white(static_cast<unsigned char>(entry[i])))
            end = i + 1;
    int n = 0;
    for (int i = start; i < end && n < ENTRY_MAX; ++i)
        out[n++] = entry[i];
    out[n] = '\0';
}

void run_player(const char* entry)
{
    char song[ENTRY_MAX + 1];
    trim_entry(entry, song);
    for (const char* file : PLAYER_FILES) {
        const char* args[] = {file, "/q", song[0] != '\0' ? song : nullptr, nullptr};
        if (run_program(file, args))
            return;
    }
}

} // namespace

void launch_player(const char* entry)
{
    char saved[SAVED_DIR_MAX];
    current_dir(saved, SAVED_DIR_MAX);

    if (settings.player_drive[0] != '\0')
        select_drive(drive_number(settings.player_drive[0]));

    // player_dir keeps its final separator; the directory change wants it off.
    // Either separator may have been typed, so a backslash is taken as a slash.
    char dir[DIR_MAX + 1];
    int length = 0;
    for (; settings.player_dir[length] != '\0'; ++length)
        dir[length] = settings.player_dir[length] == '\\' ? '/' : settings.player_dir[length];
    dir[length > 0 ? length - 1 : 0] = '\0';
    // A directory that cannot be entered must not make the player of the
    // working directory run instead; a root or no directory means the working one.
    if (dir[0] == '\0' || change_dir(dir))
        run_player(entry);

    select_drive(drive_number(saved[0]));
    change_dir(saved);
}
