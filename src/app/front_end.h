// The command line: one switch chooses the mode.
#pragma once

void dispatch_switch(int argc, char** argv);
[[noreturn]] void show_usage();
void print_banner();
