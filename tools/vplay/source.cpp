// The source: opening a file for libsox to decode, or walking a VOC file
// into plain streams libsox reads as they are made, and the line that says
// what a file is.
#include "source.h"

#include "host.h"
#include "voc_survey.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
        return "Creative ADPCM";
    default:
        return sox_get_encodings_info()[e.encoding].name;
    }
}

// Seconds of sound, negative when unknown; where the format records none, an
// estimate from the file's size (marked approximate).
double duration_of(const sox_format_t* in, const char* name, bool& approximate)
{
    const sox_signalinfo_t& s = in->signal;
    approximate = false;
    if (s.rate <= 0 || s.channels == 0)
        return -1;
    if (s.length != SOX_UNKNOWN_LEN && s.length != 0)
        return static_cast<double>(s.length) / s.channels / s.rate;
    approximate = true;
    const double bytes_per_second = s.rate * s.channels * in->encoding.bits_per_sample / 8.0;
    return bytes_per_second > 0 ? file_size(name) / bytes_per_second : -1;
}

// "a.voc: voc, 8-bit unsigned, mono, 8000 Hz, 0.50 s", leaving out what libsox does not know.
void describe(const char* name, const char* type, const sox_encodinginfo_t& encoding, const sox_signalinfo_t& s,
              double seconds, bool approximate)
{
    char bits[16] = "";
    if (encoding.bits_per_sample != 0)
        std::snprintf(bits, sizeof bits, "%u-bit ", encoding.bits_per_sample);
    char length[32] = "";
    if (seconds >= 0)
        std::snprintf(length, sizeof length, ", %s%.2f s", approximate ? "~" : "", seconds);
    std::fprintf(stderr, "%s: %s, %s%s, %s, %.0f Hz%s\n", name, type, bits, encoding_name(encoding),
                 s.channels == 1 ? "mono" : (s.channels == 2 ? "stereo" : "multi-channel"), s.rate, length);
}

// As many channels as a VOC file can hold.
constexpr unsigned MAX_CHANNELS = 255;

// Sound of any format is held to the VOC walk's bounds: past them a rate or a
// count of channels is no sound, and converting it would take all memory.
bool within_bounds(const sox_signalinfo_t& s)
{
    return s.channels > 0 && s.channels <= MAX_CHANNELS && s.rate >= voc::MIN_HERTZ && s.rate <= voc::MAX_HERTZ;
}

// The file's bytes for the walk: the input, and where it can seek.
size_t read_input(void* data, unsigned char* to, size_t room)
{
    return read_file(static_cast<source*>(data)->fd, to, room);
}

bool seek_input(void* data, uint64_t offset)
{
    return seek_file(static_cast<source*>(data)->fd, offset);
}

// The VOC run playing, a block of its plain stream at a time.
size_t fill_run(void* data, const unsigned char*& bytes)
{
    source& s = *static_cast<source*>(data);
    bytes = s.block;
    return voc::stream(s.plain, s.walk, s.block);
}

// Any other file: the bytes read to tell its kind, then the rest of it.
// libsox tells the kind of a pipe from what its first read gets, so that
// read gets the head and what follows at once, in one write of a pipe's
// whole unit (or the whole file).
size_t fill_file(void* data, const unsigned char*& bytes)
{
    constexpr size_t FIRST = 4096;
    source& s = *static_cast<source*>(data);
    bytes = s.block;
    size_t n = 0;
    if (!s.head_given) {
        s.head_given = true;
        std::memcpy(s.block, s.head, s.head_length);
        n = s.head_length;
        for (size_t more = 1; n < FIRST && more > 0; n += more)
            more = read_file(s.fd, s.block + n, FIRST - n);
        return n;
    }
    return read_file(s.fd, s.block, sizeof s.block);
}

// Ends the run that plays, and the thread that makes it.
void close_run(source& s)
{
    s.in.reset();
    end_feed(s.bytes);
}

// Opens the VOC run the walk is at: libsox reads the start of its plain
// stream from memory, then the rest from the feed.
bool open_run(source& s, const voc::piece& piece)
{
    unsigned char head[voc::HEAD_ROOM];
    const size_t length = voc::run_head(piece, head);
    s.plain = {};
    s.in.reset(sox_open_mem_read(head, length, nullptr, nullptr, "voc"));
    if (s.in == nullptr)
        return false;
    s.bytes = {fill_run, &s};
    std::FILE* rest = read_feed(s.bytes);
    if (rest == nullptr) {
        s.in.reset();
        return false;
    }
    std::fclose(static_cast<std::FILE*>(s.in->fp));
    s.in->fp = rest;
    // The rate as the block has it, where libsox would refuse it or round it.
    s.in->signal.rate = voc::rate_of(piece);
    return true;
}

