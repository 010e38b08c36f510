/*
 * Finds the first tile-part whose Psot length runs past the bytes the reader has, so its field can
 * be rewritten to what is left. walk reads big-endian fields through readAt, bounded by `end`:
 * SOC, then each main-header segment by its length until SOT, then each tile-part by Psot. apply
 * later patches those four bytes in any read buffer that covers them.
 */
#include "platform/jp2kit/TilePartMend_internal.h"

#include "platform/jp2kit/CodestreamSyntax_internal.h"

namespace Parvix::jp2kit {
namespace {

using namespace syntax;

// Big-endian value of `count` bytes at `at`, or false when they cannot all be read below `end`.
bool readAt(SegmentReader& reader, std::int64_t at, int count, std::int64_t end,
            std::uint32_t& value) {
    // Fields that would reach past `end` count as unreadable.
    if (at < 0 || at + count > end)
        return false;
    std::uint8_t bytes[4] = {};
    reader.setPosition(at);
    if (reader.read(bytes, count) != count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return true;
}

TilePartMend walk(SegmentReader& reader, std::int64_t end) {
    std::uint32_t marker = 0, length = 0;
    std::int64_t at = 2;
    if (!readAt(reader, 0, 2, end, marker) || marker != std::uint32_t(kSOC))
        return {};
    for (;;) {
        // Anything below 0xFF00 is not a marker, so the walk gives up.
        if (!readAt(reader, at, 2, end, marker) || marker < 0xFF00)
            return {};
        if (marker == std::uint32_t(kSOT))
            break;
        if (!readAt(reader, at + 2, 2, end, length) || length < 2)
            return {};
        // A segment's length counts its own two bytes but not its marker's.
        at += 2 + std::int64_t(length);
    }
    for (;;) {
        if (!readAt(reader, at, 2, end, marker) || marker != std::uint32_t(kSOT) ||
            !readAt(reader, at + kPsotOffset, 4, end, length) || length == 0)
            return {};
        const std::int64_t left = end - at;
        if (std::int64_t(length) > left) {
            // Too few bytes for a tile-part header and SOD: OpenJPEG fails before it allocates.
            if (left < kSotBytes + 2)
                return {};
            // Example: end 1000, a tile-part at 600 claiming 5000 is mended to 400.
            return {at + kPsotOffset, std::uint32_t(left)};
        }
        at += length;
    }
}

} // namespace

void TilePartMend::apply(std::uint8_t* bytes, std::int64_t position, std::int64_t count) const {
    if (!needed())
        return;
    for (int i = 0; i < 4; ++i) {
        // Example: psotAt 106, a read of 8 bytes at 100: the first two Psot bytes land at 6 and 7,
        // the rest fall past the buffer.
        const std::int64_t at = psotAt + i - position;
        if (at >= 0 && at < count)
            bytes[at] = std::uint8_t(length >> (8 * (3 - i)));
    }
}

TilePartMend findOverlongTilePart(SegmentReader& reader, std::int64_t end) {
    const std::int64_t position = reader.position();
    const TilePartMend mend = walk(reader, end);
    // The walk moves the reader; the caller's position is put back.
    reader.setPosition(position);
    return mend;
}

} // namespace Parvix::jp2kit
