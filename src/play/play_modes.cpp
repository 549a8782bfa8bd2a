// List play and random play over the configured songs.
#include "play/play_modes.h"

#include "config/config_file.h"
#include "config/settings.h"
#include "platform/host.h"
#include "play/player.h"
#include "play/random.h"
#include "text/text.h"

bool is_blank(const char* text)
{
    for (; *text != '\0'; ++text)
        if (!is_white(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

void play_list()
{
    load_settings();
    for (const char* song : settings.songs)
        if (!is_blank(song))
            launch_player(song);
}

void play_random()
{
    load_settings();
    seed_random(static_cast<unsigned int>(clock_seconds()));

    // Only the leading run of filled entries are candidates; every blank
    // entry among 2 to 5 costs a draw, which shapes the sequence.
    int r = draw_random();
    int k = SONG_COUNT;
    for (int entry = SONG_COUNT; entry >= 2; --entry) {
        if (is_blank(settings.songs[entry - 1])) {
            r = draw_random();
            k = entry - 1;
        }
    }
    launch_player(settings.songs[random_index(r, k)]);
}
