/*
 * Exercises how a security packet's payload becomes a PXLock and how that lock deciphers and
 * enciphers plane records. readPacket wraps a payload from the testenc encoder in a
 * WX3SecurityPacket whose type selects the old or new layout. bindProvider registers a
 * CountingKeyProvider in a fresh registry and binds that registry to the lock. decipher enciphers
 * seeded plaintext with a given key and runs decryptPlaneRecord on it. The tests check which key
 * each subband gets, how often the provider is asked, which inputs leave a record locked, and that
 * the container writes the packet back byte for byte.
 */
#include "core/PXStatus.h"
#include "support/fixtures/KeyProviders.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/LockEncoder.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3PacketDB.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using fixtures::CountingKeyProvider;
using fixtures::memoryStreamWith;
using testenc::Bytes;
using testenc::LockKey;
using testenc::LockRecipe;

// A security packet read from its payload as the container reads it.
struct ReadPacket {
    // Owned here. lock() dereferences the packet's lock pointer without a check, so callers use it
    // only after the payload has been read.
    std::unique_ptr<WX3SecurityPacket> packet;
    // Starts at -1 so a packet whose payload was never read cannot pass for one read with status
    // 0.
    int status = -1;
    PXLock& lock() const { return *packet->lock(); }
};

// The layout flag becomes the last field of the packet type, 0 for the old layout and 1 for the
// new one. The declared length is exactly the payload's size.
ReadPacket readPacket(const Bytes& payload, bool oldLayout) {
    ReadPacket out;
    out.packet = std::make_unique<WX3SecurityPacket>(
        WX3PacketType(WX3PacketSecurity, 0, 0, 1, oldLayout ? 0 : 1));
    auto in = memoryStreamWith(payload);
    out.status = out.packet->readPayload(*in, payload.size());
    return out;
}

// Builds the payload from the recipe and passes on the recipe's own layout flag, so the encoder
// and the reader always agree on the layout.
ReadPacket readPacket(const LockRecipe& recipe) {
    return readPacket(testenc::securityPayload(recipe), recipe.oldLayout);
}

LockKey passwordKey(std::string password, std::uint32_t seed) {
    // Type 1 is the password type that the providers bound in these tests answer. The content key
    // is 16 + seed % 40 bytes long, so seed 3 gives 19 bytes and seed 40 gives 16.
    return {1, testenc::seededBytes(seed, 16 + seed % 40), std::move(password)};
}

// A scope holding one provider, bound to the lock.
std::shared_ptr<CountingKeyProvider> bindProvider(PXLock& lock, int type, Bytes buffer) {
    // Each call makes a new registry, so the provider is reachable only through the lock it is
    // bound to here.
    auto scope = std::make_shared<KeyProviderRegistryImp>();
    // The raw pointer is handed to the PXSharedRef on the next line, which takes ownership. The
    // returned aliasing pointer reads the counters through the same object.
    auto* provider = new CountingKeyProvider(type, std::move(buffer));
    const PXSharedRef<KeyProvider> ref(provider);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(scope->registerProvider(ref), 0);
    lock.bindScope(scope);
    // The scope keeps the provider alive for as long as the lock holds the scope.
    return std::shared_ptr<CountingKeyProvider>(scope, provider);
}

// Deciphers a record enciphered with `key`; answers the status, checks the bytes on success.
int decipher(PXLock* lock, const LockKey& key, bool oldLayout, std::uint8_t subband = 0,
             std::uint32_t keyIndex = 0, std::uint32_t seed = 1) {
    // 37 bytes drawn from the seed. Callers vary the seed so that each record carries different
    // plaintext.
    const Bytes plain = testenc::seededBytes(seed, 37);
    Bytes data = testenc::encipherRecord(key, oldLayout, plain);
    LockRecord record{data, keyIndex};
    // Deciphers in place. On failure the bytes are left for the caller to inspect.
    const int status = decryptPlaneRecord(lock, LockPlane{subband}, record);
    if (status == Status::Ok) {
        EXPECT_EQ(data, plain);
    }
    return status;
}

