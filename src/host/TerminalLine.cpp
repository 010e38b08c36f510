#include "host/TerminalLine.h"

#include "support/util/PXShownText.h"

#include <string>

namespace Parvix::host {

void printLine(std::FILE* stream, std::string_view line) {
    const std::string shown = shownText(line);
    std::fwrite(shown.data(), 1, shown.size(), stream);
    std::fputc('\n', stream);
}

} // namespace Parvix::host
