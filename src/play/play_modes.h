// The two play modes.
#pragma once

void play_list();
void play_random();
// True when every character before the terminator is white space.
bool is_blank(const char* text);
