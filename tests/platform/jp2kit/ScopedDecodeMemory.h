#pragma once

#include "platform/jp2kit/DecodeMemory.h"

#include <cstdint>

namespace Parvix::jp2kit_test {

// The memory the decodes of the process share, for as long as it lives.
class DecodeMemory {
public:
    explicit DecodeMemory(std::uint64_t bytes) { jp2kit::setDecodeMemory(bytes); }
    ~DecodeMemory() { jp2kit::setDecodeMemory(0); }
    DecodeMemory(const DecodeMemory&) = delete;
    DecodeMemory& operator=(const DecodeMemory&) = delete;
};

} // namespace Parvix::jp2kit_test
