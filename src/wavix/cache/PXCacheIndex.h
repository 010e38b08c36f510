#pragma once

#include <concepts>
#include <cstdint>

namespace Parvix {

// Slot indices of the keyed caches: unsigned, with the two top values reserved as marks.
template <std::unsigned_integral Index>
struct PXCacheIndex {
    // Ends a hash chain, the recency list or the free list; also "no slot".
    static constexpr Index kEnd = Index(-1);
    // A slot that is not in the recency list (pinned, or on the free list).
    static constexpr Index kUnlisted = Index(-2);
    // Capacities and bucket counts stay below the marks.
    static constexpr std::uint64_t kMaxCount = std::uint64_t(Index(-2));
};

} // namespace Parvix
