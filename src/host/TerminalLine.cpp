/*
 * Writes one line to a stdio stream: either a text made fit for a terminal, or a lead and a status
 * in words built in a fixed buffer on the stack.
 */
#include "host/TerminalLine.h"

#include "core/PXStatusText.h"
#include "support/util/PXShownText.h"

#include <array>
#include <string>

namespace Parvix::host {

void printLine(std::FILE* stream, std::string_view line) {
    const std::string shown = shownText(line);
    std::fwrite(shown.data(), 1, shown.size(), stream);
    std::fputc('\n', stream);
}

void printStatusLine(std::FILE* stream, std::string_view lead, int status) {
    std::array<char, 256> words{};
    // The text is written straight away, while `words` is still in scope.
    const std::string_view text = statusTextInto(words, status);
    std::fwrite(lead.data(), 1, lead.size(), stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

} // namespace Parvix::host
