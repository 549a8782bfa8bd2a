// The host's services on DOS: the machine's own drives and directories,
// EXEC for the player, the DOS clock, and a configuration file saved so that
// a cut at any moment leaves the old file or the new one.
#include "platform/host.h"

#include "platform/dos/dos.h"

namespace {

constexpr int PATH_BYTES = 80; // "X:\" and the 64 bytes DOS keeps of a directory, or a typed name
constexpr int TAIL_MAX = 126;  // a command tail's bytes before its carriage return
constexpr int READ_ONLY = 0x01;
constexpr int DIRECTORY = 0x10;

int current_drive()
{
    dos_registers r{0x1900, 0, 0, 0, 0, 0};
    dos_call(r);
    return r.ax & 0xFF;
}

void select_drive(int drive)
{
    dos_registers r{0x0E00, 0, 0, static_cast<unsigned short>(drive), 0, 0};
    dos_call(r);
}

// The drive's current directory in full, "C:\SOUND"; false for a drive DOS does not know.
bool current_directory(int drive, char* out)
{
    out[0] = static_cast<char>('A' + drive);
    out[1] = ':';
    out[2] = '\\';
    dos_registers r{0x4700, 0, 0, static_cast<unsigned short>(drive + 1), near_offset(out + 3), 0};
    return dos_call(r);
}

bool change_directory(const char* path)
{
    dos_registers r{0x3B00, 0, 0, near_offset(path), 0, 0};
    return dos_call(r);
}

// A file's attributes, or -1 when there is no such file.
int attributes(const char* name)
{
    dos_registers r{0x4300, 0, 0, near_offset(name), 0, 0};
    return dos_call(r) ? r.cx : -1;
}

bool exists(const char* name)
{
    return attributes(name) >= 0;
}

bool remove_file(const char* name)
{
    dos_registers r{0x4100, 0, 0, near_offset(name), 0, 0};
    return dos_call(r);
}

bool rename_file(const char* from, const char* to)
{
    dos_registers r{0x5600, 0, 0, near_offset(from), 0, near_offset(to)};
    return dos_call(r);
}

bool close_handle(int handle)
{
    dos_registers r{0x3E00, static_cast<unsigned short>(handle), 0, 0, 0, 0};
    return dos_call(r);
}

// The name with its extension replaced: VIMMOR.CFG gives VIMMOR.$$$ and VIMMOR.BAK.
void with_extension(const char* name, const char* extension, char* out)
{
    int length = 0;
    int dot = -1;
    for (; length < PATH_BYTES - 5 && name[length] != '\0'; ++length) {
        out[length] = name[length];
        if (name[length] == '.')
            dot = length;
        else if (name[length] == '\\' || name[length] == '/' || name[length] == ':')
            dot = -1;
    }
    if (dot < 0)
        dot = length;
    out[dot] = '.';
    for (int i = 0; i < 3; ++i)
        out[dot + 1 + i] = extension[i];
    out[dot + 4] = '\0';
}

struct save_names {
    char fresh[PATH_BYTES]; // the new content, complete once closed
    char old[PATH_BYTES];   // the previous file while the new one takes its name
};

save_names names_for(const char* name)
{
    save_names names{};
    with_extension(name, "$$$", names.fresh);
    with_extension(name, "BAK", names.old);
    return names;
}

// DOS cannot rename onto a name in use, so a save takes steps: the new file
// written and closed, the old one renamed aside, the new one renamed into
// place, the old one removed. Whatever a cut between them left is finished
// or undone here: the file is the old content or the new, never neither.
void finish_cut_save(const char* name, const save_names& names)
{
    const bool file = exists(name);
    const bool fresh = exists(names.fresh);
    const bool old = exists(names.old);
    if (file) {
        // Cut while the new file was written, or before the old was removed.
        if (fresh)
            remove_file(names.fresh);
        if (old)
            remove_file(names.old);
    } else if (fresh && old) {
        // The old one was renamed aside, so the new one is complete.
        if (rename_file(names.fresh, name))
            remove_file(names.old);
    } else if (old) {
        rename_file(names.old, name);
    } else if (fresh) {
        remove_file(names.fresh); // a first save cut while writing
    }
}

// " /q", then the song exactly as held, its line feed too: the tail a DOS
// program receives, its length first and a carriage return last. An empty
// song adds no blank either.
void command_tail(const char* const* args, unsigned char* tail)
{
    int length = 0;
    for (const char* const* arg = args + 1; *arg != nullptr; ++arg) {
        if (**arg != '\0' && length < TAIL_MAX)
            tail[1 + length++] = ' ';
        for (const char* c = *arg; *c != '\0' && length < TAIL_MAX; ++c)
            tail[1 + length++] = static_cast<unsigned char>(*c);
    }
    tail[0] = static_cast<unsigned char>(length);
    tail[1 + length] = '\r';
}

} // namespace

