// Programming the DSP, the DMA controller and the interrupt controller.
#include "card.h"

#include "platform/dos/dos.h"
#include "ports.h"

// Shared with the interrupt handler (interrupts.S).
extern "C" {
volatile uint16_t card_ack_port;
volatile uint16_t card_write_port;
volatile uint8_t card_reissue;
volatile uint16_t card_block_length;
volatile uint32_t card_blocks_played;
volatile uint8_t card_irq_high;
void card_interrupt();
}

namespace {

// The DSP's ports, from the base.
constexpr uint16_t RESET = 0x6;
constexpr uint16_t READ = 0xA;
constexpr uint16_t WRITE = 0xC;
constexpr uint16_t READ_STATUS = 0xE;
constexpr uint16_t ACK_16 = 0xF;
constexpr uint16_t MIXER_INDEX = 0x4;
constexpr uint16_t MIXER_DATA = 0x5;
constexpr uint8_t MIXER_OUTPUT = 0x0E; // SB Pro: stereo (bit 1), no filter (bit 5)

// The DMA controllers' ports for each channel: address, count and page.
struct dma_ports {
    uint16_t mask, mode, flip_flop, address, count, page;
};
constexpr dma_ports DMA_PORTS[8] = {
    {0x0A, 0x0B, 0x0C, 0x00, 0x01, 0x87}, {0x0A, 0x0B, 0x0C, 0x02, 0x03, 0x83}, {0x0A, 0x0B, 0x0C, 0x04, 0x05, 0x81},
    {0x0A, 0x0B, 0x0C, 0x06, 0x07, 0x82}, {0xD4, 0xD6, 0xD8, 0xC0, 0xC2, 0x8F}, {0xD4, 0xD6, 0xD8, 0xC4, 0xC6, 0x8B},
    {0xD4, 0xD6, 0xD8, 0xC8, 0xCA, 0x89}, {0xD4, 0xD6, 0xD8, 0xCC, 0xCE, 0x8A},
};

struct playing {
    bool on = false;
    uint16_t port = 0;
    unsigned channel = 0;
    bool sixteen = false;
    uint32_t size = 0; // of the buffer, in bytes
    unsigned vector = 0;
    uint16_t old_offset = 0, old_segment = 0;
    uint16_t pic_port = 0;
    uint8_t old_mask = 0;
    bool mixer_changed = false;
    uint8_t old_output = 0;
};
playing now;

// Waits a tick and a half at most for the DSP; false when it does not come.
template <typename ready>
bool wait_for(ready is_ready)
{
    const uint16_t start = timer_ticks();
    while (!is_ready()) {
        if (static_cast<uint16_t>(timer_ticks() - start) > 2)
            return is_ready();
    }
    return true;
}

bool dsp_write(uint16_t port, uint8_t value)
{
    if (!wait_for([port] { return (in_byte(port + WRITE) & 0x80) == 0; }))
        return false;
    out_byte(port + WRITE, value);
    return true;
}

bool dsp_read(uint16_t port, uint8_t& value)
{
    if (!wait_for([port] { return (in_byte(port + READ_STATUS) & 0x80) != 0; }))
        return false;
    value = in_byte(port + READ);
    return true;
}

bool dsp_reset(uint16_t port)
{
    out_byte(port + RESET, 1);
    // At least 3 microseconds: each read of a port takes about one.
    for (int i = 0; i < 8; ++i)
        (void)in_byte(port + RESET);
    out_byte(port + RESET, 0);
    uint8_t answer = 0;
    return dsp_read(port, answer) && answer == 0xAA;
}

void dsp_words(uint16_t port, uint8_t command, uint16_t value)
{
    dsp_write(port, command);
    dsp_write(port, static_cast<uint8_t>(value & 0xFF));
    dsp_write(port, static_cast<uint8_t>(value >> 8));
}

uint32_t physical(const void* at)
{
    return static_cast<uint32_t>(program_segment()) * 16 + near_offset(at);
}

void program_dma(unsigned channel, uint32_t address, uint32_t bytes)
{
    const dma_ports& p = DMA_PORTS[channel];
    const bool sixteen = channel >= 4;
    const uint32_t start = sixteen ? (address >> 1) & 0xFFFF : address & 0xFFFF;
    const uint32_t count = (sixteen ? bytes / 2 : bytes) - 1;
    const uint8_t low = static_cast<uint8_t>(channel & 3);
    out_byte(p.mask, 4 | low);
    out_byte(p.flip_flop, 0);
    // Single transfers, the address going up, started again at the end, memory to the card.
    out_byte(p.mode, 0x58 | low);
    out_byte(p.address, static_cast<uint8_t>(start & 0xFF));
    out_byte(p.address, static_cast<uint8_t>(start >> 8));
    out_byte(p.count, static_cast<uint8_t>(count & 0xFF));
    out_byte(p.count, static_cast<uint8_t>(count >> 8));
    out_byte(p.page, static_cast<uint8_t>(address >> 16));
    out_byte(p.mask, low);
}

void install_interrupt(unsigned irq)
{
    // IRQ 2 of an XT is IRQ 9 on an AT's second controller.
    if (irq == 2)
        irq = 9;
    now.vector = irq < 8 ? 8 + irq : 0x70 + irq - 8;
    now.pic_port = irq < 8 ? 0x21 : 0xA1;
    const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    card_irq_high = irq >= 8 ? 1 : 0;
    interrupts_off();
    now.old_offset = far_word(0, static_cast<uint16_t>(now.vector * 4));
    now.old_segment = far_word(0, static_cast<uint16_t>(now.vector * 4 + 2));
    set_far_word(0, static_cast<uint16_t>(now.vector * 4), near_offset(reinterpret_cast<const void*>(card_interrupt)));
    set_far_word(0, static_cast<uint16_t>(now.vector * 4 + 2), program_segment());
    now.old_mask = in_byte(now.pic_port);
    out_byte(now.pic_port, static_cast<uint8_t>(now.old_mask & ~bit));
    interrupts_on();
}

void remove_interrupt()
{
    interrupts_off();
    out_byte(now.pic_port, now.old_mask);
    set_far_word(0, static_cast<uint16_t>(now.vector * 4), now.old_offset);
    set_far_word(0, static_cast<uint16_t>(now.vector * 4 + 2), now.old_segment);
    interrupts_on();
}

} // namespace

