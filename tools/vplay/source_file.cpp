// What the two sources share: the file opened once, its first bytes read;
// the line that says what a file is; and the words of what can go wrong.
#include "source_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Opens a file once and carries its descriptor, with the first bytes already read, to whichever
// source will play it. Those bytes are gone from the descriptor by then, so a source must take
// them from the head or seek back before it reads on. Failures go back to the caller as reasons;
// only the line describing a file is printed here, to stderr.
const char* encoding_name(const sox_encodinginfo_t& e)
{
    switch (e.encoding) {
    case SOX_ENCODING_UNSIGNED:
        return "unsigned";
    case SOX_ENCODING_SIGN2:
        return "signed";
    case SOX_ENCODING_FLOAT:
        return "float";
    case SOX_ENCODING_CL_ADPCM:
        return "VOC ADPCM";
    default:
        return sox_get_encodings_info()[e.encoding].name;
    }
}

} // namespace

const char* const NOT_SOUND = "not a sound file vplay can read";

source_file::source_file(source_file&& from) noexcept
{
    name = from.name;
    fd = from.fd;
    regular = from.regular;
    size = from.size;
    head_length = from.head_length;
    std::memcpy(head, from.head, sizeof head);
    // The descriptor has one owner: without this, the destructor of the moved-from object would
    // close the file its new owner still reads.
    from.fd = -1;
}

source_file::~source_file()
{
    close_descriptor(fd);
}

bool open_source_file(const char* name, source_file& f, reason& why)
{
    f.name = name;
    f.fd = open_file(name, f.regular, f.size);
    if (f.fd < 0) {
        // Kept at once, since later calls may change errno.
        const int error = errno;
        why = system_reason(error, error == ENOENT ? looked_up_in(name) : "");
        return false;
    }
    // Its kind, from its first bytes: the file is read once, from there on.
    for (size_t n = 1; f.head_length < sizeof f.head && n > 0; f.head_length += n)
        n = read_file(f.fd, f.head + f.head_length, sizeof f.head - f.head_length);
    return true;
}

void describe(const char* name, const char* type, const sox_encodinginfo_t& encoding, const sox_signalinfo_t& s,
              double seconds, bool approximate)
{
    char bits[16] = "";
    if (encoding.bits_per_sample != 0)
        std::snprintf(bits, sizeof bits, "%u-bit ", encoding.bits_per_sample);
    char length[32] = "";
    // A negative length is unknown and leaves the field empty; an estimated half second reads ",
    // ~0.50 s".
    if (seconds >= 0)
        std::snprintf(length, sizeof length, ", %s%.2f s", approximate ? "~" : "", seconds);
    std::fprintf(stderr, "%s: %s, %s%s, %s, %.0f Hz%s\n", name, type, bits, encoding_name(encoding),
                 s.channels == 1 ? "mono" : (s.channels == 2 ? "stereo" : "multi-channel"), s.rate, length);
}

reason system_reason(int error, const char* after)
{
    // Nothing is put between the two, so `after` must bring its own space or punctuation.
    return reason_of("%s%s", std::strerror(error), after);
}

reason unplayable_rate(unsigned channels, double rate)
{
    return reason_of("sound of %u channels at %.0f Hz", channels, rate);
}

reason fault_reason(const char* fault, bool played_any)
{
    // With 3 channels at 500 Hz and nothing played: "sound of 3 channels at 500 Hz; nothing in it
    // is sound".
    return reason_of("%s; %s", fault, played_any ? "played what is sound" : "nothing in it is sound");
}
