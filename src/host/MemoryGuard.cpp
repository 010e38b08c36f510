/*
 * Turns a std::bad_alloc escaping the body into one stderr line and exit status 1; any other
 * exception passes through.
 */
#include "host/MemoryGuard.h"

#include "core/PXStatus.h"
#include "host/TerminalLine.h"

#include <cstdio>
#include <new>

namespace Parvix::host {

int runTellingMemory(std::string_view program, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        // The name is written with fwrite straight from the view.
        std::fwrite(program.data(), 1, program.size(), stderr);
        printStatusLine(stderr, ": ", Status::NoMemory);
        return 1;
    }
}

} // namespace Parvix::host
