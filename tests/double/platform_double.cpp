// The test double behind the console and host headers.
#include "double/platform_double.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "platform/console.h"

namespace fake {

// Stands in for the console and the host by answering from one shared record, world, and noting in
// it what the program asked for. A test resets the record, scripts keys, configuration and
// outcomes, runs the code, then inspects what was gathered. Code that may end the program has to
// run inside run_to_exit, since program_exit jumps back there.
state world;
namespace {
std::jmp_buf* exit_target = nullptr;
int exit_status = 0;
} // namespace

void reset()
{
    world = state{};
    // The settings live outside world; zeroing them also clears player_trouble_told, so the next
    // test can see the message again.
    std::memset(&settings, 0, sizeof settings);
}

std::optional<int> run_to_exit(const std::function<void()>& body)
{
    std::jmp_buf target;
    exit_target = &target;
    // setjmp gives 0 at first and 1 when program_exit jumps back, which skips the nullopt return.
    if (setjmp(target) == 0) {
        body();
        exit_target = nullptr;
        return std::nullopt;
    }
    // Cleared because target dies with this call; a later exit then aborts instead of jumping into
    // a dead frame.
    exit_target = nullptr;
    return exit_status;
}

} // namespace fake

using fake::world;

namespace {
__attribute__((format(printf, 2, 0))) void append_formatted(std::string& to, const char* format, va_list values)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, values);
    to += text;
}
} // namespace

void console_write(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    append_formatted(world.written, format, values);
    va_end(values);
}

void console_error(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    append_formatted(world.errors, format, values);
    va_end(values);
}

int console_putc(int code)
{
    world.echoed.push_back(code);
    return code;
}

int console_getkey()
{
    if (world.before_key)
        world.before_key();
    // A dialogue that asks for too many keys ends with status -1 and a marker in the output.
    if (world.next_key == world.keys.size()) {
        world.written += "<keys ran out>";
        program_exit(-1);
    }
    return world.keys[world.next_key++];
}

void program_exit(int status)
{
    if (fake::exit_target == nullptr) {
        std::fprintf(stderr, "program_exit(%d) outside run_to_exit\n", status);
        std::abort();
    }
    fake::exit_status = status;
    std::longjmp(*fake::exit_target, 1);
}

launch_result run_program_in(const char* drive, const char* dir, const char* file, const char* const* args)
{
    fake::player_run run{drive, dir, file, {}};
    for (const char* const* a = args + 1; *a != nullptr; ++a)
        run.args.push_back(*a);
    world.attempts.push_back(run);
    // The directory is checked first, so it outranks both file sets; unstartable in turn outranks
    // startable.
    if (world.unenterable.count(dir) != 0)
        return launch_result::not_found;
    if (world.unstartable.count(file) != 0)
        return launch_result::not_started;
    if (world.startable.count(file) == 0)
        return launch_result::not_found;
    world.runs.push_back(run);
    return launch_result::ran;
}

long long clock_seconds()
{
    return world.now;
}

namespace {
size_t read_position = 0;
}

int open_for_reading(const char*)
{
    read_position = 0;
    return world.config ? 3 : -1;
}

long read_some(int, char* buffer, long size)
{
    if (world.read_fails)
        return -1;
    // Small pieces, so that lines cross the reader's chunks.
    const size_t left = world.config->size() - read_position;
    // A 20-byte file arrives as 7, 7 and 6 bytes, then 0 for its end.
    const size_t n = std::min<size_t>({left, static_cast<size_t>(size), 7});
    std::memcpy(buffer, world.config->data() + read_position, n);
    read_position += n;
    return static_cast<long>(n);
}

void close_file(int) {}

bool can_replace_file(const char*)
{
    return world.saveable;
}

save_result replace_file(const char*, const char* content, int length)
{
    if (world.save_outcome == save_result::saved)
        world.saved = std::string(content, static_cast<size_t>(length));
    return world.save_outcome;
}
