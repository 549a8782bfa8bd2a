// Small owners for what libsox and the C library hand out, so that every path
// frees it: a libsox file, an effects chain, memory and text from malloc.
#pragma once

#include <sox.h>

#include <cstdlib>
#include <cstring>
#include <memory>

template <auto release>
struct released_by {
    template <typename T>
    void operator()(T* p) const
    {
        release(p);
    }
};

inline void free_memory(void* p)
{
    std::free(p);
}

using sox_file = std::unique_ptr<sox_format_t, released_by<sox_close>>;
using sox_chain = std::unique_ptr<sox_effects_chain_t, released_by<sox_delete_effects_chain>>;
using memory = std::unique_ptr<unsigned char, released_by<free_memory>>;
using text = std::unique_ptr<char, released_by<free_memory>>;

// A copy of `s` (nullptr for nullptr, or when memory runs out).
inline text copy_of(const char* s)
{
    if (s == nullptr)
        return nullptr;
    const size_t size = std::strlen(s) + 1;
    text t(static_cast<char*>(std::malloc(size)));
    if (t != nullptr)
        std::memcpy(t.get(), s, size);
    return t;
}
