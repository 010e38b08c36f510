#pragma once

#include <cstdint>

namespace Parvix {

void sleepMilliseconds(std::uint32_t milliseconds);

// The Windows platform family the file calls are chosen by: 2, 3, 4 for Windows 95, 98, Me
// (narrow-character file calls), 5 for the NT family. This system always answers 5: its file
// calls take UTF-8 paths, the counterpart of the NT family's wide-character calls.
int windowsPlatformClass();

} // namespace Parvix
