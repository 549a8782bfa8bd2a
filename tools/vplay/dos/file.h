// Files through DOS handles, for the DOS player's sources.
#pragma once

#include "platform/dos/dos.h"

#include <stddef.h>
#include <stdint.h>

// A handle, or -1 with `error` set (DOS's code).
inline int file_open(const char* name, unsigned& error)
{
    dos_registers r{0x3D00, 0, 0, near_offset(name), 0, 0};
    if (!dos_call(r)) {
        error = r.ax;
        return -1;
    }
    return r.ax;
}

// Up to `room` bytes; 0 at the end, or when DOS fails.
inline size_t file_read(int handle, unsigned char* to, size_t room)
{
    if (room > 0xFF00)
        room = 0xFF00;
    dos_registers r{0x3F00, static_cast<unsigned short>(handle), static_cast<unsigned short>(room), near_offset(to), 0,
                    0};
    return dos_call(r) ? r.ax : 0;
}

inline bool file_seek(int handle, uint32_t offset)
{
    dos_registers r{0x4200,
                    static_cast<unsigned short>(handle),
                    static_cast<unsigned short>(offset >> 16),
                    static_cast<unsigned short>(offset & 0xFFFF),
                    0,
                    0};
    return dos_call(r);
}

// The file's size, and back to its start.
inline uint32_t file_size(int handle)
{
    dos_registers r{0x4202, static_cast<unsigned short>(handle), 0, 0, 0, 0};
    if (!dos_call(r))
        return 0;
    const uint32_t size = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    file_seek(handle, 0);
    return size;
}

inline void file_close(int handle)
{
    dos_registers r{0x3E00, static_cast<unsigned short>(handle), 0, 0, 0, 0};
    dos_call(r);
}
