// vplay: plays VOC files, and any other format libsox reads, on the audio device.
//
//   vplay [/q] FILE...
//
// Here is main; command_line.cpp reads the arguments, play.cpp plays the
// files, output.cpp chooses where the sound goes.
#include <sox.h>

#include "command_line.h"
#include "complaint.h"
#include "play.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* USAGE_LINE = "usage: vplay [/q] FILE...";

// libsox reports through this; vplay says one line of its own per failure
// instead. Where memory runs out libsox ends the process itself, with status
// 2 and no word but its last failure: that is kept, to be said then.
char last_failure[256];
bool played_to_the_end = false;

__attribute__((format(printf, 3, 0))) void keep_failure(unsigned level, const char*, const char* format, va_list args)
{
    if (level == 1)
        std::vsnprintf(last_failure, sizeof last_failure, format, args);
}

// An end that libsox chose: vplay's own line, and the status of a file that failed.
void say_sudden_end()
{
    if (played_to_the_end)
        return;
    const char* name = file_playing();
    complain(name, last_failure[0] != '\0' ? last_failure : "the sound library ended vplay");
    std::fflush(nullptr);
    std::_Exit(1);
}

// What is printed on standard output must have got there.
int printed(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

// vplay is built without exceptions, and so without the C++ runtime, whose
// loading would cost its start-up: its own memory comes from malloc, and
// where that runs out it ends with one line, status 1, as where libsox's does.
void* operator new(size_t size)
{
    void* const p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        complain(file_playing(), "out of memory");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return p;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

int main(int argc, char** argv)
{
    const command_line c = read_command_line(argc, argv);
    switch (c.what) {
    case action::help:
        return printed(HELP_TEXT);
    case action::version:
        return printed("vplay (VIMMOR) " VPLAY_VERSION "\n");
    case action::no_file:
        complain(nullptr, reason_of("no file given (%s)", USAGE_LINE).text);
        return 2;
    case action::unknown_option:
        complain(nullptr, reason_of("unknown option %s (%s)", argv[c.first_file], USAGE_LINE).text);
        return 2;
    case action::play:
        break;
    }
    if (c.first_file >= argc)
        return 0;

    sox_get_globals()->output_message_handler = keep_failure;
    sox_get_globals()->verbosity = 0;
    if (sox_init() != SOX_SUCCESS) {
        complain(nullptr, "the sound library could not start");
        return 1;
    }
    // No sox_quit: unloading the format plugins at the end gains nothing, and
    // takes with them the configuration ALSA keeps after a failed open, which
    // then shows as lost memory.
    std::atexit(say_sudden_end);
    const int failed = play_files(argv + c.first_file, argc - c.first_file, c.quiet);
    played_to_the_end = true;
    return failed == 0 ? 0 : 1;
}
