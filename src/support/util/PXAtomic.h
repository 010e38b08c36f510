#pragma once

#include <atomic>

namespace Parvix {

// Interlocked (sequentially consistent) operations on plain ints shared between threads.
inline int atomicIncrement(int* target) {
    return std::atomic_ref<int>(*target).fetch_add(1) + 1;
}

inline int atomicDecrement(int* target) {
    return std::atomic_ref<int>(*target).fetch_sub(1) - 1;
}

// Replaces *target with `value` only when it holds `expected`; true when it did.
inline bool atomicCompareExchange(int* target, int expected, int value) {
    return std::atomic_ref<int>(*target).compare_exchange_strong(expected, value);
}

} // namespace Parvix
