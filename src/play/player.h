// Running the player on one song entry.
#pragma once

// Runs "vplay" in the player's directory on entry and waits for it; the
// working drive and directory are never changed.
void launch_player(const char* entry);
