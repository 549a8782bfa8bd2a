// Fuzzes the configuration reader and path splitting on arbitrary file bytes,
// fed whole and in pieces: every field ends up terminated within its array,
// both feedings agree, and the split parts fit their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void check_field(const char* field, int size)
{
    require(std::memchr(field, '\0', static_cast<size_t>(size)) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    settings_record whole{}, pieces{};
    line_reader a{}, b{};
    take_bytes(a, whole, bytes, static_cast<long>(size));
    // Pieces of 1 to 7 bytes, as a slow file might hand them over.
    size_t at = 0;
    for (size_t piece = 1; at < size; piece = piece % 7 + 1) {
        const size_t n = piece < size - at ? piece : size - at;
        if (take_bytes(b, pieces, bytes + at, static_cast<long>(n)))
            break;
        at += n;
    }
    require(std::memcmp(&whole, &pieces, sizeof whole) == 0);

    check_field(whole.player_path, ENTRY_MAX + 1);
    for (const auto& song : whole.songs)
        check_field(song, ENTRY_MAX + 1);
    const char* fields[] = {whole.player_path, whole.songs[0], whole.songs[1],
                            whole.songs[2],    whole.songs[3], whole.songs[4]};
    for (const char* field : fields) {
        const char* newline = std::strchr(field, '\n');
        require(newline == nullptr || newline[1] == '\0'); // a line feed only ever ends a field
    }

    split_path(whole.player_path, whole.player_drive, whole.player_dir);
    require(std::strlen(whole.player_drive) <= DRIVE_MAX);
    require(std::strlen(whole.player_dir) <= DIR_MAX);

    // Whatever was read, writing it out stays within the file's largest size.
    char content[CONFIG_MAX_BYTES];
    const int length = format_settings(whole, content);
    require(length <= CONFIG_MAX_BYTES);
    return 0;
}
