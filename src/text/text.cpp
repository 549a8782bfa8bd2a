// Text helpers over 8-bit codes; nothing here depends on the locale.
#include "text/text.h"

bool is_white(int code)
{
    return code == ' ' || (code >= 9 && code <= 13);
}

bool is_punct(int code)
{
    return (code >= 33 && code <= 47) || (code >= 58 && code <= 64) || (code >= 91 && code <= 96) ||
           (code >= 123 && code <= 126);
}

int text_length(const char* text)
{
    int n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}
