#pragma once

#include "platform/jp2kit/BytesSource.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Parvix::jp2kit_test {

// A compressed source over bytes in memory, counting its reads.
class MemorySource : public jp2kit::BytesSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : BytesSource(std::move(bytes)) {}

    int read(std::uint8_t* buffer, int count) override {
        ++reads;
        const int n = BytesSource::read(buffer, count);
        furthest = std::max(furthest, getPos());
        return n;
    }

    int reads = 0;
    // The end of the furthest byte read.
    std::int64_t furthest = 0;
};

} // namespace Parvix::jp2kit_test
