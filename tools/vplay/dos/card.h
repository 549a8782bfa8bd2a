// The Sound Blaster itself: its DSP, the DMA channel that feeds it from a
// buffer played round and round in blocks of half its size, and the
// interrupt that says a block has played. Everything it changes (the
// interrupt vector, the interrupt controller's mask, the mixer, the
// speaker) is put back by card_stop.
#pragma once

#include "blaster.h"
#include "route.h"

#include <stddef.h>
#include <stdint.h>

// Resets the DSP and reads its version (major * 256 + minor); false when no
// DSP answers at the port.
bool card_open(const blaster& where, unsigned& dsp);

// Starts playing the buffer (at most 64 KB, crossing no 64 KB page of
// physical memory), whose two halves hold sound already, over and over.
void card_start(const blaster& where, const route& r, unsigned char* buffer, size_t size);

// Halves played since the start.
uint32_t card_halves_played();

// Bytes of the buffer played since the start, as the DMA channel counts
// them: never more than the card has had.
uint32_t card_bytes_played();

// Stops the card and puts back all that card_start changed; nothing when
// nothing plays.
void card_stop();

// Where `size` bytes within `area` (twice their size) cross no 64 KB page.
unsigned char* dma_window(unsigned char* area, size_t size);
