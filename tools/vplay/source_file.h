// What the two sources share (source_file.cpp): the file, opened once and
// read from its start, whose first bytes tell its kind; the line that says
// what a file is; and the words of their faults. And the makers of the
// sources, which open_source chooses between (source_choice.cpp).
#pragma once

#include <sox.h>

#include "complaint.h"
#include "host.h"
#include "source.h"
#include "voc_format.h"

#include <cstddef>
#include <cstdint>
#include <new>

struct source_file {
    const char* name = nullptr;
    int fd = -1;
    bool regular = false;                           // a file that can seek
    uint64_t size = 0;                              // where it can
    unsigned char head[voc::SIGNATURE_LENGTH] = {}; // its first bytes
    size_t head_length = 0;

    source_file() = default;
    source_file(source_file&& from) noexcept;
    source_file& operator=(source_file&&) = delete;
    ~source_file();
};

// Opens the file and reads its first bytes: false, and `why`, when it cannot be read.
bool open_source_file(const char* name, source_file& f, reason& why);

// What the operating system said, by its number: "No such file or directory",
// and `after` it.
reason system_reason(int error, const char* after = "");

// Each maker takes the file with its head read; nullptr, and `why`, when it cannot play.
source_ptr open_sox_source(source_file&& file, bool quiet, reason& why);
source_ptr open_voc_source(source_file&& file, bool quiet, reason& why);

// A source of the kind, made and opened.
template <typename kind>
source_ptr make_source(source_file&& file, bool quiet, reason& why)
{
    auto s = std::make_unique<kind>(std::move(file));
    if (!s->open(quiet, why))
        return nullptr;
    return s;
}

// "a.voc: voc, 8-bit unsigned, mono, 8000 Hz, 0.50 s", leaving out what libsox does not know.
void describe(const char* name, const char* type, const sox_encodinginfo_t& encoding, const sox_signalinfo_t& s,
              double seconds, bool approximate);

extern const char* const NOT_SOUND;
// "sound of 3 channels at 500 Hz"
reason unplayable_rate(unsigned channels, double rate);
// A fault, and what of the file plays: "...; played what is sound".
reason fault_reason(const char* fault, bool played_any);
