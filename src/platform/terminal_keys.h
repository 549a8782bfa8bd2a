// Turns the bytes a terminal sends into the PC's key codes: an ordinary key
// as its one code, an extended key as 0 followed by its scan code.
#pragma once

// The scan code of a sequence that is consumed whole but names no PC key.
constexpr int SCAN_UNKNOWN = 255;

struct key_decoder {
    unsigned char sequence[16]; // an escape sequence in progress
    int length;
    bool overlong;    // too long to keep: dropped up to its final byte
    bool scan_next;   // a raw 0 was read: the next byte is its scan code
    bool after_cr;    // a line feed right after a carriage return is the same Enter
    bool utf8;        // set by the console in a UTF-8 locale
    int continuation; // bytes still to come of a UTF-8 character
};

struct key_codes {
    int count;
    unsigned char code[4];
};

// Feeds one byte; gives the key codes it completes, if any.
key_codes decode_byte(key_decoder& decoder, unsigned char byte);

// No further byte came within the wait: a lone Esc is Esc, a cut-off
// sequence an unknown key.
key_codes decode_pause(key_decoder& decoder);

// True while bytes of an escape sequence are held back.
bool decode_waiting(const key_decoder& decoder);

// Keys from bytes that the host reads in blocks: a terminal, a pipe or a file.
struct byte_source {
    // Reads up to size bytes; 0 at the end of input or on an error.
    int (*read)(unsigned char* buffer, int size);
    // Whether more bytes, or the end, come within the wait.
    bool (*more_within)(int milliseconds);
};

struct byte_keys {
    key_decoder decoder;
    int esc_wait; // milliseconds: how long a lone Esc waits for the rest of a sequence
    unsigned char bytes[256];
    int length;
    int next;
};

// The codes of the next byte, or of a pause that ends an Esc wait; the
// source is asked only once every byte read is decoded. False when the
// input has ended with nothing held back.
bool next_key_codes(byte_keys& keys, const byte_source& source, key_codes& codes);

// How long a lone Esc waits for the rest of a key sequence, in milliseconds:
// ESCDELAY's text as ncurses reads it (a slow link splits sequences), or the
// default when it is unset, empty or not a number; capped at a minute.
constexpr int ESC_WAIT_MS = 100;
constexpr int ESC_WAIT_MAX_MS = 60000;
int esc_wait_ms(const char* escdelay);

// The PC scan code of a key given by its plain scan code, with Shift, Ctrl or
// Alt held; Ctrl counts over Alt and Alt over Shift, as in xterm's sequences.
// A key the table does not know keeps its plain code.
int modified_scan(int plain_scan, bool shift, bool ctrl, bool alt);
