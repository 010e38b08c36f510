/*
 * Builds the bytes of locked fixtures with libcrypto: digests, Blowfish CFB-64, seeded filler,
 * password key text, the security packet and enciphered records. securityPayload and recordKeyOf
 * both branch on oldLayout, so a fixture's security packet and its records must be built with the
 * same value. Each cipher call starts from the fixed feedback vector, so equal inputs always give
 * equal bytes.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "LockEncoder.h"

#include "LockConstants.h"

#include <openssl/blowfish.h>
#include <openssl/sha.h>

#include <cstdio>
#include <stdexcept>

namespace Parvix::testenc {

// SHA_DIGEST_LENGTH is 20, so each digest, even of empty input, is 20 bytes; the entry sizes
// written by securityPayload depend on that.
Bytes sha1Of(const Bytes& bytes) {
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(bytes.data(), bytes.size(), digest.data());
    return digest;
}

Bytes sha1Of(std::string_view text) {
    return sha1Of(Bytes(text.begin(), text.end()));
}

// A fresh schedule, feedback vector and position on every call, so no cipher state carries from
// one record to the next; the data is ciphered in place in its own copy.
Bytes bfCfb64(const Bytes& key, Bytes data, bool encipher) {
    if (key.empty() || key.size() > 72)
        throw std::invalid_argument("Blowfish key of 1 to 72 bytes");
    BF_KEY schedule;
    BF_set_key(&schedule, int(key.size()), key.data());
    std::array<std::uint8_t, 8> vector = LockFeedbackVector;
    int position = 0;
    BF_cfb64_encrypt(data.data(), data.data(), long(data.size()), &schedule, vector.data(),
                     &position, encipher ? BF_ENCRYPT : BF_DECRYPT);
    return data;
}

// Xorshift steps; the +1 makes seed 0 start from state 1, since state 0 would only ever yield
// zeros. Each byte is bits 11 to 18 of the state.
Bytes seededBytes(std::uint32_t seed, std::size_t count) {
    Bytes out(count);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x >> 11);
    }
    return out;
}

// The suffix is appended by its length, so it may hold any bytes, NUL included.
std::string passwordKeyText(std::string_view password) {
    std::string salted(password);
    salted.append(LockPasswordSuffix, LockPasswordSuffixLength);
    std::string text;
    for (const std::uint8_t b : sha1Of(salted)) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

PacketHeader securityHeader(std::uint32_t imageId, bool oldLayout) {
    return typed(5, oldLayout ? 0 : 1, imageId);
}

// Old layout: the 20-byte SHA-1 of the password. New layout: the content key as given; an empty
// one makes bfCfb64 throw.
Bytes recordKeyOf(const LockKey& key, bool oldLayout) {
    if (oldLayout)
        return sha1Of(key.password);
    return key.contentKey;
}

Bytes encipherRecord(const LockKey& key, bool oldLayout, const Bytes& plain) {
    return bfCfb64(recordKeyOf(key, oldLayout), plain, true);
}

// Opens with 1, 1 and the kind; kinds 2 and 3 add top and base, kind 3 also the four region words
// big-endian. An old-layout key takes 26 bytes: 0, 20, 0, 0, type, the SHA-1 of the password's
// SHA-1, 0. A new-layout type 1 key with a 16-byte content key takes 2 + 1 + 16 + 20 = 39 bytes;
// type 5 stores the key plain and drops the 20-byte digest.
Bytes securityPayload(const LockRecipe& recipe) {
    Bytes out = {1, 1, recipe.kind};
    if (recipe.kind == 2 || recipe.kind == 3) {
        out.push_back(recipe.top);
        out.push_back(recipe.base);
    }
    if (recipe.kind == 3)
        for (const std::uint32_t v : recipe.region)
            out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 8), std::uint8_t(v)});
    for (const LockKey& key : recipe.keys) {
        const Bytes passwordDigest = sha1Of(key.password);
        const Bytes storedDigest = sha1Of(passwordDigest);
        if (recipe.oldLayout) {
            out.insert(out.end(), {0, std::uint8_t(passwordDigest.size()), 0, 0, key.providerType});
            out.insert(out.end(), storedDigest.begin(), storedDigest.end());
            out.push_back(0);
            continue;
        }
        const Bytes stored = key.providerType == 5 || key.contentKey.empty()
                                 ? key.contentKey
                                 : bfCfb64(passwordDigest, key.contentKey, true);
        out.insert(out.end(), {std::uint8_t(stored.size() >> 8), std::uint8_t(stored.size()),
                               key.providerType});
        out.insert(out.end(), stored.begin(), stored.end());
        if (key.providerType != 5)
            out.insert(out.end(), storedDigest.begin(), storedDigest.end());
    }
    return out;
}

// The 12 tail bytes come from seed 7, so the signature is the same on every run.
ImageKeyFixture imageKeyFixture(std::string_view keyText, const Bytes& imageKey) {
    const Bytes textKey(keyText.begin(), keyText.end());
    ImageKeyFixture fixture;
    // Enciphering the blob must give the image key, so the blob is the key deciphered.
    fixture.blob = bfCfb64(textKey, imageKey, false);
    Bytes plain(LockKnownText.begin(), LockKnownText.end());
    const Bytes tail = seededBytes(7, 12);
    plain.insert(plain.end(), tail.begin(), tail.end());
    fixture.signature = bfCfb64(imageKey, plain, true);
    return fixture;
}

} // namespace Parvix::testenc
