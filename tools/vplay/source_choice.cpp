// Which source plays a file: its first bytes tell a VOC file, which our walk
// plays; libsox plays any other.
#include "source_file.h"

source_ptr open_source(const char* name, bool quiet, reason& why)
{
    *why.text = '\0';
    source_file f;
    if (!open_source_file(name, f, why))
        return nullptr;
    if (voc::is_voc(f.head, f.head_length))
        return open_voc_source(std::move(f), quiet, why);
    return open_sox_source(std::move(f), quiet, why);
}
