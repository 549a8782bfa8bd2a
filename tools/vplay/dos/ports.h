// The PC's hardware as the DOS player reaches it: I/O ports, memory of
// other segments (the interrupt table, the BIOS's tick count), and
// interrupts held off while a vector or a mask changes.
#pragma once

#include <stdint.h>

inline uint8_t in_byte(uint16_t port)
{
    uint8_t value = 0;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out_byte(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline uint16_t far_word(uint16_t segment, uint16_t offset)
{
    uint16_t value = 0;
    const uint32_t at = offset;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(at) : "memory");
    return value;
}

inline void set_far_word(uint16_t segment, uint16_t offset, uint16_t value)
{
    const uint32_t at = offset;
    asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(segment), "r"(at), "r"(value) : "memory");
}

inline uint8_t far_byte_at(uint16_t segment, uint16_t offset)
{
    uint8_t value = 0;
    const uint32_t at = offset;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(at) : "memory");
    return value;
}

inline void interrupts_off()
{
    asm volatile("cli" ::: "memory");
}

inline void interrupts_on()
{
    asm volatile("sti" ::: "memory");
}

// The BIOS's count of timer ticks (18.2 a second) since midnight.
inline uint16_t timer_ticks()
{
    return far_word(0x40, 0x6C);
}