// How libsox decodes a piece's coding; a silence plays as 8-bit mono.
sox_encodinginfo_t encoding_of(const voc::piece& p)
{
    sox_encodinginfo_t e{};
    if (p.silent) {
        e.encoding = SOX_ENCODING_UNSIGNED;
        e.bits_per_sample = 8;
        return e;
    }
    switch (p.codec) {
    case voc::ADPCM4:
    case voc::ADPCM3:
    case voc::ADPCM2:
        e.encoding = SOX_ENCODING_CL_ADPCM;
        e.bits_per_sample = 5 - p.codec;
        break;
    case voc::PCM16:
        e.encoding = SOX_ENCODING_SIGN2;
        e.bits_per_sample = 16;
        break;
    case voc::ALAW:
        e.encoding = SOX_ENCODING_ALAW;
        e.bits_per_sample = 8;
        break;
    case voc::MULAW:
        e.encoding = SOX_ENCODING_ULAW;
        e.bits_per_sample = 8;
        break;
    default:
        e.encoding = SOX_ENCODING_UNSIGNED;
        e.bits_per_sample = 8;
    }
    return e;
}

// What a stream's repeat keeps to play again.
constexpr size_t TAPE = size_t{4} << 20;

// A VOC file's fault in words: "unknown block type 12 at byte 32".
struct fault_text {
    char text[96];
    explicit fault_text(const voc::fault& f)
    {
        char what[64];
        const char* words = voc::words_of(f.what);
        switch (f.what) {
        case voc::problem::unknown_block:
        case voc::problem::unknown_coding:
            std::snprintf(what, sizeof what, "%s %u", words, f.number);
            break;
        case voc::problem::unplayable_rate:
            std::snprintf(what, sizeof what, "sound of %u channels at %.0f Hz", f.sound.channels,
                          voc::rate_of(f.sound));
            break;
        default:
            std::snprintf(what, sizeof what, "%s", words);
        }
        std::snprintf(text, sizeof text, "%s at byte %llu", what, static_cast<unsigned long long>(f.at));
    }
};

// Says why a VOC file plays nothing.
void refuse(const source& s, const voc::fault& f)
{
    if (f.what == voc::problem::none)
        std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", s.name);
    else
        std::fprintf(stderr, "vplay: %s: %s; nothing in it is sound\n", s.name, fault_text(f).text);
}

// The fault of a VOC file, once.
void tell_damage(source& s)
{
    const voc::fault& f = s.walk.first_fault;
    s.damaged = f.what != voc::problem::none;
    if (s.damaged && !s.told)
        std::fprintf(stderr, "vplay: %s: %s; played what is sound\n", s.name, fault_text(f).text);
    s.told = s.damaged;
}

// A file that can seek is walked through once first, for its length, its
// faults and the format it plays in: its first run of sound's, wide enough
// for every run. A stream is walked once, as it plays, in the format of its
// first piece.
bool open_voc(source& s, bool quiet)
{
    s.voc = true;
    s.file = {read_input, s.regular ? seek_input : nullptr, &s, s.size};
    voc::piece format{};
    bool wide = false;
    if (s.regular) {
        const voc::survey_result surveyed = voc::survey(s.file, s.head, s.head_length);
        if (!surveyed.plays) {
            refuse(s, surveyed.first_fault);
            return false;
        }
        format = surveyed.format;
        wide = surveyed.wide;
        s.seconds = static_cast<double>(surveyed.length) / 1e9;
        s.damaged = surveyed.first_fault.what != voc::problem::none;
        if (!seek_file(s.fd, 0)) {
            std::fprintf(stderr, "vplay: %s: %s\n", s.name, std::strerror(errno));
            return false;
        }
        voc::start(s.walk, s.file, nullptr, 0);
    } else {
        // Taken up front, but the pages are the system's until a repeat uses them.
        s.tape.reset(static_cast<unsigned char*>(std::malloc(TAPE)));
        voc::start(s.walk, s.file, s.head, s.head_length, s.tape.get(), s.tape != nullptr ? TAPE : 0);
        s.held_step = voc::next_piece(s.walk, s.held_piece);
        if (s.held_step == voc::step::end) {
            refuse(s, s.walk.first_fault);
            return false;
        }
        s.held = true;
        format = s.held_piece;
    }
    const sox_encodinginfo_t encoding = encoding_of(format);
    s.signal = {};
    s.signal.rate = voc::rate_of(format);
    s.signal.channels = format.silent ? 1 : format.channels;
    s.signal.precision = sox_precision(encoding.encoding, encoding.bits_per_sample);
    if (wide && s.signal.precision < 16)
        s.signal.precision = 16;
    s.signal.length = SOX_UNSPEC;
    if (!quiet)
        describe(s.name, "voc", encoding, s.signal, s.seconds, false);
    if (s.regular)
        tell_damage(s);
    return true;
}

} // namespace

