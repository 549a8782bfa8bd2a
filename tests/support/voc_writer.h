// VOC files written block by block, as the format describes them: a
// 26-byte header, then typed blocks of a type byte and a 24-bit length,
// closed by an end block.
#pragma once

#include <cstdint>
#include <string>

class voc_writer {
public:
    // Sound of one byte time constant: rate = 1000000 / (256 - time_constant), mono.
    voc_writer& sound(unsigned time_constant, unsigned codec, const std::string& data)
    {
        return block(1, byte(time_constant) + byte(codec) + data);
    }
    voc_writer& more(const std::string& data) { return block(2, data); }
    // Silence of that many frames: the block holds the length less one.
    voc_writer& silence(unsigned frames, unsigned time_constant)
    {
        return block(3, word(frames - 1) + byte(time_constant));
    }
    voc_writer& marker(unsigned value) { return block(4, word(value)); }
    voc_writer& text(const std::string& words) { return block(5, words + '\0'); }
    voc_writer& repeat(unsigned count) { return block(6, word(count)); }
    voc_writer& repeat_end() { return block(7, ""); }
    // Attributes for the next block 1: a word time constant over all channels.
    voc_writer& extended(unsigned rate, unsigned channels, unsigned codec)
    {
        const unsigned constant = 65536 - 256000000 / (channels * rate);
        return block(8, word(constant) + byte(codec) + byte(channels == 2 ? 1 : 0));
    }
    voc_writer& new_format(uint32_t rate, unsigned bits, unsigned channels, unsigned codec, const std::string& data)
    {
        return block(9, word(rate & 0xffff) + word(rate >> 16) + byte(bits) + byte(channels) + word(codec) +
                            std::string(4, '\0') + data);
    }
    // Any block, with the length it should have or another.
    voc_writer& block(unsigned type, const std::string& body) { return block(type, body, body.size()); }
    voc_writer& block(unsigned type, const std::string& body, size_t length)
    {
        bytes += byte(type) + byte(length & 0xff) + byte(length >> 8 & 0xff) + byte(length >> 16 & 0xff) + body;
        return *this;
    }

    std::string file() const { return bytes + '\0'; }
    std::string file_without_end() const { return bytes; }

    static std::string byte(size_t value) { return std::string(1, static_cast<char>(value & 0xff)); }
    static std::string word(size_t value) { return byte(value) + byte(value >> 8); }

private:
    // Version 1.20, and its check: the version's complement plus 0x1234.
    std::string bytes = std::string("Creative Voice File\x1a\x1a\x00\x14\x01\x1f\x11", 26);
};
