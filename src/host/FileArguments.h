#pragma once

#include <string>

namespace Parvix::host {

// What the programs' command lines name as files, checked before anything is opened or written,
// so that a person is told at once what is wrong with the one they named, and nothing waits or
// is lost on their account.

// Why the file at `path` cannot be read as a file, in words ("No such file or directory", "it is
// a FIFO, not a regular file"); empty when it is a regular file that opens for reading. A FIFO
// is looked at without waiting for a writer, a device without reading from it.
std::string unreadableFileReason(const std::string& path);

} // namespace Parvix::host
