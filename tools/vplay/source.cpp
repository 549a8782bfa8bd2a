// The source: opening a file for libsox to decode, or walking a VOC file's
// plan into plain streams libsox reads from memory, and the line that says
// what a file is.
#include "source.h"

#include "host.h"

#include <cerrno>
#include <cstdio>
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

// The whole file, if it is a VOC file; empty for any other kind.
memory read_voc(const char* name, size_t& size)
{
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        return nullptr;
    size_t room = 64;
    memory file(static_cast<unsigned char*>(std::malloc(room)));
    size = file != nullptr ? std::fread(file.get(), 1, room, f) : 0;
    bool whole = file != nullptr && voc::is_voc(file.get(), size);
    while (whole && size == room) {
        void* grown = std::realloc(file.get(), 2 * room);
        whole = grown != nullptr;
        if (whole) {
            (void)file.release();
            file.reset(static_cast<unsigned char*>(grown));
            size += std::fread(file.get() + room, 1, room, f);
            room *= 2;
        }
    }
    whole = whole && std::ferror(f) == 0;
    std::fclose(f);
    if (!whole)
        file.reset();
    return file;
}

// Opens a VOC file's run of sound as a plain stream of its own in `s.in`.
bool open_piece(source& s, size_t i)
{
    const voc::plan& plan = s.plan.p;
    s.in.reset();
    size_t length = 0;
    s.stream.reset(voc::plain_stream(plan, plan.pieces[i], s.file.get(), length));
    if (s.stream != nullptr)
        s.in.reset(sox_open_mem_read(s.stream.get(), length, nullptr, nullptr, "voc"));
    if (s.in == nullptr)
        return false;
    // The rate as the block has it, where libsox would refuse it or round it.
    s.in->signal.rate = plan.pieces[i].rate;
    return true;
}

// The format a VOC file plays in: its first run of sound's, wide enough for
// every run; a silence alone plays as 8-bit mono. False if nothing is sound
// or memory ran out (errno ENOMEM).
bool voc_format(source& s, sox_encodinginfo_t& encoding)
{
    const voc::plan& plan = s.plan.p;
    sox_signalinfo_t& signal = s.signal;
    signal = {};
    encoding = {};
    for (size_t i = 0; i < plan.piece_count && !s.first_open; ++i) {
        const voc::piece& piece = plan.pieces[i];
        if (piece.silent || piece.frames == 0)
            continue;
        errno = 0;
        if (!open_piece(s, i)) {
            if (s.stream == nullptr)
                errno = ENOMEM;
            return false;
        }
        s.first_sound = i;
        s.first_open = true;
        signal = s.in->signal;
        encoding = s.in->encoding;
    }
    if (!s.first_open) {
        if (plan.piece_count == 0)
            return false;
        signal.rate = plan.pieces[0].rate;
        signal.channels = 1;
        signal.precision = 8;
        encoding.encoding = SOX_ENCODING_UNSIGNED;
        encoding.bits_per_sample = 8;
    }
    for (size_t i = 0; i < plan.piece_count; ++i) {
        const voc::piece& piece = plan.pieces[i];
        if (!piece.silent && (piece.codec == voc::PCM16 || piece.codec == voc::ALAW || piece.codec == voc::MULAW) &&
            signal.precision < 16)
            signal.precision = 16;
    }
    return true;
}

bool open_voc(source& s, bool quiet)
{
    const voc::plan& plan = s.plan.p;
    voc::read_plan(s.file.get(), s.file_length, s.plan.p);
    sox_encodinginfo_t encoding{};
    if (!voc_format(s, encoding)) {
        if (errno == ENOMEM)
            std::fprintf(stderr, "vplay: %s: %s\n", s.name, std::strerror(ENOMEM));
        else if (plan.damage[0] == '\0')
            std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", s.name);
        else
            std::fprintf(stderr, "vplay: %s: %s; nothing in it is sound\n", s.name, plan.damage);
        return false;
    }
    s.seconds = plan.seconds;
    s.damaged = plan.damage[0] != '\0';
    if (!quiet)
        describe(s.name, "voc", encoding, s.signal, s.seconds, false);
    if (s.damaged)
        std::fprintf(stderr, "vplay: %s: %s; played what is sound\n", s.name, plan.damage);
    return true;
}

// The next piece of a VOC file's plan, repeats carried out; false at its end.
bool next_piece(const voc::plan& plan, voc_cursor& c, size_t& piece)
{
    if (c.looping && c.at == plan.repeats[c.repeat].end) {
        if (++c.round < plan.repeats[c.repeat].times)
            c.at = plan.repeats[c.repeat].first;
        else {
            c.looping = false;
            ++c.repeat;
        }
    }
    if (!c.looping && c.repeat < plan.repeat_count && plan.repeats[c.repeat].first == c.at) {
        c.looping = true;
        c.round = 0;
    }
    if (c.at >= plan.piece_count)
        return false;
    piece = c.at++;
    return true;
}

} // namespace

bool open_source(const char* name, bool quiet, source& s)
{
    s.name = name;
    if (const int why = unreadable(name)) {
        std::fprintf(stderr, "vplay: %s: %s\n", name, std::strerror(why));
        return false;
    }
    s.file = read_voc(name, s.file_length);
    if (s.file != nullptr)
        return open_voc(s, quiet);
    s.in.reset(sox_open_read(name, nullptr, nullptr, nullptr));
    if (s.in == nullptr) {
        std::fprintf(stderr, "vplay: %s: not a sound file vplay can read\n", name);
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
    if (s.file == nullptr) {
        if (s.started)
            return next::end;
        s.started = true;
        r.in = s.in.get();
        return next::sound;
    }
    const voc::plan& plan = s.plan.p;
    size_t i = 0;
    do {
        if (!next_piece(plan, s.cursor, i))
            return next::end;
    } while (plan.pieces[i].frames == 0);
    const voc::piece& piece = plan.pieces[i];
    r.rate = piece.rate;
    if (piece.silent) {
        r.frames = piece.frames;
        return next::silence;
    }
    // The run opened for the format plays first; a repeat opens it anew.
    if (!(s.first_open && i == s.first_sound) && !open_piece(s, i))
        return next::failed;
    s.first_open = false;
    r.in = s.in.get();
    return next::sound;
}
