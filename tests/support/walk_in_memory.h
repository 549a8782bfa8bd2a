// The VOC walk over bytes in memory, as the unit tests and the fuzz targets
// drive it: a file that can seek, or a stream read in pieces of the sizes a
// pipe gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "voc_stream.h"
#include "voc_walk.h"

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct memory_file {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    unsigned read = 0; // how many reads so far: each gives a few bytes, or many
};

inline size_t read_memory(void* data, unsigned char* to, size_t room)
{
    static const size_t most[] = {1, 2, 5, 13, 64, 257, 4093};
    memory_file& f = *static_cast<memory_file*>(data);
    size_t n = f.size - f.at < room ? f.size - f.at : room;
    if (n > most[f.read % 7])
        n = most[f.read % 7];
    ++f.read;
    std::memcpy(to, f.data + f.at, n);
    f.at += n;
    return n;
}

inline bool seek_memory(void* data, uint64_t offset)
{
    memory_file& f = *static_cast<memory_file*>(data);
    if (offset > f.size)
        return false;
    f.at = static_cast<size_t>(offset);
    return true;
}

inline voc::input file_input(memory_file& f)
{
    return {read_memory, seek_memory, &f, f.size};
}

inline voc::input stream_input(memory_file& f)
{
    return {read_memory, nullptr, &f, 0};
}

// A tape for a stream's repeats, as vplay lends one.
inline unsigned char tape[4 << 20];

// What a walk plays, written out: each piece's kind and coding, and each
// run's head and sound; with its length in seconds.
struct played {
    std::string pieces;
    double seconds = 0;
    size_t sounds = 0;
    bool whole = true; // played to its end, not stopped
};

inline void put_number(std::string& out, double value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Pieces a walk plays before the target stops it: a repeat may play its body
// 65 535 times, which proves nothing more than a few times do.
constexpr size_t PIECES = 64;

// Plays the walk to its end; `each_run` gets every run's plain stream
// (head, blocks and end block) and the bytes of its sound.
template <typename Run>
played play_walk(voc::walk& w, Run each_run)
{
    played out;
    static unsigned char block[voc::STREAM_ROOM];
    voc::piece p{};
    size_t count = 0;
    for (voc::step s = voc::next_piece(w, p); s != voc::step::end; s = voc::next_piece(w, p)) {
        if (s == voc::step::again)
            continue;
        if (++count > PIECES) {
            out.whole = false;
            break;
        }
        const double rate = voc::rate_of(p);
        require(rate >= voc::MIN_HERTZ && rate <= voc::MAX_HERTZ && p.channels > 0);
        if (s == voc::step::silence) {
            out.pieces += 's';
            put_number(out.pieces, static_cast<double>(p.frames));
            put_number(out.pieces, rate);
            out.seconds += static_cast<double>(p.frames) / rate;
            continue;
        }
        out.pieces += 'p';
        for (const double v :
             {static_cast<double>(p.codec), static_cast<double>(p.channels), rate, static_cast<double>(p.new_format),
              static_cast<double>(p.extended), static_cast<double>(p.time_constant)})
            put_number(out.pieces, v);
        unsigned char head[voc::HEAD_ROOM];
        std::string plain(reinterpret_cast<const char*>(head), voc::run_head(p, head));
        out.pieces += plain;
        uint64_t sound = 0;
        voc::plain_stream stream;
        for (size_t n = voc::stream(stream, w, block); n > 0; n = voc::stream(stream, w, block)) {
            require(n > 4 && n <= voc::STREAM_ROOM && block[0] == 2);
            require((block[1] | block[2] << 8 | block[3] << 16) == static_cast<int>(n - 4));
            plain.append(reinterpret_cast<const char*>(block), n);
            // The sound, however the reads cut it into blocks.
            out.pieces.append(reinterpret_cast<const char*>(block) + 4, n - 4);
            sound += n - 4;
        }
        // An end block, and bytes after it that are no sound, so that the
        // stream never reads as a new-format block written 8 bytes short.
        plain += std::string(9, '\0');
        out.seconds += static_cast<double>(voc::frames_of(p, sound)) / rate;
        ++out.sounds;
        each_run(p, plain, sound);
    }
    return out;
}
