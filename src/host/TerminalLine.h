#pragma once

#include <cstdio>
#include <string_view>

namespace Parvix::host {

// Writes `line` and a line break to `stream` (standard error or output), the line as it may
// reach a terminal (shownText): a name, a library's or a server's words in it neither move the
// cursor, nor clear or retitle the terminal, nor reorder what is shown.
void printLine(std::FILE* stream, std::string_view line);

// Writes `lead` as it is (the caller made it fit for a terminal) and the status in words, as a
// line, without allocating: for a failure told after memory ran out.
void printStatusLine(std::FILE* stream, std::string_view lead, int status);

} // namespace Parvix::host
