// Runs a program and writes how it ended into a file, as DOSBox's shell
// keeps no exit status a test could read:
//   RUN STATUSFILE PROGRAM [TAIL]
// writes "CODE TYPE" (int 21h AH=4Dh: the exit status and the termination
// type, 0 for a normal end), or "not run ERROR" when EXEC failed.
#include "tests/dos/tool.h"

extern "C" const char cpu_message[] = "needs a 386\r\n$";

namespace {

char status_file[80];
char program[80];
unsigned char child_tail[130];

} // namespace

int main()
{
    const unsigned char* tail = own_tail();
    int at = tail_word(tail, 0, status_file);
    at = tail_word(tail, at, program);
    // The rest, its first blank included, is the child's tail as typed.
    int n = 0;
    for (; at < tail[0]; ++at)
        child_tail[1 + n++] = tail[1 + at];
    child_tail[0] = static_cast<unsigned char>(n);
    child_tail[1 + n] = '\r';

    unsigned status = 0;
    char report[32];
    int length = 0;
    if (dos_exec(program, child_tail, status)) {
        length += decimal(status & 0xFF, report + length);
        report[length++] = ' ';
        length += decimal(status >> 8, report + length);
    } else {
        const char* failed = "not run";
        while (*failed != '\0')
            report[length++] = *failed++;
    }
    report[length++] = '\r';
    report[length++] = '\n';
    return append_to(status_file, report, length) ? 0 : 1;
}
