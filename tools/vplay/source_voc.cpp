// The source of a VOC file: our walk of its blocks hands out runs of sound,
// each read by libsox as a plain stream of its own as it is made
// (voc_stream.cpp), and silences.
#include "source_file.h"
#include "sox_owners.h"
#include "voc_stream.h"
#include "voc_survey.h"
#include "voc_walk.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

// A fault in words: "unknown block type 12 at byte 32".
reason words_for(const voc::fault& f)
{
    const char* words = voc::words_of(f.what);
    reason what;
    switch (f.what) {
    case voc::problem::unknown_block:
    case voc::problem::unknown_coding:
        what = reason_of("%s %u", words, f.number);
        break;
    case voc::problem::unplayable_rate:
        what = unplayable_rate(f.sound.channels, voc::rate_of(f.sound));
        break;
    default:
        what = reason_of("%s", words);
    }
    return reason_of("%s at byte %llu", what.text, static_cast<unsigned long long>(f.at));
}

// Why a file plays nothing.
reason refusal(const voc::fault& f)
{
    if (f.what == voc::problem::none)
        return reason_of("%s", NOT_SOUND);
    return fault_reason(words_for(f).text, false);
}

// What a stream's repeat keeps to play again.
constexpr size_t TAPE = size_t{4} << 20;

class voc_source final : public source {
public:
    // Its buffers are written before they are read: clearing them for each
    // file would cost more than it guards.
    // cppcheck-suppress uninitMemberVar
    explicit voc_source(source_file&& f) : file(std::move(f)) { name = file.name; }

    ~voc_source() override { close_run(); }

    bool open(bool quiet, reason& why);
    next next_run(run& r, reason& why) override;

private:
    static size_t read_input(void* data, unsigned char* to, size_t room);
    static bool seek_input(void* data, uint64_t offset);
    static size_t fill_run(void* data, const unsigned char*& bytes);
    bool open_run(const voc::piece& piece);
    void close_run();
    bool damage(reason& why);

    source_file file;
    voc::input walk_input{}; // the file's bytes, for the walk
    // The walk reads a block's head a few bytes at a time: the file is read
    // a few kilobytes at a time, and sound longer than that straight through.
    unsigned char buffered[4096];
    size_t buffered_at = 0, buffered_end = 0;
    uint64_t buffered_from = 0; // where buffered[0] is in the file
    voc::walk walk;
    bool told = false; // the file's fault
    bool ended = false;

    // A stream is walked once, as it plays: a tape for its repeats, and the
    // piece met before playing, whose format it plays in.
    std::unique_ptr<unsigned char, released_by<free_memory>> tape;
    bool held = false;
    voc::step held_step{};
    voc::piece held_piece{};

    // The run playing: libsox reads its plain stream, made a block at a time.
    voc::plain_stream plain;
    feed run_feed{};
    unsigned char block[voc::STREAM_ROOM]; // written before libsox reads it
    sox_file run_in;
};

size_t voc_source::read_input(void* data, unsigned char* to, size_t room)
{
    voc_source& s = *static_cast<voc_source*>(data);
    if (s.buffered_at == s.buffered_end) {
        s.buffered_from += s.buffered_end;
        s.buffered_at = s.buffered_end = 0;
        if (room >= sizeof s.buffered) {
            const size_t n = read_file(s.file.fd, to, room);
            s.buffered_from += n;
            return n;
        }
        s.buffered_end = read_file(s.file.fd, s.buffered, sizeof s.buffered);
    }
    const size_t n = room < s.buffered_end - s.buffered_at ? room : s.buffered_end - s.buffered_at;
    std::memcpy(to, s.buffered + s.buffered_at, n);
    s.buffered_at += n;
    return n;
}

bool voc_source::seek_input(void* data, uint64_t offset)
{
    voc_source& s = *static_cast<voc_source*>(data);
    if (offset >= s.buffered_from && offset - s.buffered_from <= s.buffered_end) {
        s.buffered_at = static_cast<size_t>(offset - s.buffered_from);
        return true;
    }
    if (!seek_file(s.file.fd, offset))
        return false;
    s.buffered_from = offset;
    s.buffered_at = s.buffered_end = 0;
    return true;
}

size_t voc_source::fill_run(void* data, const unsigned char*& bytes)
{
    voc_source& s = *static_cast<voc_source*>(data);
    bytes = s.block;
    return voc::stream(s.plain, s.walk, s.block);
}