source::~source()
{
    close_run(*this);
    close_file(fd);
}

bool open_source(const char* name, bool quiet, source& s)
{
    s.name = name;
    if (const int why = unreadable(name)) {
        std::fprintf(stderr, "vplay: %s: %s%s\n", name, std::strerror(why), why == ENOENT ? looked_up_in(name) : "");
        return false;
    }
    s.fd = open_file(name, s.regular, s.size);
    if (s.fd < 0) {
        std::fprintf(stderr, "vplay: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    // Its kind, from its first bytes; the file is read once, from there on.
    for (size_t n = 1; s.head_length < sizeof s.head && n > 0; s.head_length += n)
        n = read_file(s.fd, s.head + s.head_length, sizeof s.head - s.head_length);
    if (voc::is_voc(s.head, s.head_length))
        return open_voc(s, quiet);
    // libsox opens a file that can seek by its name, made one that can only
    // be the file, and reads any other through a pipe: what was read of it,
    // then the rest.
    char piped[32];
    std::FILE* rest = nullptr;
    if (!s.regular) {
        s.bytes = {fill_file, &s};
        rest = start_feed(s.bytes);
    }
    if (rest != nullptr && name_of(rest, piped, sizeof piped))
        s.in.reset(sox_open_read(piped, nullptr, nullptr, nullptr));
    else if (const text file = library_name(name)) // a host with no name for a pipe opens it again
        s.in.reset(sox_open_read(file.get(), nullptr, nullptr, nullptr));
    if (rest != nullptr)
        std::fclose(rest);
    if (s.in == nullptr) {
        std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", name);
        return false;
    }
    if (!within_bounds(s.in->signal)) {
        std::fprintf(stderr, "vplay: %s: sound of %u channels at %.0f Hz; nothing in it is sound\n", name,
                     s.in->signal.channels, s.in->signal.rate);
        return false;
    }
    bool approximate = false;
    s.seconds = duration_of(s.in.get(), name, approximate);
    s.signal = s.in->signal;
    if (!quiet)
        describe(name, s.in->filetype, s.in->encoding, s.signal, s.seconds, approximate);
    return true;
}

next next_run(source& s, run& r)
{
    r = {};
    if (!s.voc) {
        if (s.started)
            return next::end;
        s.started = true;
        r.in = s.in.get();
        return next::sound;
    }
    for (;;) {
        close_run(s);
        voc::piece piece{};
        voc::step step = s.held_step;
        if (s.held)
            piece = s.held_piece;
        else
            step = voc::next_piece(s.walk, piece);
        s.held = false;
        switch (step) {
        case voc::step::end:
            tell_damage(s);
            return next::end;
        case voc::step::again:
            continue;
        case voc::step::silence:
            r.rate = voc::rate_of(piece);
            r.frames = piece.frames;
            return next::silence;
        case voc::step::sound:
            break;
        }
        if (open_run(s, piece)) {
            r.in = s.in.get();
            r.rate = voc::rate_of(piece);
            return next::sound;
        }
        // What libsox cannot take is left out, and the rest plays.
        std::fprintf(stderr, "vplay: %s: sound at byte %llu could not be decoded: %s\n", s.name,
                     static_cast<unsigned long long>(s.walk.block.at), std::strerror(errno != 0 ? errno : EINVAL));
        s.damaged = s.told = true;
    }
}

bool tell_decoding_fault(source& s, const sox_format_t* in, bool played_any)
{
    // A VOC run is our walk's own stream: libsox meets its end as a short
    // read, and the walk tells the file's faults itself.
    if (s.voc || in->sox_errno == SOX_SUCCESS)
        return false;
    const char* why = in->sox_errstr[0] != '\0' ? in->sox_errstr : sox_strerror(in->sox_errno);
    if (!s.told)
        std::fprintf(stderr, "vplay: %s: %s; %s\n", s.name, why,
                     played_any ? "played what is sound" : "nothing in it is sound");
    s.damaged = s.told = true;
    return true;
}