TEST(PXLock, ScaleRuleGivesEachSubbandItsKey) {
    const struct {
        std::uint8_t top, base;
        std::vector<std::int64_t> keys; // by subband from 0
    } cases[] = {
        {3, 3, {3, 3, 2, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, -1, -1}},
        {1, 1, {1, 0, 0, 0, 0, -1, -1, -1, -1, -1}},
        // A base above the top: the coarse planes' indices exceed the keys and stay open.
        {1, 3, {-1, -1, -1, -1, -1, -1, 1, 1, 1, 0, 0, 0, 0, -1}},
    };
    for (const auto& c : cases) {
        // Positional fields: kind 2, the top and base scales, an empty fourth field, the keys, and
        // the new layout.
        LockRecipe recipe{2, c.top, c.base, {}, {}, false};
        // One key for each index from 0 to top, so with top 3 there are four identical password
        // keys.
        recipe.keys.assign(c.top + 1u, passwordKey("p", 1));
        const ReadPacket scale = readPacket(recipe);
        ASSERT_EQ(scale.status, 0);
        // The same recipe reread as kind 3 must map subbands to the same key indices.
        recipe.kind = 3;
        const ReadPacket scene = readPacket(recipe);
        ASSERT_EQ(scene.status, 0);
        for (std::size_t s = 0; s < c.keys.size(); ++s) {
            // For example, top 1 with base 3 gives subband 6 index 1. Subband 0 would get 3, which
            // is more than top, so it answers -1.
            EXPECT_EQ(scale.lock().keyIndexOf({std::uint8_t(s)}), c.keys[s])
                << int(c.top) << "/" << int(c.base) << " subband " << s;
            EXPECT_EQ(scene.lock().keyIndexOf({std::uint8_t(s)}), c.keys[s]);
        }
        EXPECT_EQ(scale.lock().keyCount(), c.top + 1);
        // For kind 2, describe(1) names the scale.
        EXPECT_EQ(scale.lock().describe(1), "scale 1");
    }
}

TEST(PXLock, ImageLockAsksOnceThenDeciphersEveryRecord) {
    // Both layouts must behave the same, including the number of questions put to the provider.
    for (const bool oldLayout : {false, true}) {
        const LockKey key = passwordKey("secret", 3);
        const ReadPacket read = readPacket({1, 0, 0, {}, {key}, oldLayout});
        ASSERT_EQ(read.status, 0);
        // A type-1 provider answering the SHA-1 digest of the right password.
        auto provider = bindProvider(read.lock(), 1, testenc::sha1Of("secret"));
        for (std::uint8_t subband = 0; subband < 9; ++subband)
            EXPECT_EQ(decipher(read.packet->lock(), key, oldLayout, subband, 0, subband), 0);
        // Once the key has been unwrapped for the first record, it serves the other eight without
        // another question.
        EXPECT_EQ(provider->asked, 1) << oldLayout;
        // The provider is told what is being unlocked, and for an image lock that is the whole
        // image.
        EXPECT_EQ(provider->lastDescription, "this image");
        EXPECT_EQ(provider->failures, 0);
    }
}

