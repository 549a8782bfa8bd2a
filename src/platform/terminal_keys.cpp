// Key sequences of xterm and VT220-style terminals, rxvt, the Linux console,
// tmux and screen, in normal and application cursor mode.
#include "platform/terminal_keys.h"

#include "platform/console.h"

namespace {

constexpr unsigned char ESC = CODE_ESC;

// A key that terminals send with modifiers, and its PC scan codes.
struct pc_key {
    unsigned char plain, shift, ctrl, alt;
};

constexpr pc_key UP{72, 72, 141, 152};
constexpr pc_key DOWN{80, 80, 145, 160};
constexpr pc_key RIGHT{77, 77, 116, 157};
constexpr pc_key LEFT{75, 75, 115, 155};
constexpr pc_key HOME{71, 71, 119, 151};
constexpr pc_key END{79, 79, 117, 159};
constexpr pc_key INS{82, 82, 146, 162};
constexpr pc_key DEL{83, 83, 147, 163};
constexpr pc_key PGUP{73, 73, 132, 153};
constexpr pc_key PGDN{81, 81, 118, 161};
constexpr pc_key SHIFT_TAB{15, 15, 148, 165};
constexpr pc_key F_KEYS[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

enum modifier { PLAIN, SHIFT, CTRL, ALT };

void add(key_codes& keys, int code)
{
    keys.code[keys.count++] = static_cast<unsigned char>(code);
}

void add_extended(key_codes& keys, int scan)
{
    add(keys, 0);
    add(keys, scan);
}

int modified(const pc_key* key, modifier mod)
{
    const unsigned char scans[] = {key->plain, key->shift, key->ctrl, key->alt};
    return scans[mod];
}

void add_key(key_codes& keys, const pc_key* key, modifier mod)
{
    add_extended(keys, key == nullptr ? SCAN_UNKNOWN : modified(key, mod));
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
modifier from_parameter(int parameter)
{
    const int bits = parameter > 1 ? parameter - 1 : 0;
    if (bits & 4)
        return CTRL;
    if (bits & 2)
        return ALT;
    if (bits & 1)
        return SHIFT;
    return PLAIN;
}

const pc_key* tilde_key(int number)
{
    switch (number) {
    case 1:
    case 7:
        return &HOME;
    case 2:
        return &INS;
    case 3:
        return &DEL;
    case 4:
    case 8:
        return &END;
    case 5:
        return &PGUP;
    case 6:
        return &PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return &F_KEYS[number - 11];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return &F_KEYS[number - 12];
    case 23:
    case 24:
        return &F_KEYS[number - 13];
    default:
        return nullptr;
    }
}

const pc_key* letter_key(unsigned char final)
{
    switch (final) {
    case 'A':
    case 'a':
        return &UP;
    case 'B':
    case 'b':
        return &DOWN;
    case 'C':
    case 'c':
        return &RIGHT;
    case 'D':
    case 'd':
        return &LEFT;
    case 'H':
        return &HOME;
    case 'F':
        return &END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return &F_KEYS[final - 'P'];
    case 'Z':
        return &SHIFT_TAB;
    default:
        return nullptr;
    }
}

// A complete sequence: ESC, '[' or 'O', parameters, final byte.
void finish_sequence(const unsigned char* s, int length, key_codes& keys)
{
    const unsigned char introducer = s[1];
    const unsigned char final = s[length - 1];

    if (introducer == '[' && length == 4 && s[2] == '[') { // Linux console F1 to F5
        add_key(keys, final >= 'A' && final <= 'E' ? &F_KEYS[final - 'A'] : nullptr, PLAIN);
        return;
    }

    int numbers[2] = {0, 0};
    int count = 0;
    for (int i = 2; i < length - 1; ++i) {
        const unsigned char b = s[i];
        if (b >= '0' && b <= '9') {
            if (count == 0)
                count = 1;
            if (numbers[count - 1] < 1000)
                numbers[count - 1] = numbers[count - 1] * 10 + (b - '0');
        } else if (b == ';' && count < 2) {
            count = count == 0 ? 2 : count + 1;
        } else {
            add_key(keys, nullptr, PLAIN);
            return;
        }
    }

    if (introducer == 'O') {
        if (final == 'M') { // keypad Enter in application keypad mode
            add(keys, CODE_ENTER);
            return;
        }
        if (final == 'X' || (final >= 'j' && final <= 'y')) { // keypad = * + , - . / 0-9
            add(keys, final == 'X' ? '=' : final - 0x40);
            return;
        }
        // rxvt sends Ctrl with an arrow as ESC O a to d; old xterms put the modifier first.
        const modifier mod = final >= 'a' && final <= 'd' ? CTRL : from_parameter(numbers[count > 1 ? 1 : 0]);
        add_key(keys, letter_key(final), mod);
        return;
    }

    switch (final) {
    case '~':
        add_key(keys, tilde_key(numbers[0]), from_parameter(numbers[1]));
        return;
    case '^': // rxvt: Ctrl
    case '@': // rxvt: Ctrl and Shift
        add_key(keys, tilde_key(numbers[0]), CTRL);
        return;
    case '$': // rxvt: Shift
        add_key(keys, tilde_key(numbers[0]), SHIFT);
        return;
    default:
        break;
    }
    // rxvt sends Shift with an arrow as ESC [ a to d.
    const modifier mod = final >= 'a' && final <= 'd' ? SHIFT : from_parameter(numbers[1]);
    add_key(keys, letter_key(final), mod);
}

void start_sequence(key_decoder& d)
{
    d.sequence[0] = ESC;
    d.length = 1;
}

void plain_byte(key_decoder& d, unsigned char byte, key_codes& keys)
{
    const bool after_cr = d.after_cr;
    d.after_cr = false;
    switch (byte) {
    case 0:
        add(keys, 0);
        d.scan_next = true;
        break;
    case ESC:
        start_sequence(d);
        break;
    case 127: // Backspace on most terminals
        add(keys, CODE_BACKSPACE);
        break;
    case CODE_ENTER:
        add(keys, CODE_ENTER);
        d.after_cr = true;
        break;
    case CODE_LINE_FEED: // Enter, as a piped script or a terminal without CR sends it
        if (!after_cr)
            add(keys, CODE_ENTER);
        break;
    default:
        // A character of several bytes is one key: its first byte stands for
        // it, and the rest are taken without a code of their own.
        if (d.utf8 && byte >= 0xC2 && byte <= 0xF4)
            d.continuation = byte >= 0xF0 ? 3 : (byte >= 0xE0 ? 2 : 1);
        add(keys, byte);
        break;
    }
}

bool is_final(const key_decoder& d, unsigned char byte)
{
    if (d.length == 2 && d.sequence[1] == '[' && byte == '[') // Linux console F1 to F5 follow
        return false;
    if (d.length == 3 && d.sequence[2] == '[' && d.sequence[1] == '[')
        return true;
    // rxvt ends Shift-modified keys with '$'.
    return (byte >= 0x40 && byte <= 0x7E) || (byte == '$' && d.sequence[1] == '[');
}

} // namespace

key_codes decode_byte(key_decoder& d, unsigned char byte)
{
    key_codes keys{};
    if (d.scan_next) {
        d.scan_next = false;
        add(keys, byte);
        return keys;
    }
    if (d.continuation > 0) {
        if ((byte & 0xC0) == 0x80) {
            --d.continuation;
            return keys;
        }
        d.continuation = 0; // a broken character: this byte is a key of its own
    }
    const bool in_sequence = d.length > 0 || d.overlong;
    if (!in_sequence) {
        plain_byte(d, byte, keys);
        return keys;
    }

    if (d.length == 1) {
        if (byte == '[' || byte == 'O') {
            d.sequence[d.length++] = byte;
            return keys;
        }
        d.length = 0;
        if (byte == ESC) {
            add(keys, ESC);
            start_sequence(d);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            add_extended(keys, SCAN_UNKNOWN); // Alt with a key: never typed text
        } else {
            add(keys, ESC);
            plain_byte(d, byte, keys);
        }
        return keys;
    }

    if (byte < 0x20 || byte > 0x7E) { // a broken sequence ends here
        d.length = 0;
        d.overlong = false;
        add_extended(keys, SCAN_UNKNOWN);
        plain_byte(d, byte, keys);
        return keys;
    }

    if (d.overlong) {
        if (byte >= 0x40) { // its final byte
            d.overlong = false;
            add_extended(keys, SCAN_UNKNOWN);
        }
        return keys;
    }

    const bool final = is_final(d, byte);
    if (d.length == static_cast<int>(sizeof d.sequence)) {
        d.length = 0;
        if (final)
            add_extended(keys, SCAN_UNKNOWN);
        else
            d.overlong = true;
        return keys;
    }
    d.sequence[d.length++] = byte;
    if (final) {
        finish_sequence(d.sequence, d.length, keys);
        d.length = 0;
    }
    return keys;
}

key_codes decode_pause(key_decoder& d)
{
    key_codes keys{};
    if (d.length == 1)
        add(keys, ESC);
    else if (d.length > 1 || d.overlong)
        add_extended(keys, SCAN_UNKNOWN);
    d.length = 0;
    d.overlong = false;
    return keys;
}

bool decode_waiting(const key_decoder& d)
{
    return d.length > 0 || d.overlong;
}

int modified_scan(int plain_scan, bool shift, bool ctrl, bool alt)
{
    const modifier mod = ctrl ? CTRL : alt ? ALT : shift ? SHIFT : PLAIN;
    const pc_key* keys[] = {&UP, &DOWN, &RIGHT, &LEFT, &HOME, &END, &INS, &DEL, &PGUP, &PGDN, &SHIFT_TAB};
    for (const pc_key* key : keys)
        if (key->plain == plain_scan)
            return modified(key, mod);
    for (const pc_key& key : F_KEYS)
        if (key.plain == plain_scan)
            return modified(&key, mod);
    return plain_scan;
}

bool next_key_codes(byte_keys& k, const byte_source& source, key_codes& codes)
{
    if (k.next == k.length) {
        if (decode_waiting(k.decoder) && !source.more_within(k.esc_wait)) {
            codes = decode_pause(k.decoder);
            return true;
        }
        const int got = source.read(k.bytes, static_cast<int>(sizeof k.bytes));
        if (got <= 0) {
            // What was held back is still a key; the end comes on the next call.
            const bool held = decode_waiting(k.decoder);
            codes = decode_pause(k.decoder);
            return held;
        }
        k.length = got;
        k.next = 0;
    }
    codes = decode_byte(k.decoder, k.bytes[k.next++]);
    return true;
}

int esc_wait_ms(const char* text)
{
    if (text == nullptr || *text == '\0')
        return ESC_WAIT_MS;
    int value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return ESC_WAIT_MS;
        value = value * 10 + (*text - '0');
        if (value > ESC_WAIT_MAX_MS)
            return ESC_WAIT_MAX_MS;
    }
    return value;
}
