#include "host/MemoryGuard.h"

#include "core/PXStatus.h"
#include "host/TerminalLine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

namespace Parvix::host {

int runTellingMemory(std::string_view program, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        // The program's name and ": " in place, as the words are.
        std::array<char, 64> lead{};
        const int length =
            std::snprintf(lead.data(), lead.size(), "%.*s: ", int(program.size()), program.data());
        printStatusLine(stderr, std::string_view(lead.data(), std::size_t(std::max(length, 0))),
                        Status::NoMemory);
        return 1;
    }
}

} // namespace Parvix::host
