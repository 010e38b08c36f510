#pragma once

#include <string_view>

namespace Parvix::host {

// Runs a program's main body. Memory that runs out where no status can carry it (an allocation
// of the program's own, outside the operations that answer one) ends the program with exit
// status 1 and the words "PROGRAM: out of memory (status 8)", built without allocating, rather
// than with an abort.
int runTellingMemory(std::string_view program, int (*body)(int argc, char** argv), int argc,
                     char** argv);

} // namespace Parvix::host
