/*
 * Holds one JPEG 2000 codestream. create points it at a whole source or at an open box's content
 * segments and parses the main header through a SegmentReader over those pieces. The getters
 * answer from that parsed header, scaled by the levels discarded. applyInputRestrictions checks
 * and records what later decodes deliver. requireRoomForTiles and cutShort walk the tile-parts to
 * judge whether the bytes can back the tile grid. create must succeed before any other call, and a
 * failed header read leaves the codestream destroyed.
 */
#include "platform/jp2kit/Codestream.h"

#include "platform/jp2kit/CodestreamCut_internal.h"
#include "platform/jp2kit/CodestreamHeader_internal.h"
#include "platform/jp2kit/CodestreamSyntax_internal.h"
#include "platform/jp2kit/DecodeBudget_internal.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/jp2kit/SegmentReader.h"

#include <cstring>
#include <string>
#include <utility>

namespace Parvix::jp2kit {

using syntax::ceilDiv;

Codestream::Codestream() = default;
Codestream::~Codestream() = default;

void Codestream::create(CompressedSource* source) {
    destroy();
    // reportError ends the call with an exception, so a null source is never stored.
    if (source == nullptr)
        reportError("a codestream without a source");
    m_source = source;
    m_pieces = {ByteSegment{0, source->size()}};
    readHeader();
}

void Codestream::create(InputBox& box) {
    destroy();
    if (!box.exists() || box.family() == nullptr)
        reportError("a codestream on a box that is not open");
    m_source = box.family()->source();
    // The box's segments are copied, so the codestream keeps its bytes after the box closes or
    // moves on; only the family's source must outlive it.
    m_pieces = box.contents();
    readHeader();
}

void Codestream::readHeader() {
    SegmentReader reader(m_source, m_pieces);
    try {
        m_header = std::make_unique<CodestreamHeader>(readCodestreamHeader(reader));
    } catch (...) {
        // Destroying before rethrowing leaves exists() false and no state from the failed read
        // behind.
        destroy();
        throw;
    }
}

void Codestream::requireRoomForTiles() const {
    if (!m_header)
        reportError("a codestream that does not exist");
    // SOT (12 bytes) and SOD (2 bytes).
    constexpr std::uint64_t kLeastTilePart = 14;
    // The product is taken in 64 bits because it can pass the range of int. For example, 256 by
    // 128 tiles is 32 768 tiles, which need at least 458 752 bytes.
    const std::uint64_t tiles =
        std::uint64_t(m_header->siz.tilesAcross()) * m_header->siz.tilesDown();
    const std::int64_t length = SegmentReader(m_source, m_pieces).lengthNow();
    if (length >= 0 && tiles * kLeastTilePart > std::uint64_t(length))
        reportError("the codestream's " + std::to_string(length) + " bytes cannot hold its " +
                    std::to_string(tiles) + " tiles");
    // With the length unknown, neither check can be made.
    if (length < 0)
        return;
    // Told now, before a view lays out or allocates anything for what it claims.
    SegmentReader reader(m_source, m_pieces);
    const TilePartBytes parts = tilePartBytes(reader, length);
    const DecodeEstimate layout = estimateDecode(*m_header, Dims{}, 0);
    // The decode's byte estimate is weighed with the largest tile's tile-part bytes added to it.
    refuseUnbackedClaim(layout, layout.bytes + double(parts.largest()), parts);
}

bool Codestream::cutShort() const {
    if (!m_header)
        return false;
    SegmentReader reader(m_source, m_pieces);
    const std::int64_t length = reader.lengthNow();
    // Only a codestream whose length is known can be judged cut short.
    return length >= 0 && endsBeforeItsData(reader, length,
                                            std::uint64_t(m_header->siz.tilesAcross()) *
                                                m_header->siz.tilesDown());
}

void Codestream::destroy() {
    m_header.reset();
    m_source = nullptr;
    m_pieces.clear();
    m_components.clear();
    m_discardLevels = 0;
    m_maxLayers = 0;
    m_region = Dims();
    m_maxBytes = 0;
    m_resilient = false;
    m_persistent = false;
}

bool Codestream::get(const char* name, int record, int field, int& value) const {
    // Field 0 is y (or the only value), and field 1 is x.
    if (!m_header || name == nullptr || field < 0 || field > 1)
        return false;
    const SizInfo& s = m_header->siz;
    const CodInfo& c = m_header->cod;
    // pair sets value for either field but succeeds only for record 0; single also requires field
    // 0.
    const auto pair = [&](std::int64_t y, std::int64_t x) {
        value = int(field == 0 ? y : x);
        return record == 0;
    };
    const auto single = [&](int v) {
        value = v;
        return record == 0 && field == 0;
    };
    const std::string_view n(name);
    if (n == "Sorigin")
        return pair(s.y0, s.x0);
    if (n == "Ssize")
        return pair(s.height, s.width);
    if (n == "Stiles")
        return pair(s.tileHeight, s.tileWidth);
    if (n == "Stile_origin")
        return pair(s.tileY0, s.tileX0);
    if (n == "Scomponents")
        return single(int(s.components.size()));
    if (n == "Sdims" || n == "Ssigned" || n == "Sprecision") {
        if (record < 0 || std::size_t(record) >= s.components.size())
            return false;
        const SizInfo::Component& k = s.components[std::size_t(record)];
        if (n == "Ssigned") {
            value = k.isSigned ? 1 : 0;
            return field == 0;
        }
        if (n == "Sprecision") {
            value = k.depth;
            return field == 0;
        }
        // The component's extent at full resolution is ceil(width/dx) - ceil(x0/dx), with width
        // taken as the grid's right edge. For example, x0 = 1, width = 1001 and dx = 2 give 501 -
        // 1 = 500.
        const std::int64_t w = ceilDiv(s.width, k.dx) - ceilDiv(s.x0, k.dx);
        const std::int64_t h = ceilDiv(s.height, k.dy) - ceilDiv(s.y0, k.dy);
        value = int(field == 0 ? h : w);
        return true;
    }
    if (n == "Clayers")
        return single(c.layers);
    // A transform of 1 maps to 1 (the 5/3 filter), and every other value maps to 0.
    if (n == "Ckernels")
        return single(c.transform == 1 ? 1 : 0);
    if (n == "Cuse_precincts")
        return single(c.usePrecincts ? 1 : 0);
    if (n == "Clevels")
        return single(c.levels);
    if (n == "Corder")
        return single(c.order);
    if (n == "Cycc")
        return single(c.colourTransform);
    if (n == "Cblk")
        return pair(std::int64_t(1) << c.blockHeightExponent, std::int64_t(1)
                                                                  << c.blockWidthExponent);
    if (n == "Cprecincts") {
        if (record < 0 || std::size_t(record) >= c.precincts.size())
            return false;
        const auto& p = c.precincts[std::size_t(record)];
        // second holds the height exponent and first the width exponent, so an exponent of 7 gives
        // 128.
        value = 1 << (field == 0 ? p.second : p.first);
        return true;
    }
    return false;
}

int Codestream::getNumComponents() const {
    return m_header ? int(m_header->siz.components.size()) : 0;
}

int Codestream::getBitDepth(int component) const {
    if (!m_header || component < 0 || component >= getNumComponents())
        return 0;
    return m_header->siz.components[std::size_t(component)].depth;
}

bool Codestream::getSigned(int component) const {
    if (!m_header || component < 0 || component >= getNumComponents())
        return false;
    return m_header->siz.components[std::size_t(component)].isSigned;
}

Dims Codestream::getDims(int component) const {
    if (!m_header || component < 0 || component >= getNumComponents())
        return {};
    const SizInfo& s = m_header->siz;
    const SizInfo::Component& k = s.components[std::size_t(component)];
    // Each coordinate is divided by 2^discardLevels, rounding up. For example, a right edge of
    // 1001 with dx 1 and 2 levels discarded gives ceil(1001/4) = 251.
    const std::int64_t f = std::int64_t(1) << m_discardLevels;
    const std::int64_t x0 = ceilDiv(ceilDiv(s.x0, k.dx), f);
    const std::int64_t y0 = ceilDiv(ceilDiv(s.y0, k.dy), f);
    const std::int64_t x1 = ceilDiv(ceilDiv(s.width, k.dx), f);
    const std::int64_t y1 = ceilDiv(ceilDiv(s.height, k.dy), f);
    return {x0, y0, x1 - x0, y1 - y0};
}

int Codestream::getMinDwtLevels() const {
    return m_header ? m_header->minLevels : 0;
}

void Codestream::applyInputRestrictions(std::vector<int> components, int discardLevels,
                                        int maxLayers, const Dims& region) {
    if (!m_header)
        reportError("restrictions on a codestream that does not exist");
    // Every check comes before anything is stored, so a reported error leaves the earlier
    // restrictions in place.
    for (const int c : components)
        if (c < 0 || c >= getNumComponents())
            reportError("a restriction names a component the codestream does not have");
    if (discardLevels < 0 || discardLevels > m_header->minLevels)
        reportError("more levels discarded than every tile has");
    m_components = std::move(components);
    m_discardLevels = discardLevels;
    // A negative count is treated as 0, which means all layers.
    m_maxLayers = maxLayers < 0 ? 0 : maxLayers;
    m_region = region;
}

Dims Codestream::mapRegion(int component, const Dims& region) const {
    if (!m_header || component < 0 || component >= getNumComponents())
        return {};
    const SizInfo::Component& k = m_header->siz.components[std::size_t(component)];
    // The region is scaled by the subsampling and by 2^discardLevels. For example, dx 2 with 1
    // level discarded turns x 10, width 5 into x 40, width 20.
    const std::int64_t fx = std::int64_t(k.dx) << m_discardLevels;
    const std::int64_t fy = std::int64_t(k.dy) << m_discardLevels;
    return {region.x * fx, region.y * fy, region.width * fx, region.height * fy};
}

} // namespace Parvix::jp2kit
