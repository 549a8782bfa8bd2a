// Running the player on one song entry.
#pragma once

// Runs "vplay" from the player's directory on entry, then restores the
// working drive and directory.
void launch_player(const char* entry);
