// A stand-in for the player on DOS: appends one record of how it was run to
// C:\PLAYED.LOG and ends with status 0:
//   NAME|TAIL|DRIVE AND DIRECTORY|LARGEST FREE BLOCK IN BYTES CR LF
// NAME is the file DOS ran (from the end of the environment), TAIL the
// command tail byte for byte, without its carriage return.
#include "tests/dos/tool.h"

extern "C" const char cpu_message[] = "needs a 386\r\n$";

namespace {

char record[400];
int length = 0;

void add(const char* text, int n)
{
    for (int i = 0; i < n && length < static_cast<int>(sizeof record); ++i)
        record[length++] = text[i];
}

void add_char(char c)
{
    add(&c, 1);
}

// The environment's strings end with an empty one; the program's name follows a count.
void add_program_name()
{
    const unsigned short environment =
        static_cast<unsigned short>(far_byte(program_segment(), 0x2C) | far_byte(program_segment(), 0x2D) << 8);
    unsigned short at = 0;
    while (far_byte(environment, at) != 0 || far_byte(environment, static_cast<unsigned short>(at + 1)) != 0)
        ++at;
    at = static_cast<unsigned short>(at + 4);
    for (char c; (c = static_cast<char>(far_byte(environment, at))) != '\0'; ++at)
        add_char(c);
}

} // namespace

int main()
{
    add_program_name();
    add_char('|');
    const unsigned char* tail = own_tail();
    add(reinterpret_cast<const char*>(tail + 1), tail[0]);
    add_char('|');

    dos_registers drive{0x1900, 0, 0, 0, 0, 0};
    dos_call(drive);
    char dir[68] = {static_cast<char>('A' + (drive.ax & 0xFF)), ':', '\\'};
    dos_registers cwd{0x4700, 0, 0, 0, near_offset(dir + 3), 0};
    dos_call(cwd);
    int n = 0;
    while (dir[n] != '\0')
        ++n;
    add(dir, n);
    add_char('|');

    // Asking for all of memory fails and names the largest block there is.
    dos_registers free_block{0x4800, 0xFFFF, 0, 0, 0, 0};
    dos_call(free_block);
    char digits[12];
    add(digits, decimal(static_cast<unsigned long>(free_block.bx) * 16, digits));
    add("\r\n", 2);
    return append_to("C:\\PLAYED.LOG", record, length) ? 0 : 1;
}
