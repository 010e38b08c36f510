#pragma once

#include <cstdint>

namespace Parvix {

// The code-block index that names a block's header.
inline constexpr std::int32_t kWX2HeaderCodeBlock = -1;

// What the block cache keys by: a subband, a block of it, and a code block of that block or
// kWX2HeaderCodeBlock for the block's header.
struct WX2BlockKey {
    std::uint16_t subband = 0;
    std::uint16_t block = 0;
    std::int32_t codeBlock = kWX2HeaderCodeBlock;

    friend bool operator==(const WX2BlockKey&, const WX2BlockKey&) = default;

    // 5381, then h = 33 h + byte over the code-block index (lowest byte first), the block index
    // and the subband index (low byte first), wrapping in 64 bits.
    std::uint64_t hash() const;
};

} // namespace Parvix
