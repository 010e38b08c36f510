#pragma once

// The fuzz targets' input as streams: in a memory stream, and through a sub-stream whose window
// claims far more than its parent holds, as a damaged container's length would. A parser must
// answer the same through both and never size memory by the claimed window.
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Parvix::fuzzing {

// The furthest a memory parent can be sought: the window's claimed end must stay reachable, or
// the sub-stream would merely look sizeless.
inline constexpr std::int64_t kClaimedEnd = 0x7FFFFFFF;

inline void require(bool condition) {
    if (!condition)
        std::abort();
}

// The bytes in an open memory stream at position 0; null for input a memory stream cannot hold.
inline std::unique_ptr<PXIOStreamInf> memoryStreamOf(const std::uint8_t* data, std::size_t size) {
    if (size >= std::size_t(kClaimedEnd))
        return nullptr;
    auto stream = newMemoryStream();
    require(stream != nullptr);
    if (size > 0)
        require(stream->write(data, std::uint32_t(size)) == size);
    require(stream->seek(0, PXSeekBegin) == Status::Ok);
    return stream;
}

// The bytes behind an open sub-stream at position 0 that claims a window up to kClaimedEnd.
inline std::unique_ptr<PXIOStreamInf> overlongWindowOf(const std::uint8_t* data, std::size_t size) {
    auto parent = memoryStreamOf(data, size);
    if (!parent)
        return nullptr;
    auto sub = std::make_unique<PXIOSubStream>();
    require(sub->setUp(std::move(parent), 0, kClaimedEnd) == Status::Ok);
    require(sub->open() == Status::Ok);
    require(streamSize(*sub) == std::int64_t(size));
    return sub;
}

// The input read back through an over-long sub-stream, for targets that take raw bytes: it must
// come back whole, ending at the parent's end.
inline std::vector<std::uint8_t> bytesThroughOverlongWindow(const std::uint8_t* data,
                                                            std::size_t size) {
    auto sub = overlongWindowOf(data, size);
    if (!sub)
        return std::vector<std::uint8_t>(data, data + size);
    std::vector<std::uint8_t> bytes(size + 1);
    const std::uint32_t got = sub->read(bytes.data(), std::uint32_t(bytes.size()));
    require(got == size && sub->atEnd());
    bytes.resize(got);
    return bytes;
}

} // namespace Parvix::fuzzing
