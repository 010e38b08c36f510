#pragma once

#include "platform/jp2kit/CompressedIO.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>

namespace Parvix {

// The kit's compressed target over a program stream (not owned, open).
class J2KCompressedTarget : public jp2kit::CompressedTarget {
public:
    explicit J2KCompressedTarget(PXIOStreamInf& stream) : m_stream(stream) {}

    // True when every byte was written.
    bool write(const std::uint8_t* buffer, int count) override;
    // False for a negative backtrack or one reaching before the start of the stream.
    bool startRewrite(std::int64_t backtrack) override;
    // False when no rewrite was started.
    bool endRewrite() override;
    bool close() override { return true; }

private:
    PXIOStreamInf& m_stream;
    // Where a rewrite started; -1 outside one.
    std::int64_t m_rewriteFrom = -1;
};

} // namespace Parvix
