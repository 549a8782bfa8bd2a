// What the VOC walk asks of a C runtime beyond what every DOS program here
// has (platform/dos/runtime.cpp): memcmp, and 64-bit division with its
// remainder. In a file of its own, so that only the player links it.
#include <stddef.h>

extern "C" {

// NOLINTNEXTLINE(bugprone-reserved-identifier)
unsigned long long __udivdi3(unsigned long long n, unsigned long long d);

int memcmp(const void* a, const void* b, size_t count)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; count > 0; --count, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
unsigned long long __udivmoddi4(unsigned long long n, unsigned long long d, unsigned long long* remainder)
{
    const unsigned long long quotient = __udivdi3(n, d);
    if (remainder != nullptr)
        *remainder = n - quotient * d;
    return quotient;
}

} // extern "C"
