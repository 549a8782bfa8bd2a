// A limit on a program's memory for the tests where memory is the point: a
// file that takes all memory then fails instead of the machine.
#pragma once

#include <string>
#include <vector>

// AddressSanitizer reserves terabytes of address space for its own books, so
// a sanitized build runs without the limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

// The command that runs `program` with at most `bytes` of address space
// (prlimit, from util-linux), or as it is in a sanitized build.
inline std::vector<std::string> limited(long bytes, const std::string& program)
{
    if (SANITIZED)
        return {program};
    return {"/usr/bin/prlimit", "--as=" + std::to_string(bytes), program};
}
