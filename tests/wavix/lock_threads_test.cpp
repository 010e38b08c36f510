/*
 * Tests locks and readers when several threads decode at once, and how readers check passwords.
 * LockedImage reads a scale lock and enciphers four records for each of the subbands 0 to 12 under
 * that subband's key. decodeAll deciphers copies of all of them and compares each result with its
 * plaintext. ReaderDouble binds its image's lock to the reader's own key scope and accepts a
 * password only when locksRefuseProvider finds no refusal. The tests check that each key is
 * unlocked once, that readers stay apart, that passwords can be replaced during decodes, that
 * password checks behave correctly, and that passwords never reach stdout or stderr.
 */
#include "core/PXStatus.h"
#include "support/fixtures/KeyProviders.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/LockEncoder.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/lock/WavixImageReaderInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using fixtures::CountingKeyProvider;
using testenc::Bytes;
using testenc::LockKey;
using testenc::LockRecipe;

// A locked image as a plane store sees it: its lock and its enciphered records.
struct LockedImage {
    // Kept so the constructor can encipher each record with the recipe's keys.
    LockRecipe recipe;
    std::unique_ptr<WX3SecurityPacket> packet;
    struct Record {
        std::uint8_t subband;
        Bytes plain;
        Bytes enciphered;
    };
    std::vector<Record> records;

    explicit LockedImage(LockRecipe lockRecipe) : recipe(std::move(lockRecipe)) {
        const Bytes payload = testenc::securityPayload(recipe);
        packet = std::make_unique<WX3SecurityPacket>(
            WX3PacketType(WX3PacketSecurity, 0, 0, 1, recipe.oldLayout ? 0 : 1));
        auto in = fixtures::memoryStreamWith(payload);
        EXPECT_EQ(packet->readPayload(*in, payload.size()), 0);
        // With scaleLock's top 3 and base 3, every subband from 0 to 12 maps to one of the four
        // keys, so all 52 records are enciphered.
        for (std::uint8_t s = 0; s <= 12; ++s) {
            for (std::uint32_t block = 0; block < 4; ++block) {
                // The seed s * 16 + block gives every record distinct bytes. Lengths run 20, 29,
                // 38 and 47.
                Record r{s, testenc::seededBytes(s * 16u + block, 20 + block * 9), {}};
                const std::int64_t key = packet->lock()->keyIndexOf({s});
                // A subband with no key keeps its plaintext, which is how the decoder receives
                // open records.
                r.enciphered = key < 0 ? r.plain
                                       : testenc::encipherRecord(recipe.keys[std::size_t(key)],
                                                                 recipe.oldLayout, r.plain);
                records.push_back(std::move(r));
            }
        }
    }

    // Deciphers every record; answers the first status that is not 0 (records that fail keep
    // their bytes).
    int decodeAll() const {
        for (const Record& r : records) {
            Bytes data = r.enciphered;
            LockRecord record{data};
            // Each call decodes a fresh copy, so concurrent calls never share a buffer.
            if (const int status = decryptPlaneRecord(packet->lock(), {r.subband}, record))
                return status;
            // A status of 0 with wrong bytes counts as a failure, marked -1.
            if (data != r.plain)
                return -1;
        }
        return 0;
    }
};

LockRecipe scaleLock(const std::string& password, bool oldLayout = false) {
    // Kind 2 with top and base 3. Four type-1 keys with distinct content keys of 16 to 19 bytes
    // all share one password.
    LockRecipe recipe{2, 3, 3, {}, {}, oldLayout};
    for (std::uint32_t k = 0; k < 4; ++k)
        recipe.keys.push_back({1, testenc::seededBytes(100 + k, 16 + k), password});
    return recipe;
}

// A reader as the reader issues will have it: its images' locks ask its own scope, and a
// password that opens none of them is refused.
class ReaderDouble : public WavixImageReaderInterface {
public:
    explicit ReaderDouble(LockRecipe recipe) : image(std::move(recipe)) {
        // Bound in the constructor, so the lock asks this reader's scope and no other.
        image.packet->lock()->bindScope(keyScope());
    }
    LockedImage image;
    int resolutionLevels() const override { return 0; }
    bool isLocked() const override { return true; }

protected:
    bool acceptsPassword(KeyProvider& provider) override {
        PXLock* locks[] = {image.packet->lock()};
        // Accepted only when no lock in the list refuses the provider.
        return !locksRefuseProvider(locks, provider);
    }
};

TEST(LockThreads, EightThreadsUnlockEachKeyOnceFromTheFirstRecord) {
    for (const bool oldLayout : {false, true}) {
        const LockedImage image(scaleLock("many", oldLayout));
        auto scope = std::make_shared<KeyProviderRegistryImp>();
        auto* provider = new CountingKeyProvider(1, testenc::sha1Of("many"));
        ASSERT_EQ(scope->registerProvider(PXSharedRef<KeyProvider>(provider)), 0);
        image.packet->lock()->bindScope(scope);

        // Every thread waits at the latch until all eight arrive, so the first records are
        // requested together.
        std::latch start(8);
        std::vector<int> statuses(8, -2);
        {
            // The jthreads join when this block closes, so statuses are complete before they are
            // checked.
            std::vector<std::jthread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    statuses[std::size_t(t)] = image.decodeAll();
                });
        }
        EXPECT_EQ(statuses, std::vector<int>(8, 0));
        // Four keys, one question each, even with eight threads racing on the first records.
        EXPECT_EQ(provider->asked, 4) << "one question per key, oldLayout " << oldLayout;
        EXPECT_EQ(provider->failures, 0);
    }
}