bool card_open(const blaster& where, unsigned& dsp)
{
    const uint16_t port = static_cast<uint16_t>(where.port);
    uint8_t major = 0, minor = 0;
    if (!dsp_reset(port) || !dsp_write(port, 0xE1) || !dsp_read(port, major) || !dsp_read(port, minor))
        return false;
    dsp = static_cast<unsigned>(major) << 8 | minor;
    return true;
}

unsigned char* dma_window(unsigned char* area, size_t size)
{
    const uint32_t at = physical(area);
    if ((at >> 16) == ((at + size - 1) >> 16))
        return area;
    return area + (((at >> 16) + 1) << 16) - at;
}

void card_start(const blaster& where, const route& r, unsigned char* buffer, size_t size)
{
    const uint16_t port = static_cast<uint16_t>(where.port);
    now = {};
    now.port = port;
    now.sixteen = r.bits == 16;
    now.channel = now.sixteen ? where.high_dma : where.dma;
    now.size = static_cast<uint32_t>(size);
    const uint32_t half = now.size / 2;
    // The length of a block, less one: samples on the SB16 (16-bit words
    // or bytes, every channel's counted), bytes before it.
    const uint16_t block = static_cast<uint16_t>((now.sixteen ? half / 2 : half) - 1);
    card_ack_port = static_cast<uint16_t>(port + (now.sixteen ? ACK_16 : READ_STATUS));
    card_write_port = static_cast<uint16_t>(port + WRITE);
    card_block_length = block;
    card_reissue = r.single_cycle ? 1 : 0;
    card_blocks_played = 0;

    install_interrupt(where.irq);
    now.on = true;
    program_dma(now.channel, physical(buffer), now.size);
    if (!r.hertz) {
        dsp_write(port, 0xD1); // the speaker on
        if (r.mixer) {
            // SB Pro: stereo or mono, and no filter, through the mixer.
            out_byte(port + MIXER_INDEX, MIXER_OUTPUT);
            now.old_output = in_byte(port + MIXER_DATA);
            now.mixer_changed = true;
            const uint8_t output = static_cast<uint8_t>((now.old_output & ~0x22) | (r.channels == 2 ? 0x22 : 0x20));
            out_byte(port + MIXER_INDEX, MIXER_OUTPUT);
            out_byte(port + MIXER_DATA, output);
        }
        dsp_write(port, 0x40);
        dsp_write(port, static_cast<uint8_t>(r.time_constant));
        if (r.single_cycle) {
            dsp_words(port, 0x14, block);
        } else {
            dsp_words(port, 0x48, block);
            dsp_write(port, r.high_speed ? 0x90 : 0x1C);
        }
        return;
    }
    const uint32_t hz = route_rate(r);
    dsp_write(port, 0x41);
    dsp_write(port, static_cast<uint8_t>(hz >> 8));
    dsp_write(port, static_cast<uint8_t>(hz & 0xFF));
    const uint8_t mode = static_cast<uint8_t>((now.sixteen ? 0x10 : 0x00) | (r.channels == 2 ? 0x20 : 0x00));
    dsp_write(port, now.sixteen ? 0xB6 : 0xC6);
    dsp_words(port, mode, block);
}

uint32_t card_halves_played()
{
    interrupts_off();
    const uint32_t n = card_blocks_played;
    interrupts_on();
    return n;
}

uint32_t card_bytes_played()
{
    const dma_ports& p = DMA_PORTS[now.channel];
    const uint32_t half = now.size / 2;
    interrupts_off();
    const uint32_t halves = card_blocks_played;
    out_byte(p.flip_flop, 0);
    const uint8_t low = in_byte(p.count);
    const uint8_t high = in_byte(p.count);
    interrupts_on();
    // The count left of the pass, less one; past the end it reads FFFFh.
    uint32_t left = (static_cast<uint32_t>(high) << 8 | low) + 1;
    if (now.sixteen)
        left *= 2;
    const uint32_t at = left >= now.size ? 0 : now.size - left;
    // A half the DMA channel has passed while its interrupt waits counts as played.
    const uint32_t in_half = at % half;
    const bool ahead = (at / half) != halves % 2;
    return (halves + (ahead ? 1 : 0)) * half + in_half;
}

void card_stop()
{
    if (!now.on)
        return;
    now.on = false;
    const uint16_t port = now.port;
    dsp_write(port, now.sixteen ? 0xD5 : 0xD0); // the DMA halted
    out_byte(DMA_PORTS[now.channel].mask, static_cast<uint8_t>(4 | (now.channel & 3)));
    remove_interrupt();
    (void)dsp_reset(port);
    dsp_write(port, 0xD3); // the speaker off
    if (now.mixer_changed) {
        out_byte(port + MIXER_INDEX, MIXER_OUTPUT);
        out_byte(port + MIXER_DATA, now.old_output);
    }
}
