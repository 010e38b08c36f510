#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class WX3ImageInfo;

// A subblock's place in the subband grid.
struct WX3SubblockPlace {
    std::uint8_t subband = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    friend bool operator==(const WX3SubblockPlace&, const WX3SubblockPlace&) = default;
};

// A total order of an image's subblocks over all subbands.
class Ordering {
public:
    Ordering(std::uint16_t subblockSize, std::uint8_t levels, std::uint32_t height,
             std::uint32_t width)
        : m_subblockSize(subblockSize), m_levels(levels), m_height(height), m_width(width) {}
    virtual ~Ordering() = default;
    virtual std::uint64_t position(const WX3SubblockPlace& place) const = 0;
    // False for a position at or beyond the subblock count.
    virtual bool locate(std::uint64_t position, WX3SubblockPlace& place) const = 0;

protected:
    std::uint16_t m_subblockSize;
    std::uint8_t m_levels;
    std::uint32_t m_height;
    std::uint32_t m_width;
};

// The order in which a line-based inverse transform running down the image first needs each
// subblock row of each level.
class OrderingPipe final : public Ordering {
public:
    using Ordering::Ordering;
    // Status::WX3Unsupported for a geometry without subblocks, Status::WX3NoMemory.
    [[nodiscard]] static int create(std::uint16_t subblockSize, std::uint8_t levels,
                                    std::uint32_t height, std::uint32_t width,
                                    std::unique_ptr<OrderingPipe>& made);

    std::uint64_t position(const WX3SubblockPlace& place) const override;
    bool locate(std::uint64_t position, WX3SubblockPlace& place) const override;
    std::uint64_t count() const { return m_count; }

private:
    // Where a full row of a subband starts; its columns follow one another from there.
    struct RowStart {
        std::uint64_t position = 0;
        std::uint32_t row = 0;
        std::uint8_t subband = 0;
    };

    void build(const WX3ImageInfo& info);

    std::vector<std::uint64_t> m_height64;  // h_s
    std::vector<std::uint64_t> m_columns;   // c_s
    std::vector<std::uint64_t> m_fullRows;  // F_s
    std::vector<std::uint64_t> m_rowWidth;  // R_i, i = 1..L (index 0 unused)
    std::vector<std::uint64_t> m_partialAt; // Q_s
    std::uint64_t m_fullCount = 0;          // P
    std::uint64_t m_count = 0;
    // The inverse, one entry per full row rather than per subblock: a header may claim some 2^34
    // subblocks, but at most 2^16 rows per subband.
    std::vector<RowStart> m_rowStarts;     // by position
    std::vector<std::uint8_t> m_partialOf; // subbands with a partial row, in Q_s order
};

} // namespace Parvix
