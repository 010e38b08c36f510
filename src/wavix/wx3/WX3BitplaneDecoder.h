#pragma once

#include "wavix/wx3/WX3ContextSet.h"
#include "wavix/wx3/WX3ContextTables.h"
#include "wavix/wx3/WX3SubblockGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Parvix {

class WX3PlaneRecord;

// Decodes the plane records of one subblock into coefficients. Built per subblock, used once and
// released; nothing carries over from one band to the next.
class WX3BitplaneDecoder {
public:
    // Copies the geometry and allocates the neighbour flags: a two-word border around the
    // subblock so that no neighbour access needs an edge test. PXUtilException(Status::NoMemory)
    // when they cannot be had.
    void init(const WX3SubblockGeometry& geometry);
    void release();

    const WX3SubblockGeometry& geometry() const { return m_geometry; }

private:
    friend void decodeWX3Subblock(WX3BitplaneDecoder& decoder, const WX3PlaneRecord* records,
                                  std::int32_t* const* outputs, std::size_t columnOffset,
                                  std::size_t rowStride, bool midpoint);

    void decodeBand(const WX3PlaneRecord* planes, std::int32_t* output, std::size_t rowStride,
                    bool midpoint);
    template <bool Raw>
    void decodePlane(const WX3PlaneRecord& plane, std::uint32_t bit, std::int32_t* output,
                     std::size_t rowStride);

    WX3SubblockGeometry m_geometry;
    std::vector<WX3NeighbourFlags> m_flags;
    std::size_t m_flagStride = 0;
    // The decision context of each sample's flags (see decodePlane), for the subband's kind.
    const std::uint8_t* m_decisionContexts = nullptr;
    // The band's contexts, carried from plane to plane, as WX3MQDecoder's words.
    std::array<std::uint32_t, WX3ContextSet::kCount> m_contexts{};
};

// records: bandCount rows of 32 plane records, plane 0 first. Band i's sample (x, y) goes to
// outputs[i][columnOffset + y * rowStride + x]; the whole subblock area of each band is written,
// zero outside the region. With midpoint set, coefficients of planes cut short move to the middle
// of the interval their missing planes leave open.
void decodeWX3Subblock(WX3BitplaneDecoder& decoder, const WX3PlaneRecord* records,
                       std::int32_t* const* outputs, std::size_t columnOffset,
                       std::size_t rowStride, bool midpoint);

} // namespace Parvix
