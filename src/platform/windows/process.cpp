// Output, the console's modes, and the ends of the program on Windows.
#include "platform/windows/process.h"

#include <cstring>

namespace {

// Holds bytes for one destination at a time; output_emit empties it before switching to another
// handle.
struct output_buffer {
    sink to;
    int length;
    char data[OUTPUT_BUFFER_BYTES];
};
output_buffer out{{INVALID_HANDLE_VALUE, false}, 0, {}};

HANDLE input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
volatile LONG input_mode_set = 0;
HANDLE output = INVALID_HANDLE_VALUE;
DWORD saved_output_mode = 0;
volatile LONG output_mode_set = 0;

// The temporary file of a save in progress, removed if the console ends the save.
wchar_t remove_name[1024];
volatile LONG remove_set = 0;

// Runs on a thread of the console's own, alongside the main one. The output buffer has no lock, so
// it is not flushed here.
BOOL WINAPI on_console_end(DWORD event)
{
    (void)event; // every event the handler sees ends the program
    // The exchange claims the name: either this thread deletes the file or keep_at_close takes it
    // back, not both.
    if (InterlockedExchange(&remove_set, 0) != 0)
        DeleteFileW(remove_name);
    modes_restore();
    return FALSE; // and the default handler ends the program
}

} // namespace

bool write_all(HANDLE file, const char* data, int length)
{
    while (length > 0) {
        DWORD done = 0;
        // A write may take only part of the data, so the loop goes on from there; zero bytes
        // counts as failure, or it would never end.
        if (!WriteFile(file, data, static_cast<DWORD>(length), &done, nullptr) || done == 0)
            return false;
        data += done;
        length -= static_cast<int>(done);
    }
    return true;
}

sink sink_for(HANDLE handle)
{
    DWORD mode = 0;
    // Only a console handle has a console mode, so a file, a pipe or NUL comes out as bytes.
    return {handle, handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0};
}

void write_console(HANDLE handle, const char* utf8, int length)
{
    wchar_t wide[OUTPUT_BUFFER_BYTES];
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, length, wide, OUTPUT_BUFFER_BYTES);
    // Twice the size, for a run made up entirely of line feeds.
    wchar_t lines[2 * OUTPUT_BUFFER_BYTES];
    int left = 0;
    for (int i = 0; i < n; ++i) {
        if (wide[i] == L'\n')
            lines[left++] = L'\r';
        lines[left++] = wide[i];
    }
    const wchar_t* next = lines;
    while (left > 0) {
        DWORD done = 0;
        if (!WriteConsoleW(handle, next, static_cast<DWORD>(left), &done, nullptr) || done == 0)
            return;
        next += done;
        left -= static_cast<int>(done);
    }
}

void output_emit(const sink& to, const char* data, int length)
{
    // A piece is never split across flushes: with 4090 bytes held, 10 more would make 4100, over
    // 4096, so the 4090 go out first. A single piece must itself fit the buffer.
    if (to.handle != out.to.handle || out.length + length > static_cast<int>(sizeof out.data)) {
        output_flush();
        out.to = to;
    }
    std::memcpy(out.data + out.length, data, static_cast<size_t>(length));
    out.length += length;
}

void output_flush()
{
    if (out.length > 0) {
        if (out.to.console)
            write_console(out.to.handle, out.data, out.length);
        else
            (void)write_all(out.to.handle, out.data, out.length);
    }
    // Emptied even when the write failed, so refused output is dropped, not retried.
    out.length = 0;
}

void modes_keep_input(HANDLE handle, DWORD saved)
{
    input = handle;
    saved_input_mode = saved;
    // Set last, so that a restore from the control thread finds the handle and mode already
    // stored.
    InterlockedExchange(&input_mode_set, 1);
}

void modes_keep_output(HANDLE handle, DWORD saved)
{
    output = handle;
    saved_output_mode = saved;
    InterlockedExchange(&output_mode_set, 1);
}

void modes_restore()
{
    // Clearing the flag as it is read makes a second call, from either thread, do nothing.
    if (InterlockedExchange(&input_mode_set, 0) != 0) {
        SetConsoleMode(input, saved_input_mode);
        // Ends the ignoring of Ctrl+C that enter_raw_mode turned on.
        SetConsoleCtrlHandler(nullptr, FALSE);
    }
    if (InterlockedExchange(&output_mode_set, 0) != 0)
        SetConsoleMode(output, saved_output_mode);
}

void catch_console_close()
{
    static bool caught = false;
    if (!caught)
        caught = SetConsoleCtrlHandler(on_console_end, TRUE) != 0;
}

void remove_at_close(const wchar_t* name)
{
    const size_t length = wcslen(name);
    // The terminator needs a place too: 1023 characters is the longest name kept.
    if (length >= sizeof remove_name / sizeof remove_name[0])
        return;
    std::memcpy(remove_name, name, (length + 1) * sizeof(wchar_t));
    InterlockedExchange(&remove_set, 1);
}

bool keep_at_close()
{
    return InterlockedExchange(&remove_set, 0) != 0;
}

void end_program(int status)
{
    // Flushed before the modes go back, while the dialogue's output mode still applies.
    output_flush();
    modes_restore();
    ExitProcess(static_cast<UINT>(status));
}
