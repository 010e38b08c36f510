#pragma once

#include "platform/jp2kit/CompressedIO.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix::jp2kit {

// Bytes in memory that no one changes, read at a position of this source's own. Several
// sources may share the bytes.
class BytesSource : public CompressedSource {
public:
    explicit BytesSource(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    explicit BytesSource(std::vector<std::uint8_t> bytes);

    int capabilities() const override { return kSequential | kSeekable; }
    int read(std::uint8_t* buffer, int count) override;
    bool seek(std::int64_t offset) override;
    std::int64_t getPos() override { return m_position; }
    bool close() override { return true; }
    std::int64_t size() override { return std::int64_t(m_bytes->size()); }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    std::int64_t m_position = 0;
};

} // namespace Parvix::jp2kit
