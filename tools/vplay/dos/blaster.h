// The BLASTER variable, "A220 I7 D1 H5 T6": where the card is. Pure, so
// that the host's tests read it too.
#pragma once

struct blaster {
    unsigned port = 0;     // A, hexadecimal
    unsigned irq = 0;      // I
    unsigned dma = 0;      // D, the 8-bit channel
    unsigned high_dma = 0; // H, the 16-bit channel of an SB16; 0 when not given
    unsigned type = 0;     // T, 0 when not given
};

// False when the text lacks A, I or D, or holds a value no card can have.
bool read_blaster(const char* text, blaster& b);
