// The -c dialogue: the player's location and five songs, confirmed, then saved.
#include "config/configure.h"

#include "config/config_file.h"
#include "config/settings.h"
#include "editor/line_editor.h"
#include "platform/console.h"
#include "platform/host.h"

namespace {

constexpr const char* PROMPT_PLAYER = "\nWhere is SB's VPLAY.EXE located? ";
constexpr const char* PROMPT_SONG = "\nEnter song %d of the list: ";
constexpr const char* PROMPT_CONFIRM = "\n\nIs the above correct? (y/n)";
constexpr const char* MSG_FINISHED = "\n\nConfiguration finished!\n\n";

} // namespace

void configure()
{
    check_save_possible();
    for (;;) {
        console_write("%s", PROMPT_PLAYER);
        edit_line(settings.player_path, ENTRY_MAX);
        for (int i = 1; i <= SONG_COUNT; ++i) {
            console_write(PROMPT_SONG, i);
            edit_line(settings.songs[i - 1], ENTRY_MAX);
        }
        console_write("%s", PROMPT_CONFIRM);
        const int answer = console_getkey_echo();
        // An extended key is one answer: its scan code must not be typed
        // into the player's path on the next pass.
        if (answer == 0)
            console_getkey();
        // Anything but y asks again, with every field as just entered.
        if (answer == 'y' || answer == 'Y')
            break;
    }
    save_settings();
    console_write("%s", MSG_FINISHED);
    program_exit(0);
}
