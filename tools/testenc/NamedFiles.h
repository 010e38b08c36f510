#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Parvix::testenc {

using NamedFiles = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// The body of a command `PROGRAM FOLDER` that writes each file as FOLDER/name + suffix: 0, 2 for
// a wrong command line, 1 when a file cannot be written.
int writeNamedFilesMain(int argc, char** argv, const NamedFiles& files, std::string_view suffix);

} // namespace Parvix::testenc
