/*
 * Implements the Blowfish block cipher. It provides the round function over the four S-boxes, the
 * 16-round block encryption, the key schedule and a 64-bit cipher feedback mode. Setting a key
 * resets the schedule, XORs the cycled key bytes into P, then repeatedly encrypts a running block
 * to overwrite all of P and then every S-box. The feedback mode turns a vector into key stream one
 * block at a time and keeps its position between calls.
 */
#include "wavix/lock/Blowfish.h"

#include <algorithm>

namespace Parvix {

namespace {

std::uint32_t feistel(const BlowfishSchedule& k, std::uint32_t x) {
    // The word's bytes, from high to low, index S-boxes 0 to 3. Additions wrap modulo 2^32 through
    // unsigned arithmetic.
    return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 0xFF]) ^ k.s[2][(x >> 8) & 0xFF]) +
           k.s[3][x & 0xFF];
}

} // namespace

void blowfishEncryptBlock(std::uint32_t& left, std::uint32_t& right,
                          const BlowfishSchedule& schedule) {
    std::uint32_t l = left;
    std::uint32_t r = right;
    // Each round XORs P[round] into the left half, mixes F(left) into the right, then swaps. The
    // swap after the loop undoes the last round's swap before P[16] and P[17] are applied.
    for (int round = 0; round < 16; ++round) {
        l ^= schedule.p[round];
        r ^= feistel(schedule, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= schedule.p[16];
    l ^= schedule.p[17];
    left = l;
    right = r;
}

void blowfishSetKey(BlowfishSchedule& schedule, std::size_t length, const std::uint8_t* key) {
    // Starting from the initial schedule each time means a previous key leaves nothing in P or S.
    schedule = blowfishInitialSchedule();
    length = std::min(length, BlowfishMaxKey);
    // An empty key leaves the initial schedule as it is.
    if (length == 0)
        return;
    std::size_t at = 0;
    // Key bytes are cycled: a 3-byte key forms the words from bytes 0,1,2,0, then 1,2,0,1, and so
    // on through all 18 P entries.
    for (auto& entry : schedule.p) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | key[at];
            at = (at + 1) % length;
        }
        entry ^= word;
    }
    // l and r carry over from the P pass into the S-box pass, and each encryption uses the
    // schedule as updated so far: 9 encryptions for P, then 4 × 128 for the S-boxes.
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < schedule.p.size(); i += 2) {
        blowfishEncryptBlock(l, r, schedule);
        schedule.p[i] = l;
        schedule.p[i + 1] = r;
    }
    for (auto& box : schedule.s) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            blowfishEncryptBlock(l, r, schedule);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void blowfishCfb64(const std::uint8_t* input, std::uint8_t* output, std::size_t length,
                   const BlowfishSchedule& schedule, std::array<std::uint8_t, 8>& vector,
                   int& position, bool encipher) {
    for (std::size_t i = 0; i < length; ++i) {
        // A fresh key-stream block is made whenever the position wraps to 0, by encrypting the
        // vector in place as two big-endian words.
        if (position == 0) {
            std::uint32_t l = std::uint32_t(vector[0]) << 24 | std::uint32_t(vector[1]) << 16 |
                              std::uint32_t(vector[2]) << 8 | vector[3];
            std::uint32_t r = std::uint32_t(vector[4]) << 24 | std::uint32_t(vector[5]) << 16 |
                              std::uint32_t(vector[6]) << 8 | vector[7];
            blowfishEncryptBlock(l, r, schedule);
            for (int b = 0; b < 4; ++b) {
                vector[b] = std::uint8_t(l >> (24 - 8 * b));
                vector[4 + b] = std::uint8_t(r >> (24 - 8 * b));
            }
        }
        const std::uint8_t in = input[i];
        const std::uint8_t out = in ^ vector[position];
        // The register always takes the enciphered byte: the output when enciphering, the input
        // when deciphering.
        vector[position] = encipher ? out : in;
        output[i] = out;
        // The position persists across calls, so a stream may be handled in chunks of any size.
        position = (position + 1) % 8;
    }
}

} // namespace Parvix
