// The program's entry: run the mode the switch names, then the closing banner.
#include "app/front_end.h"
#include "platform/host.h"

int main(int argc, char** argv)
{
    dispatch_switch(argc, argv);
    print_banner();
    program_exit(0);
}
