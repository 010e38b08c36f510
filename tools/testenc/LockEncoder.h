#pragma once

#include "WX3Encoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Locked WX3/WX4 fixtures. The digests and the cipher are libcrypto's, so every locked fixture is
// also a check of the lock code against an independent implementation.
namespace Parvix::testenc {

Bytes sha1Of(const Bytes& bytes);
Bytes sha1Of(std::string_view text);
// Blowfish CFB-64 from the project's fixed vector at position 0.
Bytes bfCfb64(const Bytes& key, Bytes data, bool encipher);
// Deterministic bytes from a seed (no clock).
Bytes seededBytes(std::uint32_t seed, std::size_t count);
// The password key text: 40 upper-case hexadecimal digits of SHA-1 (password + suffix).
std::string passwordKeyText(std::string_view password);

struct LockKey {
    std::uint8_t providerType = 1;
    // New layout: the key that deciphers records (stored enciphered for type 1, plain for 5).
    Bytes contentKey;
    std::string password;
};

struct LockRecipe {
    std::uint8_t kind = 1;
    std::uint8_t top = 0;
    std::uint8_t base = 0;
    std::array<std::uint32_t, 4> region = {0, 1, 0xFFFFFFFFu, 0};
    std::vector<LockKey> keys;
    bool oldLayout = false;
};

// The header of a security packet: first version byte 0 for the old layout, 1 for the new.
PacketHeader securityHeader(std::uint32_t imageId, bool oldLayout);
Bytes securityPayload(const LockRecipe& recipe);
// The key a record of this key is enciphered with.
Bytes recordKeyOf(const LockKey& key, bool oldLayout);
Bytes encipherRecord(const LockKey& key, bool oldLayout, const Bytes& plain);

// An image key blob and signature: the blob, enciphered with the key text, gives the image key;
// the signature, deciphered with the image key, begins with the project's known text.
struct ImageKeyFixture {
    Bytes blob;
    Bytes signature;
};
ImageKeyFixture imageKeyFixture(std::string_view keyText, const Bytes& imageKey);

} // namespace Parvix::testenc
