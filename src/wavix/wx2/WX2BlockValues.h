#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Parvix {

// One band of a block header as the server sends it: the 16 Huffman code-length counts, the
// symbol values and the quantisation step. An empty band has no data in its block.
struct WX2HeaderBand {
    bool empty = true;
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
    float step = 0.0f;
};

// What the block cache holds under a key. Values are immutable once stored and go out by shared
// ownership, so a decode keeps what it reads alive even when the cache evicts it meanwhile.
class WX2BlockValue {
public:
    WX2BlockValue() = default;
    WX2BlockValue(const WX2BlockValue&) = delete;
    WX2BlockValue& operator=(const WX2BlockValue&) = delete;
    virtual ~WX2BlockValue() = default;
};

// A block header (code-block index -1): one entry per band, or none at all for a block that has
// no data.
class WX2BlockHeaderValue final : public WX2BlockValue {
public:
    // A block without data.
    WX2BlockHeaderValue() = default;
    explicit WX2BlockHeaderValue(std::vector<WX2HeaderBand> bands) : m_bands(std::move(bands)) {}

    bool hasData() const { return m_bands.has_value(); }
    // Empty for a block without data.
    const std::vector<WX2HeaderBand>& bands() const { return hasData() ? *m_bands : kNoBands; }

private:
    static inline const std::vector<WX2HeaderBand> kNoBands{};
    std::optional<std::vector<WX2HeaderBand>> m_bands;
};

// The bytes of one code block of one block, per band; a band without bytes holds none.
class WX2CodeBlockValue final : public WX2BlockValue {
public:
    explicit WX2CodeBlockValue(std::vector<std::vector<std::uint8_t>> bands)
        : m_bands(std::move(bands)) {}

    const std::vector<std::vector<std::uint8_t>>& bands() const { return m_bands; }

private:
    std::vector<std::vector<std::uint8_t>> m_bands;
};

} // namespace Parvix
