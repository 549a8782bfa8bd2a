// Console key events as PC key codes, the way the PC's BIOS reports keys.
#include "platform/key_events.h"

#include "platform/console.h"
#include "platform/glyphs.h"

namespace {

constexpr unsigned VK_ESCAPE = 0x1B;

// Shift, Ctrl, Alt, the Windows keys, the lock keys and their left and right forms.
bool is_modifier_key(unsigned vk)
{
    return vk == 0x10 || vk == 0x11 || vk == 0x12 || vk == 0x14 || vk == 0x5B || vk == 0x5C || vk == 0x90 ||
           vk == 0x91 || (vk >= 0xA0 && vk <= 0xA5);
}

void add(key_codes& keys, int code)
{
    keys.code[keys.count++] = static_cast<unsigned char>(code);
}

} // namespace

key_codes key_event_codes(const key_event& e)
{
    key_codes keys{};
    if (is_modifier_key(e.virtual_key))
        return keys;
    // Esc types its code on the PC; some consoles leave the character out.
    if (e.virtual_key == VK_ESCAPE && e.character == 0) {
        add(keys, CODE_ESC);
        return keys;
    }
    if (e.character != 0 && !(e.alt && !e.ctrl)) {
        // Ctrl with Alt is AltGr, which types characters. One bell's worth
        // for a character the PC cannot show.
        const int code = glyph_code(e.character);
        add(keys, code < 0 ? 255 : code);
        return keys;
    }
    if (e.scan == 0)
        return keys;
    // Alt with a character key is an extended key, as the BIOS gives it.
    add(keys, 0);
    add(keys,
        e.character != 0 ? static_cast<int>(e.scan) : modified_scan(static_cast<int>(e.scan), e.shift, e.ctrl, e.alt));
    return keys;
}
