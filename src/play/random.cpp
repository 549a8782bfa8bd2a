// The portable generator of the C standard's example, in unsigned 32-bit arithmetic.
#include "play/random.h"

#include <cstdint>

namespace {
std::uint32_t random_state = 1;
}

void seed_random(unsigned int seed)
{
    random_state = seed & 0xFFFFu;
}

int draw_random()
{
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

int random_index(int r, int k)
{
    const long long index = static_cast<long long>(r) * k / RANDOM_MAX;
    return index > k - 1 ? k - 1 : static_cast<int>(index);
}
