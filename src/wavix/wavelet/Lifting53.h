#pragma once

#include <cstdint>
#include <limits>

// The reversible 5/3 lifting steps on 32-bit coefficients. Sums are taken in 64 bits and each
// result is saturated, so hostile coefficients cannot overflow a signed type; valid data never
// comes near the limits, where the steps stay exact.
namespace Parvix::lifting53 {

// v / 4 to the nearest integer, ties to even (arithmetic shifts).
constexpr std::int64_t round4(std::int64_t v) {
    return (v >> 2) + (((v | (v >> 2)) & (v >> 1)) & 1);
}

// v / 2 to the nearest integer, ties to even.
constexpr std::int64_t round2(std::int64_t v) {
    return (v >> 1) + ((v & (v >> 1)) & 1);
}

constexpr std::int32_t saturate(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// A low-pass sample from its two high-pass neighbours.
constexpr std::int32_t low(std::int32_t low, std::int32_t left, std::int32_t right) {
    return saturate(std::int64_t(low) - round4(std::int64_t(left) + right));
}

// A high-pass sample from its two synthesised low-pass neighbours.
constexpr std::int32_t high(std::int32_t high, std::int32_t left, std::int32_t right) {
    return saturate(std::int64_t(high) + round2(std::int64_t(left) + right));
}

} // namespace Parvix::lifting53