TEST(PXLock, WrongPasswordIsReportedOnceAndAskedAgainNextRecord) {
    const LockKey key = passwordKey("secret", 4);
    const ReadPacket read = readPacket({1, 0, 0, {}, {key}});
    ASSERT_EQ(read.status, 0);
    // The digest of the wrong password, so unwrapping the key fails.
    auto provider = bindProvider(read.lock(), 1, testenc::sha1Of("guess"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Bytes enciphered = testenc::encipherRecord(key, false, {1, 2, 3});
        Bytes data = enciphered;
        LockRecord record{data};
        // An empty LockPlane and a default key index address key 0 of this single-key image lock.
        EXPECT_EQ(decryptPlaneRecord(read.packet->lock(), {}, record), Status::LockRecordLocked);
        EXPECT_EQ(data, enciphered) << "a refused record stays as it was";
        // A failed key is not cached: each new record asks again and reports the failure again, so
        // both counts go up by one per attempt.
        EXPECT_EQ(provider->asked, attempt);
        EXPECT_EQ(provider->failures, attempt);
    }
}

TEST(PXLock, EmptyKeyBufferGivesUpWithoutAskingAgain) {
    const LockKey key = passwordKey("secret", 5);
    const ReadPacket read = readPacket({1, 0, 0, {}, {key}});
    // An empty key buffer means the provider has given up. The lock then reports no failure and
    // does not ask again for the second record.
    auto provider = bindProvider(read.lock(), 1, {});
    EXPECT_EQ(decipher(read.packet->lock(), key, false), Status::LockRecordLocked);
    EXPECT_EQ(decipher(read.packet->lock(), key, false), Status::LockRecordLocked);
    EXPECT_EQ(provider->asked, 1);
    EXPECT_EQ(provider->failures, 0);
}

TEST(PXLock, RecordsThatCannotBeDecipheredAnswer2011) {
    const LockKey key = passwordKey("secret", 6);
    const LockKey plainKey{5, testenc::seededBytes(9, 30), ""};
    // No provider anywhere for the key's type.
    const ReadPacket lonely = readPacket({1, 0, 0, {}, {LockKey{7, key.contentKey, "x"}}});
    ASSERT_EQ(lonely.status, 0);
    EXPECT_EQ(decipher(lonely.packet->lock(), key, false), Status::LockRecordLocked);
    // A null lock also leaves the record locked instead of failing in another way.
    EXPECT_EQ(decipher(nullptr, key, false), Status::LockRecordLocked);

    // Content keys the cipher refuses, stored plain or unwrapped from a password.
    for (const std::size_t length : {std::size_t(0), std::size_t(73)}) {
        for (const std::uint8_t type : {std::uint8_t(5), std::uint8_t(1)}) {
            // Type 5 stores the content key as it is, while type 1 unwraps it with the password.
            // Both key lengths, 0 and 73, are refused by the cipher in either case.
            const LockKey bad{type, testenc::seededBytes(2, length), "secret"};
            const ReadPacket read = readPacket({1, 0, 0, {}, {bad}});
            ASSERT_EQ(read.status, 0) << length;
            auto provider = bindProvider(read.lock(), 1, testenc::sha1Of("secret"));
            Bytes data = {1, 2, 3};
            LockRecord record{data};
            EXPECT_EQ(decryptPlaneRecord(read.packet->lock(), {}, record), Status::LockRecordLocked)
                << length << " type " << int(type);
            // Even when the key itself is bad, the record's bytes are untouched.
            EXPECT_EQ(data, (Bytes{1, 2, 3}));
        }
    }
    EXPECT_EQ(decipher(readPacket({1, 0, 0, {}, {plainKey}}).packet->lock(), plainKey, false), 0)
        << "a stored content key needs no provider";
}

TEST(PXLock, SceneRecordsCarryTheirKeyIndex) {
    std::vector<LockKey> keys = {
        passwordKey("a", 10), {5, testenc::seededBytes(11, 20), ""}, passwordKey("a", 12)};
    // A scene lock, kind 3, with top and base 2 and a non-empty fourth field.
    const ReadPacket read = readPacket({3, 2, 2, {0, 0, 100, 100}, keys});
    ASSERT_EQ(read.status, 0);
    auto provider = bindProvider(read.lock(), 1, testenc::sha1Of("a"));
    PXLock* lock = read.packet->lock();
    // The stored index decides, whatever the subband's scale says.
    EXPECT_EQ(decipher(lock, keys[0], false, 0, 0), 0);
    // Subband 12 under scale base 2 would map to key 0. The records here name keys 1 and 2, and
    // those are the keys used.
    EXPECT_EQ(decipher(lock, keys[1], false, 12, 1), 0);
    EXPECT_EQ(decipher(lock, keys[2], false, 12, 2), 0);
    // Key 0 and key 2 each ask once. The stored key 1 never asks.
    EXPECT_EQ(provider->asked, 2);

    // 255 marks a record that is not enciphered; 3 names no key.
    Bytes data = {4, 5, 6};
    LockRecord open{data, 255};
    // Index 255 passes the record through untouched, with status 0.
    EXPECT_EQ(decryptPlaneRecord(lock, {}, open), 0);
    EXPECT_EQ(data, (Bytes{4, 5, 6}));
    // Index 3 is past the three keys. The larger values are also refused rather than wrapped or
    // truncated to a valid index.
    for (const std::uint32_t stored : {3u, 254u, 0xFFFFu, 0xFFFFFFFFu}) {
        LockRecord record{data, stored};
        EXPECT_EQ(decryptPlaneRecord(lock, {}, record), Status::LockRecordLocked) << stored;
    }
    EXPECT_EQ(lock->normaliseKeyIndex(255), -1);
    // Only 255 is rewritten: 7 comes back as it is, even though just three keys exist.
    EXPECT_EQ(lock->normaliseKeyIndex(7), 7);
}

TEST(PXLock, EncipheredRecordsRoundTripAndTakeTheirKeyIndex) {
    const LockKey plainKey{5, testenc::seededBytes(13, 24), ""};
    // Scene kind 3 with top 1 and base 1 maps subband 0 to key 1, subband 3 to key 0 and subband 7
    // to -1.
    const ReadPacket read = readPacket({3, 1, 1, {}, {plainKey, plainKey}});
    ASSERT_EQ(read.status, 0);
    const Bytes plain = testenc::seededBytes(14, 50);
    for (const std::uint8_t subband : {0, 3, 7}) {
        Bytes data = plain;
        // 99 is overwritten by encryption with the subband's own key index.
        LockRecord record{data, 99};
        EXPECT_EQ(encryptPlaneRecord(read.lock(), {subband}, record), 0);
        const std::int64_t index = read.lock().keyIndexOf({subband});
        // For subband 7 the index -1 becomes 0xFFFFFFFF when cast to 32 bits.
        EXPECT_EQ(record.keyIndex, std::uint32_t(index));
        // With a key, the bytes are Blowfish in 64-bit CFB mode under the content key. With no
        // key, they are left as plaintext.
        EXPECT_EQ(data, index < 0 ? plain : testenc::bfCfb64(plainKey.contentKey, plain, true));
        // Stored with a key-index width of one byte.
        record.keyIndex &= 0xFF;
        // Masking turns 0xFFFFFFFF into 255, the open-record marker, so subband 7 decrypts to its
        // unchanged bytes.
        EXPECT_EQ(decryptPlaneRecord(read.packet->lock(), {subband}, record), 0);
        EXPECT_EQ(data, plain);
    }
}

TEST(WX3SecurityPacket, DamagedPayloadsAreRefused) {
    const Bytes good =
        testenc::securityPayload({2, 1, 1, {}, {passwordKey("a", 1), passwordKey("a", 2)}});
    Bytes kind4 = good;
    // Byte 2 of the payload is the lock kind, as the three-byte cases below also show.
    kind4[2] = 4;
    const struct {
        const char* what;
        Bytes payload;
        bool oldLayout;
        int status;
    } cases[] = {
        {"kind 4", kind4, false, Status::WX3BadLock},
        {"kind 0", Bytes{1, 1, 0}, false, Status::WX3BadLock},
        {"no kind", Bytes{1, 1}, false, Status::WX3ShortRead},
        {"a key cut short", Bytes(good.begin(), good.end() - 1), false, Status::WX3BadLock},
        {"no scale record", Bytes{1, 1, 2, 0}, false, Status::WX3BadLock},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readPacket(c.payload, c.oldLayout).status, c.status) << c.what;

    // A length beyond the stream is refused before anything is allocated for it.
    WX3SecurityPacket packet(WX3PacketType(WX3PacketSecurity, 0, 0, 1, 1));
    auto in = memoryStreamWith(good);
    // A declared length of 2^40 bytes is far past the stream's end and is refused as a short read.
    EXPECT_EQ(packet.readPayload(*in, std::uint64_t(1) << 40), Status::WX3ShortRead);
}

TEST(WX3SecurityPacket, ContainerLoadsItAndWritesItBackByteForByte) {
    testenc::ImageRecord record;
    record.locked = true;
    // A key index one byte wide on the locked image record that goes with the security packet.
    record.keyIndexWidth = 1;
    for (const bool oldLayout : {false, true}) {
        const LockKey key = passwordKey("pw", 20);
        const Bytes bytes =
            testenc::ContainerWriter()
                .image(1, record)
                .packet(testenc::securityHeader(1, oldLayout),
                        testenc::securityPayload({3, 0, 2, {1, 2, 3, 4}, {key}, oldLayout}))
                .bytes();
        auto in = memoryStreamWith(bytes);
        WX3PacketDB db;
        ASSERT_EQ(db.read(*in), 0);
        WX3Packet* found = nullptr;
        // WX3Any matches any value in the middle fields, so the search depends only on the
        // security type and image 1.
        ASSERT_EQ(db.findPacket(WX3PacketType(WX3PacketSecurity, WX3Any, WX3Any, 1), found), 0);
        auto* security = dynamic_cast<WX3SecurityPacket*>(found);
        ASSERT_NE(security, nullptr);
        auto provider = bindProvider(*security->lock(), 1, testenc::sha1Of("pw"));
        // Deciphering unlocks key 0 of the loaded packet before it is written out and cloned.
        EXPECT_EQ(decipher(security->lock(), key, oldLayout, 0, 0), 0);

        auto out = memoryStreamWith({});
        ASSERT_EQ(db.write(*out), 0);
        // Unlocking changes nothing that is serialised, so both layouts are rewritten identically.
        EXPECT_EQ(fixtures::contentOf(*out), bytes) << oldLayout;
        const auto copy = security->clone();
        EXPECT_TRUE(copy->equals(*security));
        // The clone compares equal to the original, yet its key 0 is still locked although the
        // original's was just unlocked.
        EXPECT_FALSE(static_cast<WX3SecurityPacket&>(*copy).lock()->keyAt(0)->isUnlocked());
    }
}

} // namespace
} // namespace Parvix
