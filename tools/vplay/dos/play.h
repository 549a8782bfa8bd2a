// Playing one sound through the card: its double buffer refilled from the
// source as each half plays, until the card has played the last sample.
#pragma once

#include "blaster.h"
#include "route.h"
#include "sound.h"

enum class played { whole, broken_off, no_interrupt };

played play_sound(const blaster& where, const route& r, const sound_source& from);

// Set by the Ctrl+C handler (interrupts.S).
extern "C" volatile unsigned char break_pressed;

// Whether Ctrl+C or Ctrl+Break has been pressed; asks DOS, which looks.
bool break_asked();
