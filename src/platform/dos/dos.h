// The bottom of the DOS host, shared by every .COM program built here: the
// DOS services by int 21h, writing bytes to a handle and ending the program.
// A .COM program has one segment: CS, DS, ES and SS are the same, and a
// pointer's value is its offset there.
#pragma once

struct dos_registers {
    unsigned short ax, bx, cx, dx, si, di;
};

// Calls int 21h with the registers; false when DOS sets the carry (ax then
// holds the error code).
bool dos_call(dos_registers& r);

inline unsigned short near_offset(const void* pointer)
{
    return static_cast<unsigned short>(reinterpret_cast<unsigned long>(pointer));
}

// This program's segment, for the far pointers DOS takes.
unsigned short program_segment();

constexpr int STDIN_HANDLE = 0;
constexpr int STDOUT_HANDLE = 1;

// Writes every byte to a handle; false when DOS takes fewer (a full disk).
bool dos_write(int handle, const char* data, int length);

// Standard output: written at once to the console, held back in a buffer
// when it is redirected, so that a file is written in fewer calls.
void output_write(const char* data, int length);
void output_flush();

// IOCTL 4400h: the handle's device information, or 0 when DOS refuses.
constexpr unsigned DEVICE_IS_DEVICE = 0x80;
constexpr unsigned DEVICE_CONSOLE_IN = 0x01;
constexpr unsigned DEVICE_CONSOLE_OUT = 0x02;
unsigned dos_device_info(int handle);

// Ends the program with the status once standard output is written out
// (int 21h AH=4Ch); DOS closes its files.
[[noreturn]] void dos_exit(int status);

// From here on Ctrl+C and Ctrl+Break end nothing, in this program or in the
// programs it runs; DOS puts the handler back when the program ends.
void ignore_ctrl_break();

// Runs a program file (its full name, with extension) with a command tail:
// its length, the bytes and a carriage return, as DOS keeps it at PSP:80h.
// True when it ran; then status holds AH=4Dh's answer (termination type in
// the high byte, the exit code in the low). False when EXEC failed; status
// then holds DOS's error code.
// (Written in assembly, it takes its arguments on the stack.)
__attribute__((regparm(0))) bool dos_exec(const char* program, const unsigned char* tail, unsigned& status);

constexpr unsigned ERROR_FILE_NOT_FOUND = 2;
constexpr unsigned ERROR_PATH_NOT_FOUND = 3;
constexpr int STDERR_HANDLE = 2;

// The command line this program was given, as DOS programs split it: words
// separated by blanks and tabs. Called by the start-up before main.
extern "C" int dos_arguments();
extern "C" char* dos_argv[];
