// The consoles' shared pieces. The formatter is the program's own, so that
// every host, DOS's freestanding build among them, formats the same way.
#include "platform/console_text.h"

namespace {

struct text_out {
    char* at;
    int room; // bytes left before the terminator's place
    int length;
};

void put(text_out& out, char c)
{
    if (out.room > 0) {
        out.at[out.length++] = c;
        --out.room;
    }
}

void put_decimal(text_out& out, int value)
{
    // As unsigned, so that the most negative value has its digits too.
    unsigned long magnitude = value < 0 ? 0 - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        put(out, '-');
    while (n > 0)
        put(out, digits[--n]);
}

} // namespace

int format_text(char* text, int size, const char* format, va_list values)
{
    if (size <= 0)
        return 0;
    text_out out{text, size - 1, 0};
    for (; *format != '\0'; ++format) {
        if (*format != '%') {
            put(out, *format);
            continue;
        }
        switch (*++format) {
        case 'd':
            put_decimal(out, va_arg(values, int));
            break;
        case 's':
            for (const char* s = va_arg(values, const char*); *s != '\0'; ++s)
                put(out, *s);
            break;
        case 'c':
            put(out, static_cast<char>(va_arg(values, int)));
            break;
        case '\0':
            --format; // a lone % at the end
            break;
        default:
            put(out, *format);
            break;
        }
    }
    text[out.length] = '\0';
    return out.length;
}

void hold_codes(pending_codes& pending, const key_codes& keys, int repeats)
{
    pending.keys = keys;
    pending.next = 0;
    pending.repeats = repeats;
}

bool take_code(pending_codes& pending, int& code)
{
    if (pending.next == pending.keys.count && pending.repeats > 0 && pending.keys.count > 0) {
        --pending.repeats;
        pending.next = 0;
    }
    if (pending.next >= pending.keys.count)
        return false;
    code = pending.keys.code[pending.next++];
    return true;
}
