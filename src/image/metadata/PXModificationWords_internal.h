#pragma once

#include "image/stage/PXModificationFlags.h"

#include <string>

namespace Parvix {

// The modification words of a flag mask: "LOSSLESS" for 0; otherwise the words of the set bits
// in bit order with single blanks between them, and "UNKNOWN" last for bit 0x1 or any bit above
// 0x8000. Throws std::bad_alloc.
std::string modificationText(PXModificationFlags flags);

// The mask of a modification text. Only the whole text "LOSSLESS" is 0; otherwise each word
// (words are separated by runs of blanks) sets its bit, compared without regard to ASCII case,
// and a word outside the table (also "UNKNOWN" and "LOSSLESS") or a text without a word sets
// 0x1. Null reads as 0x1.
PXModificationFlags modificationFlagsOfText(const char* text);

} // namespace Parvix
