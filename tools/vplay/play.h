// Playing the files named on the command line, one after another.
#pragma once

// Plays every file in order; returns the number that failed, counting the
// files left unplayed when no output opened.
int play_files(char** names, int count, bool quiet);

// The file playing now, for a line said as vplay ends; nullptr between files.
const char* file_playing();
