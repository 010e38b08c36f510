#pragma once

#include "image/pixel/PXSampleType.h"

#include <cstdint>

namespace Parvix {

// The container's one-byte sample-format codes (1 to 14) and colour codes.
std::uint32_t wxSampleCodeBytes(std::uint8_t code);
std::uint32_t wxSampleCodeBits(std::uint8_t code);
bool isSignedWxSampleCode(std::uint8_t code);
PXSampleType sampleTypeFromWxCode(std::uint8_t code);
// The code whose significant bits are the low byte of `bits`; 0 when none has them.
std::uint8_t wxSampleCodeFromBits(std::uint32_t bits);
// 0 for a code without a scheme.
PXColorScheme colorSchemeFromWxCode(std::uint8_t code);

} // namespace Parvix
