#pragma once

#include "platform/jp2kit/CompressedIO.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// Reads a run of segments of a source as one byte sequence, at a position of its own.
class SegmentReader {
public:
    SegmentReader() = default;
    SegmentReader(CompressedSource* source, std::vector<ByteSegment> segments);

    // -1 when the last segment runs to the end of the source.
    std::int64_t length() const;
    // The length, with a last segment that runs to the end of the source as long as what the
    // source holds now; -1 when the source's size is unknown too.
    std::int64_t lengthNow() const;
    std::int64_t position() const { return m_position; }
    void setPosition(std::int64_t position) { m_position = position; }
    // Bytes read at the position (which moves by that much); fewer at the end or on a failure.
    int read(std::uint8_t* buffer, int count);
    const std::vector<ByteSegment>& segments() const { return m_segments; }
    CompressedSource* source() const { return m_source; }

private:
    CompressedSource* m_source = nullptr;
    std::vector<ByteSegment> m_segments;
    std::int64_t m_position = 0;
};

} // namespace Parvix::jp2kit
