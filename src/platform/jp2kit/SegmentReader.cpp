/*
 * Presents a list of segments, each an offset and a length within a CompressedSource, as one byte
 * sequence with a read position of its own. A negative length marks a segment that runs to the
 * source's end, which makes length() unknown; lengthNow() fills that in from the source's current
 * size. Each read maps the position onto a segment by summing the lengths before it and seeks the
 * source there, so the source's own position does not matter between calls.
 */
#include "platform/jp2kit/SegmentReader.h"

#include <algorithm>
#include <utility>

namespace Parvix::jp2kit {

SegmentReader::SegmentReader(CompressedSource* source, std::vector<ByteSegment> segments)
    : m_source(source), m_segments(std::move(segments)) {}

std::int64_t SegmentReader::length() const {
    std::int64_t total = 0;
    for (const ByteSegment& s : m_segments) {
        // Any open-ended segment makes the total unknown, not only the last one.
        if (s.length < 0)
            return -1;
        total += s.length;
    }
    return total;
}

std::int64_t SegmentReader::lengthNow() const {
    const std::int64_t whole = length();
    if (whole >= 0 || m_segments.empty() || m_source == nullptr || m_source->size() < 0)
        return whole;
    // Example: source size 1000, last offset 800 and earlier lengths 100 and 50 give 200 + 150 =
    // 350; a source shorter than the offset counts 0.
    std::int64_t total = std::max<std::int64_t>(0, m_source->size() - m_segments.back().offset);
    for (std::size_t i = 0; i + 1 < m_segments.size(); ++i)
        total += m_segments[i].length;
    return total;
}

int SegmentReader::read(std::uint8_t* buffer, int count) {
    if (m_source == nullptr || count <= 0 || m_position < 0)
        return 0;
    int done = 0;
    std::int64_t segmentStart = 0;
    for (const ByteSegment& s : m_segments) {
        if (done == count)
            break;
        const std::int64_t at = m_position - segmentStart;
        // Segments wholly before the position are skipped, their lengths summed into segmentStart.
        if (s.length >= 0 && at >= s.length) {
            segmentStart += s.length;
            continue;
        }
        std::int64_t want = count - done;
        if (s.length >= 0)
            want = std::min(want, s.length - at);
        if (!m_source->seek(s.offset + at))
            break;
        const int got = m_source->read(buffer + done, int(want));
        if (got <= 0)
            break;
        done += got;
        m_position += got;
        if (got < want)
            break;
        // An open-ended segment has no end to step past.
        if (s.length < 0)
            break;
        segmentStart += s.length;
    }
    return done;
}

} // namespace Parvix::jp2kit