// Ends the run that plays, and the thread that makes it, if one does.
void voc_source::close_run()
{
    run_in.reset();
    end_feed(run_feed);
}

// Opens the run the walk is at: libsox reads the start of its plain stream
// from memory, then the rest from the feed.
bool voc_source::open_run(const voc::piece& piece)
{
    unsigned char head[voc::HEAD_ROOM];
    const size_t length = voc::run_head(piece, head);
    plain = {};
    run_in.reset(sox_open_mem_read(head, length, nullptr, nullptr, "voc"));
    if (run_in == nullptr)
        return false;
    run_feed = {fill_run, this};
    std::FILE* rest = read_feed(run_feed);
    if (rest == nullptr) {
        run_in.reset();
        return false;
    }
    std::fclose(static_cast<std::FILE*>(run_in->fp));
    run_in->fp = rest;
    // The rate as the block has it, where libsox would refuse it or round it.
    run_in->signal.rate = voc::rate_of(piece);
    return true;
}

// The file's fault, the first time it is known.
bool voc_source::damage(reason& why)
{
    const voc::fault& f = walk.first_fault;
    damaged = f.what != voc::problem::none;
    const bool tell = damaged && !told;
    if (tell)
        why = fault_reason(words_for(f).text, true);
    told = damaged;
    return tell;
}

// A file that can seek is walked through once first, for its length, its
// faults and the format it plays in: its first run of sound's, wide enough
// for every run. A stream is walked once, as it plays, in the format of its
// first piece.
bool voc_source::open(bool quiet, reason& why)
{
    walk_input = {read_input, file.regular ? seek_input : nullptr, this, file.size};
    buffered_from = file.head_length; // read already
    voc::piece format{};
    bool wide = false;
    if (file.regular) {
        const voc::survey_result surveyed = voc::survey(walk_input, file.head, file.head_length);
        if (!surveyed.plays) {
            why = refusal(surveyed.first_fault);
            return false;
        }
        format = surveyed.format;
        wide = surveyed.wide;
        seconds = static_cast<double>(surveyed.length) / 1e9;
        damaged = surveyed.first_fault.what != voc::problem::none;
        if (!seek_input(this, 0)) {
            why = system_reason(errno);
            return false;
        }
        voc::start(walk, walk_input, nullptr, 0);
    } else {
        // Taken up front, but the pages are the system's until a repeat uses them.
        tape.reset(static_cast<unsigned char*>(std::malloc(TAPE)));
        voc::start(walk, walk_input, file.head, file.head_length, tape.get(), tape != nullptr ? TAPE : 0);
        held_step = voc::next_piece(walk, held_piece);
        if (held_step == voc::step::end) {
            why = refusal(walk.first_fault);
            return false;
        }
        held = true;
        format = held_piece;
    }
    const sox_encodinginfo_t encoding = encoding_of(format);
    signal = {};
    signal.rate = voc::rate_of(format);
    signal.channels = format.silent ? 1 : format.channels;
    signal.precision = sox_precision(encoding.encoding, encoding.bits_per_sample);
    if (wide && signal.precision < 16)
        signal.precision = 16;
    signal.length = SOX_UNSPEC;
    if (!quiet)
        describe(name, "voc", encoding, signal, seconds, false);
    // A file that can seek knows its fault before it plays.
    if (file.regular)
        damage(why);
    return true;
}

next voc_source::next_run(run& r, reason& why)
{
    r = {};
    close_run();
    if (ended)
        return next::end;
    for (;;) {
        voc::piece piece{};
        voc::step step = held_step;
        if (held)
            piece = held_piece;
        else
            step = voc::next_piece(walk, piece);
        held = false;
        switch (step) {
        case voc::step::end:
            ended = true;
            return damage(why) ? next::fault : next::end;
        case voc::step::again:
            continue;
        case voc::step::silence:
            r.rate = voc::rate_of(piece);
            r.frames = piece.frames;
            return next::silence;
        case voc::step::sound:
            break;
        }
        if (open_run(piece)) {
            r.in = run_in.get();
            r.rate = voc::rate_of(piece);
            return next::sound;
        }
        // What libsox cannot take is left out, and the rest plays.
        why = reason_of("sound at byte %llu could not be decoded: %s", static_cast<unsigned long long>(walk.block.at),
                        system_reason(errno != 0 ? errno : EINVAL).text);
        damaged = told = true;
        return next::fault;
    }
}

} // namespace

source_ptr open_voc_source(source_file&& file, bool quiet, reason& why)
{
    return make_source<voc_source>(std::move(file), quiet, why);
}
