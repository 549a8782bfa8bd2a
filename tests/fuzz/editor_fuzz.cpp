// Fuzzes the line editor on arbitrary key streams over arbitrary starting
// texts, checking its invariants after every key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/editor_check.h"

namespace {

// Enough keys to fill a full field, walk it and empty it again three times
// over; longer streams only repeat what these reach.
constexpr size_t MAX_KEYS = 3 * 80 * 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the length limit; second: the starting text's length, then
    // its characters (printable, as the editor admits); the rest: key codes.
    const int max_length = 1 + data[0] % 80;
    const size_t start_length = data[1] % static_cast<unsigned>(max_length + 1);
    std::string start;
    size_t at = 2;
    for (; at < size && start.size() < start_length; ++at)
        start += static_cast<char>(32 + data[at] % 95);
    const size_t key_count = size - at < MAX_KEYS ? size - at : MAX_KEYS;
    const std::vector<int> keys(data + at, data + at + key_count);
    const std::string failure = check_editor(start, max_length, keys);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
