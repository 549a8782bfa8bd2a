// Player launch: run vplay in the player's directory, which this program never enters.
#include "play/player.h"

#include "config/config_file.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/host.h"

namespace {

// Looked up in this order in the player's directory only.
constexpr const char* PLAYER_FILES[] = {"vplay", "vplay.COM", "vplay.EXE"};

// A player that never starts would otherwise play nothing without a word
// while the run ends with 0: said once a run, on standard error, so that
// standard output and the status stay what batch files expect.
constexpr const char* MSG_NO_PLAYER = "vimmor: no vplay, vplay.COM or vplay.EXE in %s%s\n";
constexpr const char* MSG_PLAYER_NOT_STARTED = "vimmor: cannot start %s in %s%s\n";
constexpr const char* HERE = "the current directory";

} // namespace

void launch_player(const char* entry)
{
    char dir[DIR_MAX + 1];
    run_directory(settings.player_dir, dir);

    const char* not_started = nullptr;
    for (const char* file : PLAYER_FILES) {
        // The entry as held, its line feed too: the host makes of it what its
        // programs receive.
        const char* args[] = {file, "/q", entry, nullptr};
        // A directory that cannot be entered runs nothing under any name, and
        // never the player of the working directory in its place.
        const launch_result result = run_program_in(settings.player_drive, dir, file, args);
        if (result == launch_result::ran)
            return;
        if (result == launch_result::not_started && not_started == nullptr)
            not_started = file;
    }
    if (settings.player_trouble_told)
        return;
    settings.player_trouble_told = true;
    const char* drive = settings.player_drive;
    const char* where = drive[0] == '\0' && settings.player_dir[0] == '\0' ? HERE : settings.player_dir;
    if (not_started != nullptr)
        console_error(MSG_PLAYER_NOT_STARTED, not_started, drive, where);
    else
        console_error(MSG_NO_PLAYER, drive, where);
}
