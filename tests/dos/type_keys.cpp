// Types keys ahead into the BIOS keyboard buffer, as a person at the keyboard
// would, for the next program to read: KEYS FILE, the file a list of keys of
// two bytes each (the character code, then the scan code). The buffer holds
// fifteen keys; the status is 1 when they did not all fit.
#include "tests/dos/tool.h"

extern "C" const char cpu_message[] = "needs a 386\r\n$";

namespace {

char name[80];
unsigned char keys[64];

} // namespace

int main()
{
    tail_word(own_tail(), 0, name);
    dos_registers open{0x3D00, 0, 0, near_offset(name), 0, 0};
    if (!dos_call(open))
        return 1;
    dos_registers read{0x3F00, open.ax, sizeof keys, near_offset(keys), 0, 0};
    dos_call(read);
    dos_registers close{0x3E00, open.ax, 0, 0, 0, 0};
    dos_call(close);
    for (int i = 0; i + 1 < read.ax; i += 2) {
        unsigned short stored = 0x0500;
        const unsigned short key = static_cast<unsigned short>(keys[i] | keys[i + 1] << 8);
        asm volatile("int $0x16" : "+a"(stored) : "c"(key) : "cc");
        if ((stored & 0xFF) != 0)
            return 1; // the buffer is full
    }
    return 0;
}
