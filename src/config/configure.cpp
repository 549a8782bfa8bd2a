// The -c dialogue: the player's location and five songs, confirmed, then saved.
#include "config/configure.h"

#include "config/config_file.h"
#include "config/settings.h"
#include "editor/line_editor.h"
#include "platform/console.h"
#include "platform/host.h"

void configure()
{
    for (;;) {
        console_write("\nWhere is SB's VPLAY.EXE located? ");
        edit_line(settings.player_path, ENTRY_MAX);
        for (int i = 1; i <= SONG_COUNT; ++i) {
            console_write("\nEnter song %d of the list: ", i);
            edit_line(settings.songs[i - 1], ENTRY_MAX);
        }
        console_write("\n\nIs the above correct? (y/n)");
        const int answer = console_getkey_echo();
        // Anything but y asks again, with every field as just entered.
        if (answer == 'y' || answer == 'Y')
            break;
    }
    save_settings();
    console_write("\n\nConfiguration finished!\n\n");
    program_exit(0);
}
