// The DOS services every program here uses, over int 21h.
#include "platform/dos/dos.h"

namespace {

// The PSP's copy of the command tail: its length, then the bytes.
constexpr unsigned PSP_TAIL = 0x80;
// Words past the 24th are dropped; dos_argv has two places more, for the empty program name and
// the closing null.
constexpr int ARGUMENTS_MAX = 24;

// Holds the tail's bytes at their own positions, at most 127 of them, so the last byte stays zero:
// it ends a word that fills the tail and serves as the empty name.
char tail_words[128];

struct held_output {
    int length;
    char data[64];
};
held_output held;
int stdout_console = -1; // not yet asked

// DOS is asked once and the answer kept. A refused query gives 0, which counts as redirected, so
// output is then held.
bool to_console()
{
    if (stdout_console < 0) {
        const unsigned info = dos_device_info(STDOUT_HANDLE);
        stdout_console = (info & DEVICE_IS_DEVICE) != 0 && (info & DEVICE_CONSOLE_OUT) != 0 ? 1 : 0;
    }
    return stdout_console == 1;
}

} // namespace

extern "C" void dos_ignore_break(); // an IRET, in the start-up

char* dos_argv[ARGUMENTS_MAX + 2];

bool dos_call(dos_registers& r)
{
    bool carry = false;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory");
    return !carry;
}

unsigned short program_segment()
{
    unsigned short segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

bool dos_write(int handle, const char* data, int length)
{
    // DOS may take part of a block, so the rest is offered again; a count of 0 without carry must
    // stop the loop or it would never end.
    while (length > 0) {
        dos_registers r{
            0x4000, static_cast<unsigned short>(handle), static_cast<unsigned short>(length), near_offset(data), 0, 0};
        if (!dos_call(r) || r.ax == 0)
            return false;
        data += r.ax;
        length -= r.ax;
    }
    return true;
}

unsigned dos_device_info(int handle)
{
    dos_registers r{0x4400, static_cast<unsigned short>(handle), 0, 0, 0, 0};
    return dos_call(r) ? r.dx : 0;
}

void output_write(const char* data, int length)
{
    if (to_console()) {
        (void)dos_write(STDOUT_HANDLE, data, length);
        return;
    }
    // A full buffer is flushed only when another byte comes: 100 bytes into an empty one write 64
    // and leave 36 held.
    for (int i = 0; i < length; ++i) {
        if (held.length == static_cast<int>(sizeof held.data))
            output_flush();
        held.data[held.length++] = data[i];
    }
}

void output_flush()
{
    if (held.length > 0)
        (void)dos_write(STDOUT_HANDLE, held.data, held.length);
    // Emptied even when the write fails, since output_write needs the room for its next byte.
    held.length = 0;
}

void ignore_ctrl_break()
{
    dos_registers r{0x2523, 0, 0, near_offset(reinterpret_cast<const void*>(dos_ignore_break)), 0, 0};
    dos_call(r);
}

void dos_exit(int status)
{
    output_flush();
    // The mask keeps the status out of AH, the function number: 256 ends as 0.
    dos_registers r{static_cast<unsigned short>(0x4C00 | (status & 0xFF)), 0, 0, 0, 0, 0};
    dos_call(r);
    __builtin_unreachable();
}

extern "C" int dos_arguments()
{
    // The PSP lies below the image, where the compiler sees no object.
    const unsigned char* tail = nullptr;
    asm("movl %1, %0" : "=r"(tail) : "i"(PSP_TAIL));
    const int length = tail[0] < sizeof tail_words ? tail[0] : static_cast<int>(sizeof tail_words) - 1;
    int argc = 0;
    dos_argv[argc++] = tail_words + sizeof tail_words - 1; // the name is not kept: ""
    bool in_word = false;
    // The tail " /q A" has length 5: blanks at 0 and 3 become zeros, the words start at 1 and 4,
    // and argc is 3.
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(tail[1 + i]);
        if (c == '\r')
            break;
        if (c == ' ' || c == '\t') {
            tail_words[i] = '\0';
            in_word = false;
            continue;
        }
        tail_words[i] = c;
        if (!in_word && argc <= ARGUMENTS_MAX)
            dos_argv[argc++] = &tail_words[i];
        in_word = true;
    }
    dos_argv[argc] = nullptr;
    return argc;
}
