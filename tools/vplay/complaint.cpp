/*
 * Formats reasons into a fixed buffer returned by value, cutting text that does not fit, and
 * prints complaints with or without a subject.
 */
#include "complaint.h"

#include <cstdarg>
#include <cstdio>

reason reason_of(const char* format, ...)
{
    reason r;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r.text, sizeof r.text, format, args);
    va_end(args);
    return r;
}

void complain(const char* subject, const char* why)
{
    if (subject != nullptr)
        std::fprintf(stderr, "vplay: %s: %s\n", subject, why);
    else
        std::fprintf(stderr, "vplay: %s\n", why);
}
