#pragma once

#include <cstdint>

namespace Parvix {

// Choose between the full and the partial model by the full model's size.
inline constexpr int kWX3MemoryModelDefault = 4;
// From this full-model estimate on, the default model is the partial one.
inline constexpr std::uint64_t kWX3PartialModelBytes = 0x10000000;

// The model a PX_WX3_MEMORY_MODEL value names ("partia...", "full...", "default..."); `given`
// for none or any other value.
int wx3MemoryModelNamed(const char* value, int given);
// Bytes the full model's position table may take. Saturates at the largest u64, so that an
// image too large to count never passes for a small one.
std::uint64_t wx3FullModelEstimate(std::uint8_t planeCount, std::uint64_t totalSubblocks,
                                   std::uint16_t bandCount, std::uint64_t recordCount);
// The model for a planeset of that ordering kind, layout and first version byte: `model` as
// PX_WX3_MEMORY_MODEL leaves it, the default resolved by the estimate, and partial only where a
// forward scan can find subblocks (pipe-ordered data-first planes of the first version); else full.
int chooseWX3MemoryModel(int model, std::uint64_t estimate, std::uint8_t orderingKind,
                         std::uint8_t layout, std::uint8_t version1);

} // namespace Parvix
