// VPLAY.COM: plays VOC and WAV files through the Sound Blaster.
//
//   VPLAY [/q] FILE...
//
// The card is where the BLASTER variable says; each file plays in its own
// format where the card has it and is converted where not.
#include "blaster.h"
#include "card.h"
#include "file.h"
#include "platform/console_text.h"
#include "platform/dos/dos.h"
#include "play.h"
#include "ports.h"
#include "route.h"
#include "voc_source.h"
#include "wav.h"

#include <stdarg.h>

extern "C" const char cpu_message[] = "VPLAY needs a 386 or later\r\n$";
extern "C" void break_interrupt();
extern "C" void critical_interrupt();

namespace {

constexpr const char* USAGE_LINE = "usage: VPLAY [/q] FILE...";

void say(const char* format, ...)
{
    char line[200];
    va_list values;
    va_start(values, format);
    const int n = format_text(line, sizeof line, format, values);
    va_end(values);
    // A line ends in DOS's carriage return and line feed.
    int from = 0;
    for (int i = 0; i < n; ++i) {
        if (line[i] == '\n') {
            output_write(line + from, i - from);
            output_write("\r\n", 2);
            from = i + 1;
        }
    }
    output_write(line + from, n - from);
}

bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool is_quiet_option(const char* arg)
{
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'q' || arg[1] == 'Q') && arg[2] == '\0';
}

// The value of a variable of the environment, copied into `to`; false when it is not set.
bool environment_value(const char* name, char* to, int room)
{
    const uint16_t segment = far_word(program_segment(), 0x2C);
    uint16_t at = 0;
    while (far_byte_at(segment, at) != 0) {
        int i = 0;
        while (name[i] != '\0' &&
               far_byte_at(segment, static_cast<uint16_t>(at + i)) == static_cast<unsigned char>(name[i]))
            ++i;
        if (name[i] == '\0' && far_byte_at(segment, static_cast<uint16_t>(at + i)) == '=') {
            at = static_cast<uint16_t>(at + i + 1);
            int n = 0;
            for (char c; (c = static_cast<char>(far_byte_at(segment, at))) != '\0' && n < room - 1; ++at)
                to[n++] = c;
            to[n] = '\0';
            return true;
        }
        while (far_byte_at(segment, at) != 0)
            ++at;
        ++at;
    }
    return false;
}

// VIMMOR hands the song over as it is held, its line feed too: a line end is no part of a name.
void cut_line_end(char* name)
{
    int n = 0;
    while (name[n] != '\0')
        ++n;
    while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\r'))
        name[--n] = '\0';
}

void set_vector(unsigned number, void (*handler)())
{
    dos_registers r{static_cast<unsigned short>(0x2500 | number),        0, 0,
                    near_offset(reinterpret_cast<const void*>(handler)), 0, 0};
    dos_call(r);
}

const char* open_error(unsigned code)
{
    switch (code) {
    case 2:
        return "no such file";
    case 3:
        return "no such directory";
    case 4:
        return "too many open files";
    case 5:
        return "access denied";
    default:
        return "cannot be opened";
    }
}

// The card as the BLASTER variable places it; false after saying why there is none.
bool find_card(blaster& where, unsigned& dsp)
{
    char text[80];
    if (!environment_value("BLASTER", text, sizeof text)) {
        say("vplay: BLASTER is not set: no Sound Blaster to play on\n");
        return false;
    }
    if (!read_blaster(text, where)) {
        say("vplay: BLASTER=%s is not a Sound Blaster's setting (A220 I7 D1)\n", text);
        return false;
    }
    if (!card_open(where, dsp)) {
        char port[4] = {};
        for (int i = 0; i < 3; ++i)
            port[i] = "0123456789ABCDEF"[(where.port >> (8 - 4 * i)) & 0xF];
        say("vplay: no Sound Blaster answers at port %s\n", port);
        return false;
    }
    return true;
}

wav_source wav;
voc_source voc_file;

// "BELL.VOC: voc, 8-bit unsigned, mono, 11025 Hz, 0.80 s", as the other
// vplay says it; the length in hundredths of a second.
void describe(const char* name, const char* kind, unsigned bits, const char* coding, unsigned channels, uint32_t rate,
              uint32_t hundredths)
{
    char length[24];
    const uint32_t whole = hundredths / 100;
    const uint32_t part = hundredths % 100;
    int n = 0;
    char digits[12];
    int d = 0;
    for (uint32_t w = whole; d == 0 || w != 0; w /= 10)
        digits[d++] = static_cast<char>('0' + w % 10);
    while (d > 0)
        length[n++] = digits[--d];
    length[n++] = '.';
    length[n++] = static_cast<char>('0' + part / 10);
    length[n++] = static_cast<char>('0' + part % 10);
    length[n] = '\0';
    say("%s: %s, %d-bit %s, %s, %d Hz, %s s\n", name, kind, static_cast<int>(bits), coding,
        channels == 1 ? "mono" : (channels == 2 ? "stereo" : "multi-channel"), static_cast<int>(rate), length);
}

