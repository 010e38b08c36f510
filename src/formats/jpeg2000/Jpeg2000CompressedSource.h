#pragma once

#include "platform/jp2kit/CompressedIO.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>

namespace Parvix {

// The kit's compressed source over a program stream (not owned). The stream is read only while
// the source control holds it open.
class Jpeg2000CompressedSource : public jp2kit::CompressedSource {
public:
    // `size`: the stream's length measured at open (-1 when unknown).
    Jpeg2000CompressedSource(PXIOStreamInf& stream, std::int64_t size)
        : m_stream(stream), m_size(size) {}

    int capabilities() const override { return kSequential | kSeekable; }
    int read(std::uint8_t* buffer, int count) override;
    bool seek(std::int64_t offset) override;
    std::int64_t getPos() override { return m_stream.tell(); }
    bool close() override { return true; }
    std::int64_t size() override { return m_size; }

private:
    PXIOStreamInf& m_stream;
    std::int64_t m_size;
};

} // namespace Parvix
