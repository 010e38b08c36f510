#pragma once

#include <array>
#include <cstdint>

namespace Parvix {

// Bits of a coefficient's neighbour word. Bits 0-7 say which neighbours are significant (the
// index of the significance tables), bits 8-11 which of the four direct ones are also positive
// (bits 4-11 index the sign table).
namespace WX3Neighbour {
inline constexpr std::uint32_t SouthEast = 0x0001;
inline constexpr std::uint32_t SouthWest = 0x0002;
inline constexpr std::uint32_t NorthEast = 0x0004;
inline constexpr std::uint32_t NorthWest = 0x0008;
inline constexpr std::uint32_t East = 0x0010;
inline constexpr std::uint32_t West = 0x0020;
inline constexpr std::uint32_t North = 0x0040;
inline constexpr std::uint32_t South = 0x0080;
inline constexpr std::uint32_t EastPositive = 0x0100;
inline constexpr std::uint32_t WestPositive = 0x0200;
inline constexpr std::uint32_t NorthPositive = 0x0400;
inline constexpr std::uint32_t SouthPositive = 0x0800;
inline constexpr std::uint32_t Refined = 0x1000;
inline constexpr std::uint32_t Significant = 0x2000;
} // namespace WX3Neighbour

using WX3NeighbourFlags = std::uint32_t;

using WX3ContextTable = std::array<std::uint8_t, 256>;

// The significance context tables by subband kind, indexed by the low byte of the flags.
const WX3ContextTable& wx3SignificanceTableLL();
const WX3ContextTable& wx3SignificanceTableHL();
const WX3ContextTable& wx3SignificanceTableHH();
// The table a subband uses: subband 0 and orientations 0 and 2 the first, 1 (high-pass in x) the
// second, 3 the third.
const WX3ContextTable& wx3SignificanceTableFor(unsigned subband);

// The sign context (9 to 13) of flags bits 4-11, and the bit the decision is XORed with.
const WX3ContextTable& wx3SignContextTable();
const WX3ContextTable& wx3SignXorTable();

inline constexpr std::uint8_t kWX3RefineFirstQuiet = 14;
inline constexpr std::uint8_t kWX3RefineFirstBusy = 15;
inline constexpr std::uint8_t kWX3RefineLater = 16;

} // namespace Parvix
