#pragma once

#include "core/IntRect.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Parvix {

class WX3ImageInfo;

// Answers which subblocks a scene needs. Starts with the whole image over every level.
class WX3SubblockLocator {
public:
    explicit WX3SubblockLocator(const WX3ImageInfo& info);
    virtual ~WX3SubblockLocator() = default;
    virtual bool isNeeded(std::uint8_t subband, std::uint32_t subblock) const = 0;
    virtual bool isPartlyCovered(std::uint8_t subband, std::uint32_t subblock) const = 0;
    virtual float coveredFraction(std::uint8_t subband, std::uint32_t subblock) const = 0;

    int firstLevel() const { return m_first; }
    int limitLevel() const { return m_limit; }
    // In stored-image coordinates at the first level.
    const IntRect& rect() const { return m_rect; }
    // Whether the subband takes part in a synthesis from level m_limit down to level m_first.
    bool isSelected(std::uint8_t subband) const;

protected:
    const WX3ImageInfo& m_info;
    IntRect m_rect;
    int m_first = 0;
    int m_limit = 0;
};

// The subblocks under a rectangle of a level, with the coefficients each subband needs.
class WX3SubblockRectLocator final : public WX3SubblockLocator {
public:
    // Ranges for the whole image over every level.
    explicit WX3SubblockRectLocator(const WX3ImageInfo& info);

    // A rectangle at level b (crop- and shift-relative) for a synthesis over c usable levels.
    // Status::WX3NotFound for a negative corner, a rectangle beyond the image at that level or a
    // level range beyond the image's levels.
    [[nodiscard]] int setRect(const IntRect& rect, int b, int c);

    bool isNeeded(std::uint8_t subband, std::uint32_t subblock) const override;
    bool isPartlyCovered(std::uint8_t subband, std::uint32_t subblock) const override;
    float coveredFraction(std::uint8_t subband, std::uint32_t subblock) const override;

    // Copies the part of the subblock that the subband's range needs from each band's buffer in
    // `from` to the same band's buffer in `to` (as many bands as the shorter list holds); each
    // buffer holds the subblock row by row at the subblock's own width. Nothing for a subblock
    // that is not needed.
    void copyRegion(std::uint8_t subband, std::uint32_t subblock,
                    std::span<const std::int32_t* const> from,
                    std::span<std::int32_t* const> to) const;

    // The coefficients subband s needs, in its own coordinates.
    const IntRect& range(std::uint8_t subband) const { return m_ranges[subband]; }

private:
    void deriveRanges(const IntRect& moved);
    // The part of the subblock inside the range; empty when disjoint or out of the grid.
    bool overlap(std::uint8_t subband, std::uint32_t subblock, IntRect& block,
                 IntRect& common) const;

    std::vector<IntRect> m_ranges;
};

} // namespace Parvix
