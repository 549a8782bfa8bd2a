// VIMMOR.CFG: the player path and five songs, six lines with no line end after the last.
#pragma once

#include "config/settings.h"

constexpr const char* CONFIG_NAME = "VIMMOR.CFG";
constexpr const char* MSG_OPEN_ERROR = "\nError opening configuration file!";
constexpr const char* MSG_WRITE_ERROR = "\nError writing configuration file!";

// The largest file the program writes: six full lines and five line feeds.
constexpr int CONFIG_MAX_BYTES = (SONG_COUNT + 1) * ENTRY_MAX + SONG_COUNT;

// No more of the file is read than this: over a hundred times the largest
// file the program writes, so a hand-edited file with long lines still reads
// in full, while /dev/zero or a huge file costs a moment.
constexpr long CONFIG_READ_MAX = 64L * 1024;

void save_settings();
// Ends the program with the open error at once when a save could not succeed,
// so that nobody types a whole dialogue for nothing.
void check_save_possible();
void load_settings();
// The player path's drive ("C:" or none) and directory, the latter with its
// final separator, as messages show it.
void split_path(const char* path, char* drive, char* dir);
// The directory the player runs in: player_dir without its final separator,
// which a lone separator, the root itself, keeps.
void run_directory(const char* player_dir, char* dir);

// Fills the six fields of a record from the file's bytes, which may arrive in
// pieces. Each line fills one field; a field keeps its line feed unless the
// line is too long for it, in which case the rest of the line is skipped. A
// UTF-8 byte-order mark at the start of the file is no part of the first line.
struct line_reader {
    int field;      // 0 = player path, 1 to SONG_COUNT = songs
    int stored;     // bytes stored in the current field
    bool skipping;  // the current line overflowed its field
    bool past_mark; // the file's first bytes were looked at for a byte-order mark
};

// Returns true once every field is filled; later bytes are never looked at.
bool take_bytes(line_reader& reader, settings_record& record, const char* bytes, long count);

// Lays out the file's content; returns its length.
int format_settings(const settings_record& record, char* out);
