#pragma once

#include "platform/jp2kit/CompressedIO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Parvix::jp2kit_test {

// A compressed source over bytes in memory, counting its reads.
class MemorySource : public jp2kit::CompressedSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    int capabilities() const override { return kSequential | kSeekable; }
    int read(std::uint8_t* buffer, int count) override {
        ++reads;
        const std::int64_t left = std::int64_t(m_bytes.size()) - m_position;
        const int n = int(std::max<std::int64_t>(0, std::min<std::int64_t>(count, left)));
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position, std::size_t(n));
        m_position += n;
        furthest = std::max(furthest, m_position);
        return n;
    }
    bool seek(std::int64_t offset) override {
        if (offset < 0)
            return false;
        m_position = offset;
        return true;
    }
    std::int64_t getPos() override { return m_position; }
    bool close() override { return true; }
    std::int64_t size() override { return std::int64_t(m_bytes.size()); }

    int reads = 0;
    // The end of the furthest byte read.
    std::int64_t furthest = 0;

private:
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_position = 0;
};

} // namespace Parvix::jp2kit_test
