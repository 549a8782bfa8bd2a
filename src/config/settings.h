// The program-wide record of configured values: where the player lives and the five songs.
#pragma once

constexpr int ENTRY_MAX = 80;
constexpr int SONG_COUNT = 5;
constexpr int DRIVE_MAX = 2;
// The whole directory part of the player path: POSIX has no 64-character path limit.
constexpr int DIR_MAX = ENTRY_MAX;

struct settings_record {
    char player_path[ENTRY_MAX + 1];
    char player_drive[DRIVE_MAX + 1];
    char player_dir[DIR_MAX + 1];
    char songs[SONG_COUNT][ENTRY_MAX + 1];
    // Set by the launch once it has said that no player started: once a run.
    bool player_trouble_told;
};

// Zero-filled at start (static storage) and never freed.
extern settings_record settings;
