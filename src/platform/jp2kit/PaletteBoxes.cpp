/*
 * Parses palette and component mapping boxes into Palette and ChannelMapping values. readPalette
 * reads the entry and column counts, one depth byte per column, and checks that every row fits in
 * the box before reading the big-endian values, each masked to its depth and sign-extended.
 * readComponentMapping turns each four-byte entry into a direct or palette-routed mapping.
 */
#include "platform/jp2kit/PaletteBoxes.h"

#include <algorithm>
#include <array>

namespace Parvix::jp2kit {
namespace {

constexpr int kDirect = 0;
constexpr int kThroughPalette = 1;
constexpr int kMappingBytes = 4;
// A channel definition counts channels in 16 bits: no header maps more.
constexpr std::int64_t kMaxMappings = 0xFFFF;

} // namespace

// Out-of-range samples take the nearest row: with 256 entries, 300 reads row 255 and -4 reads row
// 0. Values are stored row by row, columns() per row.
std::int64_t Palette::value(std::int64_t sample, int column) const {
    const std::int64_t row = std::clamp<std::int64_t>(sample, 0, entries - 1);
    return values[std::size_t(row * columns() + column)];
}

bool readPalette(InputBox& box, Palette& palette) {
    palette = Palette();
    std::array<std::uint8_t, 3> head{};
    if (!box.readAll(head.data(), int(head.size())))
        return false;
    const int entries = head[0] << 8 | head[1];
    const int columns = head[2];
    if (entries < 1 || entries > Palette::kMaxEntries || columns < 1)
        return false;
    std::array<std::uint8_t, 255> depths{};
    if (!box.readAll(depths.data(), columns))
        return false;
    std::int64_t rowBytes = 0;
    for (int c = 0; c < columns; ++c) {
        // The low 7 bits hold the depth less one and the top bit the sign: 0x87 is a signed 8-bit
        // column.
        const int depth = (depths[std::size_t(c)] & 0x7F) + 1;
        if (depth > Palette::kMaxDepth)
            return false;
        palette.depth.push_back(depth);
        palette.isSigned.push_back((depths[std::size_t(c)] & 0x80) != 0);
        // Each value takes whole bytes: depth 12 needs 2.
        rowBytes += (depth + 7) / 8;
    }
    // The rows must lie within the box before any room is taken for them.
    const std::int64_t left = box.contentLength() - box.getPos();
    // A negative content length means the length is not known, and is refused.
    if (box.contentLength() < 0 || rowBytes * entries > left)
        return false;
    palette.values.reserve(std::size_t(entries) * std::size_t(columns));
    std::array<std::uint8_t, (Palette::kMaxDepth + 7) / 8> bytes{};
    for (int e = 0; e < entries; ++e)
        for (int c = 0; c < columns; ++c) {
            const int depth = palette.depth[std::size_t(c)];
            const int count = (depth + 7) / 8;
            if (!box.readAll(bytes.data(), count))
                return false;
            std::uint64_t raw = 0;
            for (int i = 0; i < count; ++i)
                raw = raw << 8 | bytes[std::size_t(i)];
            // Only the column's own bits count; a signed value's top one is its sign.
            raw &= (std::uint64_t(1) << depth) - 1;
            // Sign extension: depth 12, raw 0xFFF, signed, gives 4095 - 4096 = -1.
            std::int64_t v = std::int64_t(raw);
            if (palette.isSigned[std::size_t(c)] && (raw >> (depth - 1)) != 0)
                v -= std::int64_t(1) << depth;
            palette.values.push_back(v);
        }
    palette.entries = entries;
    return true;
}

bool readComponentMapping(InputBox& box, std::vector<ChannelMapping>& mappings) {
    mappings.clear();
    const std::int64_t length = box.contentLength();
    // Each entry is 4 bytes: a 16-bit component, a type, and a palette column.
    if (length < 0 || length % kMappingBytes != 0 || length / kMappingBytes > kMaxMappings)
        return false;
    std::array<std::uint8_t, kMappingBytes> bytes{};
    for (std::int64_t n = length / kMappingBytes; n > 0; --n) {
        if (!box.readAll(bytes.data(), kMappingBytes))
            return false;
        const int component = bytes[0] << 8 | bytes[1];
        // Direct mappings carry column -1. The column byte is kept only when the type routes the
        // component through the palette.
        if (bytes[2] == kDirect)
            mappings.push_back({component, -1, 0});
        else if (bytes[2] == kThroughPalette)
            mappings.push_back({component, int(bytes[3]), 0});
        else
            return false;
    }
    return true;
}

} // namespace Parvix::jp2kit
