// Small owners for what a library or the C library hands out, so that every
// path frees it: anything with a function that releases it, and text from
// malloc.
#pragma once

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
