// vplay says what went wrong in one place: each complaint is one line on
// standard error, "vplay: SUBJECT: REASON", or "vplay: REASON" where it is
// about nothing in particular. Operations return their reason; callers say it.
#pragma once

#include <cstddef>

// A reason put together from parts, with room for the longest line: the
// default outputs tried, each reason naming the device, a whole path. It
// starts empty without clearing the rest: a reason is made for every file
// played, and clearing 20 KB each time costs more than the work it stands for.
struct reason {
    reason() { text[0] = '\0'; }
    char text[5 * 4096];
};

__attribute__((format(printf, 1, 2))) reason reason_of(const char* format, ...);

// `subject` may be nullptr.
void complain(const char* subject, const char* why);
