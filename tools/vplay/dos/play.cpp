// The double buffer: half of it played by the card while the other half is
// filled, each half's end told by the card's interrupt.
#include "play.h"

#include "card.h"
#include "convert.h"
#include "platform/dos/dos.h"
#include "ports.h"

volatile unsigned char break_pressed = 0;

namespace {

// Each half a block of the card's: 8 KB, a whole number of frames of any
// format, half a second of 8 kHz mono and 46 ms of 44.1 kHz 16-bit stereo.
constexpr size_t BUFFER = 16 * 1024;
constexpr size_t HALF = BUFFER / 2;
// Twice the buffer, so that a window of it crosses no 64 KB page; the
// sources' scratch memory in what the window leaves.
alignas(4) unsigned char area[2 * BUFFER];
static_assert(CHUNK_BYTES + CHUNK_SAMPLES * 2 <= BUFFER / 2);

struct placed {
    unsigned char* dma = nullptr;
    unsigned char* scratch = nullptr;
};
placed memory;

void place()
{
    if (memory.dma != nullptr)
        return;
    memory.dma = dma_window(area, BUFFER);
    const size_t before = static_cast<size_t>(memory.dma - area);
    memory.scratch = before >= BUFFER / 2 ? area : memory.dma + BUFFER;
}

struct filling {
    const route* r;
    const sound_source* from;
    unsigned char* buffer;
    converter c;
    chunk pending;
    bool ended = false;
    uint32_t end = 0; // bytes, from the start, after the last sample
};

void fill(filling& f, uint32_t half)
{
    unsigned char* out = f.buffer + (half % 2) * HALF;
    size_t n = 0;
    while (n < HALF && !f.ended) {
        if (f.pending.frames == 0) {
            if (!f.from->next(f.from->self, f.pending)) {
                n += convert_last(f.c, out + n, HALF - n);
                f.ended = true;
                f.end = half * HALF + static_cast<uint32_t>(n);
                break;
            }
            convert_from(f.c, *f.r, f.pending.channels, f.pending.rate);
        }
        size_t used = 0;
        n += convert(f.c, f.pending.samples, f.pending.frames, used, out + n, HALF - n);
        f.pending.samples += used * f.pending.channels;
        f.pending.frames -= used;
    }
    // After the end: silence, for the card to play while it is stopped.
    const unsigned char quiet = f.r->bits == 8 ? 0x80 : 0;
    for (; n < HALF; ++n)
        out[n] = quiet;
}

// Seconds of sound in a half, rounded up, as timer ticks, and a second more.
uint16_t ticks_of_half(const route& r)
{
    const uint32_t rate = route_rate(r) * frame_bytes(r);
    return static_cast<uint16_t>((HALF * 182 / 10 + rate - 1) / (rate == 0 ? 1 : rate) + 19);
}

} // namespace

scratch sound_scratch()
{
    place();
    return {memory.scratch, reinterpret_cast<int16_t*>(memory.scratch + CHUNK_BYTES)};
}

bool break_asked()
{
    // DOS looks for Ctrl+C here, and calls the handler if it sees one.
    dos_registers r{0x0B00, 0, 0, 0, 0, 0};
    dos_call(r);
    // Not every DOS looks (DOSBox's does not): the key itself, first in the
    // BIOS's buffer, and Ctrl+Break's mark in the BIOS's data.
    uint16_t key = 0x0100;
    bool none = true;
    asm volatile("int $0x16" : "+a"(key), "=@ccz"(none));
    if (!none && (key & 0xFF) == 3) {
        key = 0;
        asm volatile("int $0x16" : "+a"(key));
        break_pressed = 1;
    }
    if ((far_byte_at(0x40, 0x71) & 0x80) != 0) {
        set_far_word(0x40, 0x70, static_cast<uint16_t>(far_word(0x40, 0x70) & 0x7FFF));
        break_pressed = 1;
    }
    return break_pressed != 0;
}

played play_sound(const blaster& where, const route& r, const sound_source& from)
{
    filling f;
    f.r = &r;
    f.from = &from;
    place();
    f.buffer = memory.dma;
    f.pending = {};
    fill(f, 0);
    fill(f, 1);
    if (f.ended && f.end == 0)
        return played::whole;
    uint32_t filled = 2;
    card_start(where, r, f.buffer, BUFFER);
    played result = played::whole;
    const uint16_t patience = ticks_of_half(r);
    uint32_t last_halves = 0;
    uint16_t since = timer_ticks();
    // After the last sample, the card's last samples are on their way out
    // of it (its FIFO, the mixer of an emulator): it plays silence for two
    // timer ticks more, its halves still refilled.
    bool past_end = false;
    uint16_t tick = 0;
    int tail_ticks = 0;
    for (;;) {
        if (break_asked()) {
            result = played::broken_off;
            break;
        }
        const uint32_t halves = card_halves_played();
        while (filled < halves + 2)
            fill(f, filled++);
        if (!past_end && f.ended && card_bytes_played() >= f.end) {
            past_end = true;
            tick = timer_ticks();
        }
        if (past_end && timer_ticks() != tick) {
            tick = timer_ticks();
            if (++tail_ticks == 2)
                break;
        }
        if (halves != last_halves) {
            last_halves = halves;
            since = timer_ticks();
        } else if (static_cast<uint16_t>(timer_ticks() - since) > patience) {
            result = played::no_interrupt;
            break;
        }
    }
    card_stop();
    return result;
}
