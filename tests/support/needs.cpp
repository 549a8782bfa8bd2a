// Whether the machine has what a test needs, and the line that says what not.
#include "support/needs.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/process.h"

// Looks for each need's programs and Python module, and joins what is absent and the packages to
// install into one line, or returns an empty text.
std::string missing(const std::vector<need>& needs)
{
    std::string lacking;
    std::string packages;
    for (const need& n : needs) {
        std::string gone;
        for (const char* program : n.programs)
            if (access(program, X_OK) != 0)
                gone += std::string(gone.empty() ? "" : ", ") + program;
        // Tried only when the programs are there, as the import itself needs python3.
        if (gone.empty() && n.python_module != nullptr &&
            run("/usr/bin/python3", {"-c", std::string("import ") + n.python_module}).status != 0)
            gone = std::string("python3's module ") + n.python_module;
        if (gone.empty())
            continue;
        lacking += (lacking.empty() ? "" : ", ") + gone;
        packages += std::string(" ") + n.package;
    }
    return lacking.empty() ? "" : "missing " + lacking + "; to run this test: apt-get install" + packages;
}

bool in_ci()
{
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}
