// The few calls vplay makes to the operating system, beside libsox's own.
#pragma once

#include "owners.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <pthread.h>

// Drivers can be noisy on standard error while they probe: hide_stderr sends
// it to the null device until restore_stderr gets back what it returned.
int hide_stderr();
void restore_stderr(int saved);

bool is_terminal(std::FILE* stream);

// Where a missing file was looked for: for a relative name, " in " and the
// working directory (VIMMOR runs vplay in its own); else nothing.
const char* looked_up_in(const char* name);

double now_seconds();
void sleep_seconds(double seconds);

// A file read once, from its start: -1 when it cannot be opened or is a
// directory (errno says why). A regular file can seek, and says its size.
int open_file(const char* name, bool& regular, uint64_t& size);
// Up to `room` bytes; 0 at the end, or on a fault.
size_t read_file(int fd, unsigned char* to, size_t room);
bool seek_file(int fd, uint64_t offset);
// Closes what open_file opened, if it did.
void close_descriptor(int fd);

// Bytes made as they are read, read as a file: `fill` makes the next bytes
// and points at them, 0 at the end. start_feed calls it on a thread of its
// own that writes a pipe, and the thread ends there, or when the reading end
// is closed.
struct feed {
    size_t (*fill)(void* data, const unsigned char*& bytes);
    void* data;
    int fd = -1; // the writing end
    pthread_t thread{};
    bool running = false;
    // What `fill` made that a reader has not taken yet (read_feed).
    const unsigned char* left = nullptr;
    size_t left_length = 0;
};

// The reading end, or nullptr when no pipe or thread could be made.
std::FILE* start_feed(feed& f);
// Waits for the thread, once the reading end is closed.
void end_feed(feed& f);
// The same bytes read as a file with `fill` called by the reader itself, where
// the C library can make such a file; else start_feed's pipe.
std::FILE* read_feed(feed& f);

// A name the sound library opens the file by, where the host has one.
bool name_of(std::FILE* file, char* name, size_t room);

// The name of a file as the sound library must be given it: libsox runs a
// name that starts with '|' as a command, and fetches one that starts with
// "http:", "https:" or "ftp:" through a shell, so a relative name is given as
// "./name", which can only be the file. nullptr when memory runs out.
text library_name(const char* name);
