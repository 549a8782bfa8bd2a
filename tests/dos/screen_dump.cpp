// Writes the text screen to a file: SCREEN FILE gives the 25 rows of 80
// cells (character, then attribute) from B800:0000, then the cursor's column
// and row.
#include "tests/dos/tool.h"

extern "C" const char cpu_message[] = "needs a 386\r\n$";

namespace {

constexpr int CELLS = 80 * 25;
char cells[CELLS * 2 + 2];
char name[80];

} // namespace

int main()
{
    tail_word(own_tail(), 0, name);
    for (int i = 0; i < CELLS * 2; ++i)
        cells[i] = static_cast<char>(far_byte(0xB800, static_cast<unsigned short>(i)));
    unsigned short cursor = 0x0300;
    unsigned short position = 0;
    asm volatile("pushw %%bp; int $0x10; popw %%bp" : "+a"(cursor), "=d"(position) : "b"(0) : "cx", "cc");
    cells[CELLS * 2] = static_cast<char>(position & 0xFF);
    cells[CELLS * 2 + 1] = static_cast<char>(position >> 8);
    dos_registers create{0x3C00, 0, 0, near_offset(name), 0, 0};
    if (!dos_call(create))
        return 1;
    const bool written = dos_write(create.ax, cells, sizeof cells);
    dos_registers close{0x3E00, create.ax, 0, 0, 0, 0};
    dos_call(close);
    return written ? 0 : 1;
}
