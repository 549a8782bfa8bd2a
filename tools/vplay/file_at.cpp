// A stdio file at a place, on each host's 64-bit calls.
#include "file_at.h"

bool seek_to(std::FILE* f, uint64_t at)
{
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(at), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

bool position_of(std::FILE* f, uint64_t& at)
{
#ifdef _WIN32
    const long long here = _ftelli64(f);
#else
    const off_t here = ftello(f);
#endif
    // On failure this holds a wrapped negative number, so callers must look at the result first.
    at = static_cast<uint64_t>(here);
    return here >= 0;
}

bool write_at(std::FILE* f, uint64_t at, const unsigned char* bytes, size_t count)
{
    // The seek also lets a write follow a read on the same stream, which stdio requires. A short
    // write counts as failure.
    return seek_to(f, at) && std::fwrite(bytes, 1, count, f) == count;
}

namespace {

bool read_file_at(void* data, uint64_t at, unsigned char* to, size_t count)
{
    auto* f = static_cast<std::FILE*>(data);
    return seek_to(f, at) && std::fread(to, 1, count, f) == count;
}

} // namespace

wav_bytes bytes_of(std::FILE* f)
{
#ifdef _WIN32
    const bool at_end = _fseeki64(f, 0, SEEK_END) == 0;
#else
    const bool at_end = fseeko(f, 0, SEEK_END) == 0;
#endif
    uint64_t length = 0;
    if (!at_end || !position_of(f, length))
        length = 0;
    // The result borrows `f`, which must stay open while it is used. A length that cannot be found
    // is given as 0, like an empty file's.
    return {read_file_at, f, length};
}
