#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Parvix {

// The Blowfish key schedule: 18 P entries and four S-boxes of 256 entries.
struct BlowfishSchedule {
    std::array<std::uint32_t, 18> p;
    std::array<std::array<std::uint32_t, 256>, 4> s;
};

inline constexpr std::size_t BlowfishMaxKey = 72;

// The schedule every key starts from.
const BlowfishSchedule& blowfishInitialSchedule();

// Rebuilds the schedule from 1 to 72 key bytes (a longer key is cut to 72).
void blowfishSetKey(BlowfishSchedule& schedule, std::size_t length, const std::uint8_t* key);
void blowfishEncryptBlock(std::uint32_t& left, std::uint32_t& right,
                          const BlowfishSchedule& schedule);
// 64-bit cipher feedback from `vector` at `position` (0 to 7), both updated; input and output may
// be the same bytes.
void blowfishCfb64(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                   const BlowfishSchedule& schedule, std::array<std::uint8_t, 8>& vector,
                   int& position, bool encipher);

} // namespace Parvix
