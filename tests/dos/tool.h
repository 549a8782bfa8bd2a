// What the tests' own DOS programs share: far reads, and writing a file.
#pragma once

#include "platform/dos/dos.h"

// A byte of another segment.
inline unsigned char far_byte(unsigned short segment, unsigned short offset)
{
    unsigned char value = 0;
    const unsigned long at = offset;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(at));
    return value;
}

// The PSP's command tail: its length, then the bytes.
inline const unsigned char* own_tail()
{
    const unsigned char* tail = nullptr;
    asm("movl $0x80, %0" : "=r"(tail));
    return tail;
}

// Copies the next word of the tail from position at into out (79 bytes at
// most and a zero); returns where the word ended.
inline int tail_word(const unsigned char* tail, int at, char* out)
{
    const int end = tail[0];
    while (at < end && (tail[1 + at] == ' ' || tail[1 + at] == '\t'))
        ++at;
    int n = 0;
    while (at < end && tail[1 + at] != ' ' && tail[1 + at] != '\t' && tail[1 + at] != '\r' && n < 79)
        out[n++] = static_cast<char>(tail[1 + at++]);
    out[n] = '\0';
    return at;
}

// Appends bytes to a file, creating it when it is missing.
inline bool append_to(const char* name, const char* data, int length)
{
    dos_registers open{0x3D01, 0, 0, near_offset(name), 0, 0};
    if (!dos_call(open)) {
        open = {0x3C00, 0, 0, near_offset(name), 0, 0};
        if (!dos_call(open))
            return false;
    }
    dos_registers seek{0x4202, open.ax, 0, 0, 0, 0};
    dos_call(seek);
    const bool written = dos_write(open.ax, data, length);
    dos_registers close{0x3E00, open.ax, 0, 0, 0, 0};
    dos_call(close);
    return written;
}

// Writes a decimal number into out; returns its length.
inline int decimal(unsigned long value, char* out)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}
