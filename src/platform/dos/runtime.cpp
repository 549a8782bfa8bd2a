// What a freestanding g++ program needs from a C runtime, written once for
// every DOS program here: gcc calls the memory functions for copies and
// zeroing it makes itself, and 64-bit division for long long arithmetic.
// (The formatter every console uses is in platform/console_text.)
#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    while (count-- > 0)
        *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t < f) {
        while (count-- > 0)
            *t++ = *f++;
    } else {
        while (count-- > 0)
            t[count] = f[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    while (count-- > 0)
        *t++ = static_cast<unsigned char>(value);
    return to;
}

} // extern "C"

// Shift and subtract: Debian has no 32-bit libgcc to link. Never inlined,
// so that its one copy serves both divisions.
[[gnu::noinline]] unsigned long long divide(unsigned long long n, unsigned long long d);
unsigned long long divide(unsigned long long n, unsigned long long d)
{
    unsigned long long quotient = 0;
    unsigned long long rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((n >> bit) & 1);
        if (rest >= d) {
            rest -= d;
            quotient |= 1ULL << bit;
        }
    }
    return quotient;
}

// The names gcc calls for 64-bit division.
extern "C" {

// NOLINTNEXTLINE(bugprone-reserved-identifier)
unsigned long long __udivdi3(unsigned long long n, unsigned long long d)
{
    return divide(n, d);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
long long __divdi3(long long n, long long d)
{
    const bool negative = (n < 0) != (d < 0);
    const unsigned long long un = n < 0 ? 0 - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    const unsigned long long ud = d < 0 ? 0 - static_cast<unsigned long long>(d) : static_cast<unsigned long long>(d);
    const unsigned long long q = divide(un, ud);
    return static_cast<long long>(negative ? 0 - q : q);
}

} // extern "C"
