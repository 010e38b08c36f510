#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace Parvix {

class WX3OptAlg;
class WX3OptBand;

// The bytes of a varint with two flag bits holding n: 5 value bits in the first byte, 7 in each
// further one.
int runVarintSize(std::uint64_t n);

// Which of two runs worth the same per byte goes first: the coarser resolution, then the lower
// component, then the more significant plane, then the earlier slot. Records without
// distortion values are all worth the same, so this alone orders their runs, and every partial
// view is a coarse picture of the whole rather than fine detail over nothing.
struct WX3OptPrecedence {
    std::uint8_t resolution = 0;
    std::uint16_t component = 0;
    std::uint8_t plane = 0;
    std::uint64_t slot = 0;
    friend auto operator<=>(const WX3OptPrecedence&, const WX3OptPrecedence&) = default;
};

// A run of bit-planes of one band that the selection takes or leaves as a whole.
struct WX3OptBundle {
    WX3OptBand* band = nullptr;
    // Distortion drop per byte.
    double slope = 0.0;
    // The slope's top 16 bits as a float: slopes that close are worth the same.
    std::uint16_t key = 0;
    std::uint64_t size = 0;
    // Of the run's first plane.
    WX3OptPrecedence precedence;
};

// The 32 records of one band of one subblock, and how many of its planes are taken so far.
class WX3OptBand {
public:
    static constexpr int kNone = 32;

    // Takes over the records (their owned data included). Exhausted memory throws
    // PXUtilException(Status::NoMemory).
    WX3OptBand(const WX3OptAlg& algorithm, const WX3PlaneDesc& desc,
               std::span<WX3PlaneRecord> records);

    // Takes what the last bundle offered and offers the next run within the budget.
    std::optional<WX3OptBundle> next(std::uint64_t budget);
    // Offers a run again from what is taken, within a smaller budget.
    std::optional<WX3OptBundle> retry(std::uint64_t budget);
    // Every flagged plane up to the taken end as a record, the others as skips.
    [[nodiscard]] int emit();

    // The lowest plane whose header is known; kNone when there is none.
    int first() const { return m_first; }
    int committedEnd() const { return m_committedEnd; }
    int tentativeEnd() const { return m_tentativeEnd; }
    std::uint64_t sequence = 0;

private:
    std::optional<WX3OptBundle> bundleFrom(int start, std::uint64_t budget);
    int nextCounting(int after, bool& passedOver) const;
    bool counts(int plane) const;
    std::uint64_t costOf(int plane, bool passedOver) const;
    double distortionOf(int plane) const;
    WX3OptPrecedence precedenceOf(int plane) const;

    const WX3OptAlg& m_algorithm;
    WX3PlaneDesc m_desc;
    std::array<WX3PlaneRecord, WX3PlaneDesc::kPlanes> m_records;
    std::int16_t m_committedEnd = -1;
    std::int16_t m_tentativeEnd = -1;
    int m_first = kNone;
    std::uint32_t m_overhead = 0;
};

} // namespace Parvix