void program_exit(int status)
{
    dos_exit(status);
}

launch_result run_program_in(const char* drive, const char* dir, const char* file, const char* const* args)
{
    output_flush(); // the player writes to the same screen
    // Every drive keeps its own current directory: the starting drive's and
    // the player's are both put back.
    const int start = current_drive();
    char start_dir[PATH_BYTES];
    current_directory(start, start_dir);
    if (drive[0] != '\0') {
        const int named = (drive[0] >= 'a' && drive[0] <= 'z' ? drive[0] - 'a' + 'A' : drive[0]) - 'A';
        // A letter that names no drive leaves the current one.
        if (named >= 0 && named < 26)
            select_drive(named);
    }
    const int player = current_drive();
    char player_saved[PATH_BYTES];
    const bool player_known = current_directory(player, player_saved);

    launch_result result = launch_result::not_found;
    // A directory that cannot be entered runs nothing, and never a player
    // of another directory in its place.
    if (dir[0] == '\0' || change_directory(dir)) {
        unsigned char tail[TAIL_MAX + 2];
        command_tail(args, tail);
        unsigned status = 0;
        if (dos_exec(file, tail, status))
            result = launch_result::ran;
        else if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
            result = launch_result::not_started; // there, but no memory for it, or no program
    }

    if (player_known)
        change_directory(player_saved);
    select_drive(start);
    change_directory(start_dir);
    return result;
}

long long clock_seconds()
{
    // The date again after the time, in case midnight came between them.
    dos_registers date{0x2A00, 0, 0, 0, 0, 0};
    dos_registers time{};
    dos_registers again{};
    do {
        date = {0x2A00, 0, 0, 0, 0, 0};
        dos_call(date);
        time = {0x2C00, 0, 0, 0, 0, 0};
        dos_call(time);
        again = {0x2A00, 0, 0, 0, 0, 0};
        dos_call(again);
    } while (again.dx != date.dx);
    const int year = date.cx;
    const int month = date.dx >> 8;
    // DOS dates run from 1980 to 2107, where every fourth year but 2100 is a leap year.
    constexpr short DAYS_BEFORE_MONTH[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = year % 4 == 0 && year != 2100;
    const long days = (year - 1970) * 365L + (year - 1969) / 4 - (year > 2100 ? 1 : 0) +
                      DAYS_BEFORE_MONTH[(month - 1) % 12] + (leap && month > 2 ? 1 : 0) + (date.dx & 0xFF) - 1;
    const long seconds = (time.cx >> 8) * 3600L + (time.cx & 0xFF) * 60L + (time.dx >> 8);
    return static_cast<long long>(days) * 86400 + seconds;
}

int open_for_reading(const char* name)
{
    finish_cut_save(name, names_for(name));
    dos_registers r{0x3D00, 0, 0, near_offset(name), 0, 0};
    return dos_call(r) ? r.ax : -1;
}

long read_some(int file, char* buffer, long size)
{
    const unsigned short count = static_cast<unsigned short>(size > 0x7FFF ? 0x7FFF : size);
    dos_registers r{0x3F00, static_cast<unsigned short>(file), count, near_offset(buffer), 0, 0};
    return dos_call(r) ? r.ax : -1;
}

void close_file(int file)
{
    close_handle(file);
}

bool can_replace_file(const char* name)
{
    const int found = attributes(name);
    return found < 0 || (found & (READ_ONLY | DIRECTORY)) == 0;
}

save_result replace_file(const char* name, const char* content, int length)
{
    const save_names names = names_for(name);
    finish_cut_save(name, names);
    if (!can_replace_file(name))
        return save_result::open_failed;
    dos_registers create{0x3C00, 0, 0, near_offset(names.fresh), 0, 0};
    if (!dos_call(create))
        return save_result::open_failed;
    const int handle = create.ax;
    const bool written = dos_write(handle, content, length);
    if (!close_handle(handle) || !written) {
        remove_file(names.fresh);
        return save_result::write_failed;
    }
    remove_file(names.old);
    const bool had_file = exists(name);
    if (had_file && !rename_file(name, names.old)) {
        remove_file(names.fresh);
        return save_result::write_failed;
    }
    if (!rename_file(names.fresh, name)) {
        if (had_file)
            rename_file(names.old, name);
        remove_file(names.fresh);
        return save_result::write_failed;
    }
    remove_file(names.old);
    return save_result::saved;
}

// Shown by the start-up on a CPU before the 386, for int 21h AH=09h.
extern "C" const char cpu_message[] = "VIMMOR needs a 386 or later\r\n$";
