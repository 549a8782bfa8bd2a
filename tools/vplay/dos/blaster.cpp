// Reading the BLASTER variable: words of a letter and a number, in any
// order, separated by blanks; letters this player does not use (M, P) pass.
#include "blaster.h"

namespace {

// The number after the letter, in `base`; false unless it is all digits.
bool number(const char*& at, unsigned base, unsigned& value)
{
    value = 0;
    int digits = 0;
    for (;; ++at, ++digits) {
        const char c = *at;
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (digits == 4)
            return false;
        value = value * base + digit;
    }
    return digits > 0 && (*at == '\0' || *at == ' ' || *at == '\t');
}

bool one_of(unsigned value, unsigned mask)
{
    return value < 16 && ((mask >> value) & 1) != 0;
}

} // namespace

bool read_blaster(const char* text, blaster& b)
{
    b = {};
    bool port = false, irq = false, dma = false;
    for (const char* at = text; *at != '\0';) {
        if (*at == ' ' || *at == '\t') {
            ++at;
            continue;
        }
        const char letter = static_cast<char>(*at >= 'a' && *at <= 'z' ? *at - 'a' + 'A' : *at);
        ++at;
        unsigned value = 0;
        if (!number(at, letter == 'A' || letter == 'P' ? 16 : 10, value))
            return false;
        switch (letter) {
        case 'A':
            b.port = value;
            port = true;
            break;
        case 'I':
            b.irq = value;
            irq = true;
            break;
        case 'D':
            b.dma = value;
            dma = true;
            break;
        case 'H':
            b.high_dma = value;
            break;
        case 'T':
            b.type = value;
            break;
        default:
            break;
        }
    }
    // The ports a card's jumpers allow, 210h to 280h; the IRQs of the ISA
    // bus it can raise; 8-bit DMA on 0, 1 or 3, 16-bit on 5, 6 or 7.
    return port && irq && dma && (b.port & 0xF) == 0 && b.port >= 0x210 && b.port <= 0x280 &&
           one_of(b.irq, 1u << 2 | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 15) &&
           one_of(b.dma, 1u << 0 | 1u << 1 | 1u << 3) && (b.high_dma == 0 || one_of(b.high_dma, 0xE0));
}