// How the other vplay names a VOC piece's coding, and its bits.
const char* coding_of(const voc::piece& p, unsigned& bits)
{
    bits = 8;
    if (p.silent)
        return "unsigned";
    switch (p.codec) {
    case voc::PCM16:
        bits = 16;
        return "signed";
    case voc::ALAW:
        return "A-law";
    case voc::MULAW:
        return "u-law";
    case voc::ADPCM4:
    case voc::ADPCM3:
    case voc::ADPCM2:
        bits = 5 - p.codec;
        return "VOC ADPCM";
    default:
        return "unsigned";
    }
}

// Plays a sound from its source; false when it did not play whole.
bool play_from(const char* name, const blaster& where, const route& r, const sound_source& from)
{
    switch (play_sound(where, r, from)) {
    case played::whole:
        return true;
    case played::broken_off:
        return false;
    case played::no_interrupt:
        say("vplay: %s: the Sound Blaster's interrupt (IRQ %d) did not come\n", name, static_cast<int>(where.irq));
        return false;
    }
    return false;
}

// "unknown block type 12 at byte 32"
void say_fault(const char* name, const voc::fault& f, const char* then)
{
    const char* words = voc::words_of(f.what);
    const int at = static_cast<int>(f.at);
    if (f.what == voc::problem::unknown_block || f.what == voc::problem::unknown_coding)
        say("vplay: %s: %s %d at byte %d; %s\n", name, words, static_cast<int>(f.number), at, then);
    else
        say("vplay: %s: %s at byte %d; %s\n", name, words, at, then);
}

// Plays one file; false after saying why it did not play whole.
bool play_file(const char* name, bool quiet, const blaster& where, unsigned dsp)
{
    unsigned error = 0;
    const int handle = file_open(name, error);
    if (handle < 0) {
        say("vplay: %s: %s\n", name, open_error(error));
        return false;
    }
    const uint32_t size = file_size(handle);
    unsigned char head[voc::SIGNATURE_LENGTH] = {};
    const size_t length = file_read(handle, head, sizeof head);
    const char* why = "not a sound file vplay can read";
    bool ok = false;
    if (voc::is_voc(head, length)) {
        sound_format format;
        voc::survey_result surveyed;
        if (!open_voc(voc_file, handle, size, format, surveyed)) {
            if (surveyed.first_fault.what == voc::problem::none)
                say("vplay: %s: %s\n", name, why);
            else
                say_fault(name, surveyed.first_fault, "nothing in it is sound");
        } else {
            if (!quiet) {
                unsigned bits = 8;
                const char* coding = coding_of(surveyed.format, bits);
                describe(name, "voc", bits, coding, format.channels, format.rate,
                         static_cast<uint32_t>((surveyed.length + 5000000) / 10000000));
            }
            if (surveyed.first_fault.what != voc::problem::none)
                say_fault(name, surveyed.first_fault, "played what is sound");
            const route r = choose_route(dsp, where.high_dma != 0, format);
            ok = play_from(name, where, r, {next_voc_chunk, &voc_file}) &&
                 surveyed.first_fault.what == voc::problem::none;
        }
    } else if (is_wav(head, length) && open_wav(wav, handle, size, why)) {
        if (!quiet) {
            const uint32_t bytes_a_second = wav.format.rate * wav.format.channels * (wav.format.bits / 8);
            const uint32_t rest = wav.left % bytes_a_second;
            describe(name, "wav", wav.format.bits, wav.format.bits == 8 ? "unsigned" : "signed", wav.format.channels,
                     wav.format.rate,
                     wav.left / bytes_a_second * 100 + (rest * 100 + bytes_a_second / 2) / bytes_a_second);
        }
        const route r = choose_route(dsp, where.high_dma != 0, wav.format);
        ok = play_from(name, where, r, {next_wav_chunk, &wav});
    } else {
        say("vplay: %s: %s\n", name, why);
    }
    file_close(handle);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool quiet = false;
    if (argc > 1 && is_quiet_option(argv[1])) {
        quiet = true;
        first = 2;
    }
    if (first < argc && same_text(argv[first], "--"))
        ++first;
    for (int i = first; i < argc; ++i)
        cut_line_end(argv[i]);
    int files = 0;
    for (int i = first; i < argc; ++i)
        files += argv[i][0] != '\0' ? 1 : 0;
    if (files == 0) {
        // VIMMOR runs "VPLAY /q" alone for a blank song: nothing to play, and no fault.
        if (quiet)
            return 0;
        say("vplay: no file given (%s)\n", USAGE_LINE);
        return 2;
    }
    // Ctrl+C and a failing disk end nothing while the card plays into this
    // program's memory: the player stops it first.
    set_vector(0x23, break_interrupt);
    set_vector(0x24, critical_interrupt);
    blaster where;
    unsigned dsp = 0;
    if (!find_card(where, dsp))
        return 1;
    int failed = 0;
    for (int i = first; i < argc && break_pressed == 0; ++i) {
        if (argv[i][0] != '\0' && !play_file(argv[i], quiet, where, dsp))
            ++failed;
    }
    return failed == 0 && break_pressed == 0 ? 0 : 1;
}
