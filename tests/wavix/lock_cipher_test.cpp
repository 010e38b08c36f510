/*
 * Tests for the lock's cryptographic parts: SHA-1 (one-shot and incremental), the Blowfish key
 * schedule, block encryption and 64-bit cipher feedback, and the Encryption class that runs cipher
 * feedback from a fixed vector and unwraps and verifies image keys. Results are checked against
 * fixed vectors, against testenc reference functions over many seeded inputs, and against the
 * openssl command-line tool run through popen. The hex helpers turn digests and blocks into
 * uppercase strings so mismatches print readably.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/fixtures/TempDir.h"
#include "testenc/LockEncoder.h"
#include "wavix/lock/Blowfish.h"
#include "wavix/lock/Encryption.h"
#include "wavix/lock/LockConstants.h"
#include "wavix/lock/Sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace Parvix {
namespace {

using testenc::Bytes;

// Reads pairs of hex digits; a lone trailing digit is dropped, and a non-hex pair makes std::stoi
// throw.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string toHex(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte becomes two uppercase digits; the three-char buffer holds them plus the
        // terminating NUL.
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

std::string sha1Hex(const Bytes& bytes) {
    Sha1Digest digest;
    computeSha1(bytes.data(), bytes.size(), digest);
    return toHex(digest.data(), digest.size());
}

// Reads the command's standard output in 256-byte chunks. If popen fails the result is an empty
// string, so the comparison that uses it fails rather than crashes. The exit status is ignored.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The cases include the empty message and a million-byte message that spans many blocks; on
// failure the message size is printed.
TEST(Sha1, PublishedVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1Hex(Bytes(c.message.begin(), c.message.end())), c.digest) << c.message.size();
}

// Lengths 0 to 300 cross SHA-1's 64-byte block and its 56-byte padding boundary several times.
// Each message is also hashed in two updates split at a random cut, which must match the one-shot
// reference.
TEST(Sha1, EqualsLibcryptoOverEveryPaddingBoundaryAndAcrossSplitUpdates) {
    std::mt19937 random(17);
    for (std::size_t n = 0; n <= 300; ++n) {
        const Bytes message = testenc::seededBytes(std::uint32_t(n), n);
        const Bytes reference = testenc::sha1Of(message);
        EXPECT_EQ(sha1Hex(message), toHex(reference.data(), reference.size())) << n;
        Sha1Context context;
        sha1Init(context);
        // For n ≥ 1 the cut lies in 0..n−1; for n = 0 it is 0, which avoids a modulo by zero.
        const std::size_t cut = n ? random() % n : 0;
        sha1Update(context, message.data(), cut);
        sha1Update(context, message.data() + cut, n - cut);
        Sha1Digest digest;
        sha1Final(context, digest);
        EXPECT_EQ(Bytes(digest.begin(), digest.end()), reference) << n << " cut at " << cut;
    }
}

TEST(Sha1, AgreesWithTheOpensslTool) {
    fixtures::TempDir dir;
    const std::string path = dir.path() + "/message";
    const Bytes message = testenc::seededBytes(99, 1000);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()), std::streamsize(message.size()));
    // With -r the tool prints the digest first, so its first 40 characters are the hex digest. The
    // tool prints lowercase, hence the lowering of ours.
    const std::string out = commandOutput("openssl dgst -sha1 -r '" + path + "'");
    std::string hex = sha1Hex(message);
    for (char& c : hex)
        c = char(std::tolower(c));
    EXPECT_EQ(out.substr(0, 40), hex);
}

std::string encryptBlock(const Bytes& key, std::string_view plainHex) {
    BlowfishSchedule schedule;
    blowfishSetKey(schedule, key.size(), key.data());
    const Bytes plain = fromHex(plainHex);
    // The first eight plaintext bytes are packed big-endian into the left and right halves. The
    // first byte is widened to 32 bits so shifting it by 24 cannot overflow a signed int.
    std::uint32_t l = std::uint32_t(plain[0]) << 24 | plain[1] << 16 | plain[2] << 8 | plain[3];
    std::uint32_t r = std::uint32_t(plain[4]) << 24 | plain[5] << 16 | plain[6] << 8 | plain[7];
    blowfishEncryptBlock(l, r, schedule);
    char out[17];
    // Two halves of eight hex digits each, plus NUL, need 17 chars.
    std::snprintf(out, sizeof out, "%08X%08X", l, r);
    return out;
}

TEST(Blowfish, PublishedBlockVectors) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encryptBlock(fromHex(c.key), c.plain), c.cipher) << c.key;
}

TEST(Blowfish, PublishedVariableKeyVectors) {
    const Bytes longKey = fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // Each prefix of the 24-byte key, of length n from 1 to 24, encrypts the same block, so
    // expected[n−1] belongs to key length n.
    for (std::size_t n = 1; n <= 24; ++n)
        EXPECT_EQ(
            encryptBlock(Bytes(longKey.begin(), longKey.begin() + long(n)), "FEDCBA9876543210"),
            expected[n - 1])
            << n;
}

TEST(Blowfish, PublishedCipherFeedbackCase) {
    const Bytes key = fromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    BlowfishSchedule schedule;
    blowfishSetKey(schedule, key.size(), key.data());
    const std::string text = "7654321 Now is the time for ";
    Bytes data(text.begin(), text.end());
    // With the appended zero the data is 29 bytes, not a multiple of 8, so the final partial block
    // exercises position tracking within the register.
    data.push_back(0);
    const Bytes vector = fromHex("FEDCBA9876543210");
    std::array<std::uint8_t, 8> reg;
    std::copy(vector.begin(), vector.end(), reg.begin());
    int position = 0;
    // Encrypts in place. reg and position carry state between calls, which is why both are reset
    // before decrypting.
    blowfishCfb64(data.data(), data.data(), data.size(), schedule, reg, position, true);
    EXPECT_EQ(toHex(data.data(), data.size()),
              "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    reg = {};
    std::copy(vector.begin(), vector.end(), reg.begin());
    position = 0;
    blowfishCfb64(data.data(), data.data(), data.size(), schedule, reg, position, false);
    // The trailing zero byte is left out of the comparison.
    EXPECT_EQ(std::string(data.begin(), data.end() - 1), text);
}

TEST(Encryption, EqualsLibcryptoForRandomKeysAndRuns) {
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        // Key lengths of 1..72 stay inside the usable range that KeyLengthLimits checks; run
        // lengths are 0..300.
        const std::size_t keyLength = 1 + random() % 72;
        const std::size_t runLength = random() % 301;
        const Bytes key = testenc::seededBytes(random(), keyLength);
        const Bytes plain = testenc::seededBytes(random(), runLength);
        Encryption cipher;
        cipher.setKey(key.data(), key.size());
        Bytes data = plain;
        cipher.encrypt(data.data(), data.size());
        // ASSERT stops the loop at the first mismatching round, and the message gives its key and
        // run lengths.
        ASSERT_EQ(data, testenc::bfCfb64(key, plain, true)) << keyLength << " " << runLength;
        cipher.decrypt(data.data(), data.size());
        ASSERT_EQ(data, plain);
    }
}

TEST(Encryption, AgreesWithTheOpensslTool) {
    fixtures::TempDir dir;
    const std::string path = dir.path() + "/plain";
    const Bytes plain = testenc::seededBytes(3, 77);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), std::streamsize(plain.size()));
    const Bytes key = testenc::seededBytes(4, 16);
    // -nosalt with -K and -iv makes the tool use the raw key and vector without deriving them from
    // a password. The vector is the fixed one Encryption starts from. od and tr turn the output
    // into one unbroken lowercase hex string.
    const std::string command =
        "openssl enc -bf-cfb -provider legacy -provider default -nosalt -K " +
        toHex(key.data(), key.size()) + " -iv " +
        toHex(LockFeedbackVector.data(), LockFeedbackVector.size()) + " -in '" + path +
        "' | od -An -v -tx1 | tr -d ' \\n'";
    Bytes data = plain;
    Encryption cipher;
    cipher.setKey(key.data(), key.size());
    cipher.encrypt(data.data(), data.size());
    std::string hex = toHex(data.data(), data.size());
    for (char& c : hex)
        c = char(std::tolower(c));
    EXPECT_EQ(commandOutput(command), hex);
}

// Every call restarts from the fixed vector. Decrypting the halves separately therefore recovers
// only the first 10 bytes, because the second call does not continue the feedback state.
TEST(Encryption, EveryCallRestartsFromTheFixedVector) {
    const Bytes key = testenc::seededBytes(8, 16);
    const Bytes plain = testenc::seededBytes(9, 20);
    Encryption cipher;
    cipher.setKey(key.data(), key.size());
    Bytes whole = plain;
    cipher.encrypt(whole.data(), whole.size());

    Bytes halves = whole;
    cipher.decrypt(halves.data(), 10);
    cipher.decrypt(halves.data() + 10, 10);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 10, halves.begin()));
    EXPECT_FALSE(std::equal(plain.begin() + 10, plain.end(), halves.begin() + 10));

    Bytes once = whole;
    cipher.decrypt(once.data(), once.size());
    EXPECT_EQ(once, plain);
}

TEST(Encryption, KeyLengthLimits) {
    // Length 0 is empty, 1 through 72 are usable, and 73 is too long; empty key text also reports
    // KeyEmpty.
    EXPECT_EQ(Encryption::keyLengthStatus(0), Encryption::KeyEmpty);
    EXPECT_EQ(Encryption::keyLengthStatus(1), Encryption::KeyUsable);
    EXPECT_EQ(Encryption::keyLengthStatus(72), Encryption::KeyUsable);
    EXPECT_EQ(Encryption::keyLengthStatus(73), Encryption::KeyTooLong);
    EXPECT_EQ(Encryption::keyTextStatus(""), Encryption::KeyEmpty);

    const Bytes key = testenc::seededBytes(1, 73);
    Encryption cipher;
    EXPECT_NO_THROW(cipher.setKey(key.data(), 72));
    // Lengths 0 and 73 must throw SecurityException with LockKeyLength; ADD_FAILURE fires if
    // either is accepted.
    for (const std::size_t bad : {std::size_t(0), std::size_t(73)}) {
        try {
            cipher.setKey(key.data(), bad);
            ADD_FAILURE() << bad;
        } catch (const SecurityException& e) {
            EXPECT_EQ(e.status(), Status::LockKeyLength);
        }
    }
    // The refused key leaves the 72-byte one in place.
    Bytes data = testenc::seededBytes(2, 30);
    const Bytes plain = data;
    cipher.encrypt(data.data(), data.size());
    // Matching the reference under the 72-byte prefix shows the refused keys left the earlier key
    // in place.
    EXPECT_EQ(data, testenc::bfCfb64(Bytes(key.begin(), key.begin() + 72), plain, true));
}

TEST(Encryption, WithoutAKeyNothingChanges) {
    Encryption cipher;
    Bytes data = testenc::seededBytes(6, 40);
    const Bytes plain = data;
    // With no key, an encrypt and decrypt round trip must give back the input and hasKey must stay
    // false.
    cipher.encrypt(data.data(), data.size());
    cipher.decrypt(data.data(), data.size());
    EXPECT_EQ(data, plain);
    EXPECT_FALSE(cipher.hasKey());
}

TEST(Encryption, ImageKeyUnwrapsAndVerifiesWithTheRightKeyOnly) {
    const std::string keyText = testenc::passwordKeyText("right");
    const Bytes imageKey = testenc::seededBytes(12, 24);
    const auto fixture = testenc::imageKeyFixture(keyText, imageKey);

    Encryption right;
    right.setKeyText(keyText.c_str());
    // The blob is unwrapped with the key text, and the signature then checks the unwrapped key.
    // Key text from another password fails that check.
    right.unwrapImageKey(fixture.blob);
    EXPECT_TRUE(right.verifyImageKey(fixture.signature));

    Encryption wrong;
    const std::string wrongText = testenc::passwordKeyText("wrong");
    wrong.setKeyText(wrongText.c_str());
    wrong.unwrapImageKey(fixture.blob);
    EXPECT_FALSE(wrong.verifyImageKey(fixture.signature));

    // A missing or short signature never verifies, not even one stored plain.
    const Bytes plainText(LockKnownText.begin(), LockKnownText.end());
    Encryption none;
    EXPECT_FALSE(right.verifyImageKey({}));
    EXPECT_FALSE(
        right.verifyImageKey(Bytes(fixture.signature.begin(), fixture.signature.begin() + 31)));
    // An Encryption without a key verifies the known text itself, but not a copy that is one byte
    // short.
    EXPECT_TRUE(none.verifyImageKey(plainText));
    EXPECT_FALSE(none.verifyImageKey(Bytes(plainText.begin(), plainText.end() - 1)));

    try {
        // Unwrapping an empty blob throws SecurityException with LockKeyLength.
        right.unwrapImageKey({});
        ADD_FAILURE();
    } catch (const SecurityException& e) {
        EXPECT_EQ(e.status(), Status::LockKeyLength);
    }
}

} // namespace
} // namespace Parvix
