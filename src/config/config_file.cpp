// Reading and writing VIMMOR.CFG.
#include "config/config_file.h"

#include "platform/console.h"
#include "platform/host.h"

namespace {

char* field_of(settings_record& record, int field)
{
    return field == 0 ? record.player_path : record.songs[field - 1];
}

// What Notepad puts before a file it saves as UTF-8.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr int MARK_LENGTH = 3;

// Once the file's first bytes are in the player path: a byte-order mark
// among them is taken out again, so that it never becomes part of the path.
void drop_mark(line_reader& reader, char* field)
{
    reader.past_mark = true;
    for (int i = 0; i < MARK_LENGTH; ++i)
        if (field[i] != BYTE_ORDER_MARK[i])
            return;
    for (int i = 0; i < MARK_LENGTH; ++i)
        field[i] = '\0';
    reader.stored = 0;
}

// Notepad's "Unicode" files: UTF-16 with its byte-order mark, in either byte order.
bool is_utf16(const char* text)
{
    return (text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF');
}

[[noreturn]] void fail(const char* message)
{
    console_write("%s", message);
    program_exit(1);
}

} // namespace

bool take_bytes(line_reader& reader, settings_record& record, const char* bytes, long count)
{
    for (long i = 0; i < count && reader.field <= SONG_COUNT; ++i) {
        const char byte = bytes[i];
        bool line_done = byte == '\n';
        if (!reader.skipping) {
            char* field = field_of(record, reader.field);
            field[reader.stored++] = byte;
            field[reader.stored] = '\0';
            // A full field without its line feed skips the rest of the line,
            // so an 80-character value does not push later values down a field.
            if (!line_done && reader.stored == ENTRY_MAX)
                reader.skipping = true;
            if (!reader.past_mark && reader.field == 0 && reader.stored == MARK_LENGTH)
                drop_mark(reader, field);
        }
        if (line_done) {
            ++reader.field;
            reader.stored = 0;
            reader.skipping = false;
        }
    }
    return reader.field > SONG_COUNT;
}

int format_settings(const settings_record& record, char* out)
{
    int length = 0;
    for (int field = 0; field <= SONG_COUNT; ++field) {
        if (field > 0)
            out[length++] = '\n';
        const char* text = field == 0 ? record.player_path : record.songs[field - 1];
        for (int i = 0; i < ENTRY_MAX && text[i] != '\0'; ++i)
            out[length++] = text[i];
    }
    return length;
}

void save_settings()
{
    char content[CONFIG_MAX_BYTES];
    const int length = format_settings(settings, content);
    switch (replace_file(CONFIG_NAME, content, length)) {
    case save_result::saved:
        return;
    case save_result::open_failed:
        fail(MSG_OPEN_ERROR);
    case save_result::write_failed:
        fail(MSG_WRITE_ERROR);
    }
}

void check_save_possible()
{
    if (!can_replace_file(CONFIG_NAME))
        fail(MSG_OPEN_ERROR);
}

void load_settings()
{
    const int file = open_for_reading(CONFIG_NAME);
    if (file < 0)
        fail(MSG_OPEN_ERROR);
    line_reader reader{};
    constexpr long CHUNK = 4096;
    char chunk[CHUNK];
    for (long total = 0; total < CONFIG_READ_MAX;) {
        const long room = CONFIG_READ_MAX - total;
        const long got = read_some(file, chunk, room < CHUNK ? room : CHUNK);
        if (got < 0) {
            close_file(file);
            fail(MSG_OPEN_ERROR);
        }
        if (got == 0 || take_bytes(reader, settings, chunk, got))
            break;
        total += got;
    }
    close_file(file);
    // Its zero bytes would end every text: no configuration this program can read.
    if (is_utf16(settings.player_path))
        fail(MSG_OPEN_ERROR);
    split_path(settings.player_path, settings.player_drive, settings.player_dir);
}

void split_path(const char* path, char* drive, char* dir)
{
    while (*path == ' ')
        ++path;
    int length = 0;
    while (length < ENTRY_MAX && path[length] != '\0')
        ++length;

    int start = 0;
    drive[0] = '\0';
    if (length >= 2 && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = path[1];
        drive[2] = '\0';
        start = 2;
    }

    int last_separator = -1;
    for (int i = start; i < length; ++i)
        if (path[i] == '\\' || path[i] == '/')
            last_separator = i;

    int dir_length = last_separator < 0 ? 0 : last_separator + 1 - start;
    if (dir_length > DIR_MAX)
        dir_length = DIR_MAX;
    for (int i = 0; i < dir_length; ++i)
        dir[i] = path[start + i];
    dir[dir_length] = '\0';
}

void run_directory(const char* player_dir, char* dir)
{
    int length = 0;
    for (; player_dir[length] != '\0'; ++length)
        dir[length] = player_dir[length];
    dir[length > 1 ? length - 1 : length] = '\0';
}
