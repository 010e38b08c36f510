/*
 * Computes SHA-1 digests. sha1Init loads the initial state. sha1Update gathers input into 64-byte
 * blocks and runs sha1Transform on each full one. sha1Final pads, appends the bit length and reads
 * out the 20-byte digest. One context must see these calls in that order, and computeSha1 makes
 * all three for a single buffer. The message schedule and the finished context are zeroed with
 * wipeBytes, since the input may be key material.
 */
#include "wavix/lock/Sha1.h"

#include "wavix/lock/SecureBytes.h"

#include <algorithm>
#include <bit>

namespace Parvix {

void sha1Init(Sha1Context& context) {
    context.state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    context.bitCount = 0;
    context.used = 0;
}

// Hashes one 64-byte block into the state: the 16 words are read big-endian, stretched to 80 by
// the one-bit rotation, then mixed in four rounds of 20 steps.
void sha1Transform(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 80> w{};
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t(block[4 * t]) << 24 | std::uint32_t(block[4 * t + 1]) << 16 |
               std::uint32_t(block[4 * t + 2]) << 8 | std::uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    wipeBytes(w.data(), sizeof w);
}

void sha1Update(Sha1Context& context, const void* bytes, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    // The bit count grows before buffering and wraps modulo 2^64; sha1Final reads it before
    // padding adds to it.
    context.bitCount += std::uint64_t(length) * 8;
    while (length) {
        const std::size_t take = std::min(length, context.block.size() - context.used);
        std::copy(in, in + take, context.block.data() + context.used);
        context.used += take;
        in += take;
        length -= take;
        // A full block is hashed at once and the buffer restarts, so used stays below 64 between
        // calls.
        if (context.used == context.block.size()) {
            sha1Transform(context.state, context.block.data());
            context.used = 0;
        }
    }
}

void sha1Final(Sha1Context& context, Sha1Digest& digest) {
    // Padding trace for 3 bytes: used is 4 after 0x80, 52 zeros bring it to 56, and the 8 length
    // bytes end the block. When used passes 56, the zeros run through a transform into a second
    // block.
    const std::uint64_t bits = context.bitCount;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0;
    sha1Update(context, &one, 1);
    while (context.used != 56)
        sha1Update(context, &zero, 1);
    std::array<std::uint8_t, 8> length{};
    for (int i = 0; i < 8; ++i)
        length[i] = std::uint8_t(bits >> (56 - 8 * i));
    sha1Update(context, length.data(), length.size());
    for (int i = 0; i < 20; ++i)
        digest[i] = std::uint8_t(context.state[i / 4] >> (24 - 8 * (i % 4)));
    wipeBytes(&context, sizeof context);
}

void computeSha1(const void* bytes, std::size_t length, Sha1Digest& digest) {
    Sha1Context context;
    sha1Init(context);
    sha1Update(context, bytes, length);
    sha1Final(context, digest);
}

} // namespace Parvix
