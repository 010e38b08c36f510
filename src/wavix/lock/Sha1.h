#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Parvix {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The running state of one SHA-1 digest; zeroed by sha1Final, since it holds key material.
struct Sha1Context {
    std::array<std::uint32_t, 5> state{};
    std::uint64_t bitCount = 0;
    std::array<std::uint8_t, 64> block{};
    std::size_t used = 0;
};

void sha1Init(Sha1Context& context);
void sha1Update(Sha1Context& context, const void* bytes, std::size_t length);
void sha1Final(Sha1Context& context, Sha1Digest& digest);
void sha1Transform(std::array<std::uint32_t, 5>& state, const std::uint8_t* block);

void computeSha1(const void* bytes, std::size_t length, Sha1Digest& digest);

} // namespace Parvix