TEST(LockThreads, EachReaderOpensOnlyItsOwnImagesAndOutlivesTheOther) {
    // Kept on the heap so it can be replaced and destroyed while the other readers go on.
    auto first = std::make_unique<ReaderDouble>(scaleLock("first"));
    ReaderDouble second(scaleLock("second"));
    ASSERT_EQ(first->setPassword("first"), 0);
    ASSERT_EQ(second.setPassword("second"), 0);
    // Setting a reader's password registers nothing in the process-wide table.
    EXPECT_FALSE(findProvider(KeyProviderPassword)) << "passwords stay out of the process table";

    // Both readers decode at the same time, each through its own scope.
    std::jthread other([&] { EXPECT_EQ(first->image.decodeAll(), 0); });
    EXPECT_EQ(second.image.decodeAll(), 0);
    other.join();

    // One reader's password does not open the other's image.
    ReaderDouble third(scaleLock("second"));
    ASSERT_EQ(third.setPassword("second"), 0);
    // A new reader locked with "second" gets no password, so its scope is empty even though third
    // holds that same password.
    first = std::make_unique<ReaderDouble>(scaleLock("second"));
    EXPECT_EQ(first->image.decodeAll(), Status::LockRecordLocked);
    first.reset();
    // Destroying the other reader leaves third's scope and provider working.
    EXPECT_EQ(third.image.decodeAll(), 0);
}

TEST(LockThreads, NewPasswordsDuringDecodesLeaveNothingDangling) {
    ReaderDouble reader(scaleLock("steady"));
    ASSERT_EQ(reader.setPassword("steady"), 0);
    std::vector<int> statuses(4, -2);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                int status = 0;
                // Each thread stops at its first failing round, so a status that is not 0 is kept.
                for (int round = 0; round < 20 && status == 0; ++round)
                    status = reader.image.decodeAll();
                statuses[std::size_t(t)] = status;
            });
        // Fifty password replacements run while the decodes are in flight.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(reader.setPassword("steady"), 0);
    }
    EXPECT_EQ(statuses, std::vector<int>(4, 0));
}

TEST(LockThreads, TheProcessTableServesLookupsWhileProvidersChange) {
    const LockedImage image(scaleLock("table"));
    std::atomic<bool> stop = false;
    // Registers and unregisters a fresh provider in a loop until told to stop, so the table keeps
    // changing under the lookups.
    std::jthread registrar([&] {
        while (!stop) {
            const PXSharedRef<KeyProvider> provider(
                new CountingKeyProvider(1, testenc::sha1Of("table")));
            (void)registerProvider(provider);
            unregisterProvider(provider);
        }
    });
    // The lookups' answers are discarded; what matters is that they run while the table changes.
    for (int i = 0; i < 2000; ++i)
        (void)findProvider(KeyProviderPassword);
    stop = true;
}

TEST(ReaderPassword, WrongPasswordsAreRefusedAtOnceAndRightOnesUnlock) {
    const std::string longPassword(999, 'L');
    const struct {
        const char* what;
        std::string lockedWith;
        std::string given;
        int status;
    } cases[] = {
        {"wrong", "right", "wrong", Status::LockWrongPassword},
        {"right", "right", "right", 0},
        {"999 characters", longPassword, longPassword, 0},
        {"999 characters cut to 255", longPassword, longPassword.substr(0, 255),
         Status::LockWrongPassword},
    };
    for (const auto& c : cases) {
        ReaderDouble reader(scaleLock(c.lockedWith));
        EXPECT_EQ(reader.setPassword(c.given), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_NE(reader.passwordDelegate(), nullptr);
            EXPECT_EQ(reader.image.decodeAll(), 0) << c.what;
        } else {
            // A refused password leaves no delegate and no password provider in the reader's
            // scope.
            EXPECT_EQ(reader.passwordDelegate(), nullptr) << c.what;
            EXPECT_FALSE(reader.keyScope()->findProvider(KeyProviderPassword));
            EXPECT_EQ(reader.image.decodeAll(), Status::LockRecordLocked);
        }
    }
    // The check changes no state: a refused password leaves the keys to a right one.
    ReaderDouble reader(scaleLock("later"));
    // The refused first attempt does not block the right password that follows.
    EXPECT_EQ(reader.setPassword("early"), Status::LockWrongPassword);
    EXPECT_EQ(reader.setPassword("later"), 0);
    EXPECT_EQ(reader.image.decodeAll(), 0);
}

TEST(ReaderPassword, PasswordsReachNoOutput) {
    const std::string sentinel = "Sentinel-Pw-7f3a";
    // Captures both streams so any path that prints can be searched for the password.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        ReaderDouble refused(scaleLock("other"));
        EXPECT_EQ(refused.setPassword(sentinel), Status::LockWrongPassword);
        ReaderDouble accepted(scaleLock(sentinel));
        EXPECT_EQ(accepted.setPassword(sentinel), 0);
        EXPECT_EQ(accepted.image.decodeAll(), 0);
        ReaderDouble failing(scaleLock("third"));
        // Binding this lock to a scope with the wrong password runs the failure-reporting path.
        failing.image.packet->lock()->bindScope(accepted.keyScope());
        EXPECT_EQ(failing.image.decodeAll(), Status::LockRecordLocked);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(sentinel), std::string::npos);
    EXPECT_EQ(err.find(sentinel), std::string::npos);
}

} // namespace
} // namespace Parvix
