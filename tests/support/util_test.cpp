/*
 * Checks the support helpers against hand-worked values: the PXMinStdRandom generator's sequence,
 * seed clamping and range reduction, smallestPrimeAbove, the ASCII-only text and hex helpers (also
 * under a Turkish LC_CTYPE fixture), the atomic helpers under four contending threads, and
 * PXStatusDetail records beside the process-wide status detail calls. Generator states are
 * successive products by 16807 modulo 2^31 − 1, so each expected number can be recomputed in
 * 64-bit arithmetic, as one test does. The tests share no state.
 */
#include "support/fixtures/TurkishLocale.h"
#include "support/path/PXFilePath.h"
#include "support/util/PXAtomic.h"
#include "support/util/PXMinStdRandom.h"
#include "support/util/PXStatusDetail.h"
#include "support/util/PXText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

TEST(MinStdRandom, SequenceFromSeedOne) {
    // A range of 0 leaves next() returning the whole state, so each expected value is the previous
    // one times 16807 modulo 2^31 − 1: 282475249 × 16807 mod 2147483647 = 1622650073.
    PXMinStdRandom random(0);
    random.seed(1);
    // Seeding advances twice: 16807, then 282475249.
    EXPECT_EQ(random.state(), 282475249);
    EXPECT_EQ(random.next(), 1622650073);
    EXPECT_EQ(random.next(), 984943658);
    EXPECT_EQ(random.next(), 1144108930);
}

TEST(MinStdRandom, DegenerateSeedsActLikeOne) {
    // 0 and 2147483647 reduce to 0, and −5 stays negative; each is expected to become 1, giving
    // the state 16807² = 282475249.
    for (std::int32_t s : {0, -5, 2147483647, 1}) {
        PXMinStdRandom random(0);
        random.seed(s);
        EXPECT_EQ(random.state(), 282475249) << "seed " << s;
    }
    PXMinStdRandom random(0);
    random.seed(-2147483647 - 1); // INT32_MIN mod (2^31 - 1) = -1, so it is clamped to 1 too
    EXPECT_EQ(random.state(), 282475249);
}

TEST(MinStdRandom, StaysInsideRangeAndMatchesLongArithmetic) {
    PXMinStdRandom random(255);
    random.seed(12345);
    // The reference repeats the two advances made by seeding; a product of at most about 3.6 ×
    // 10^13 fits in 64 bits.
    std::int64_t reference = 12345;
    reference = reference * 16807 % 2147483647;
    reference = reference * 16807 % 2147483647;
    for (int i = 0; i < 10000; ++i) {
        reference = reference * 16807 % 2147483647;
        const std::int32_t value = random.next();
        // next() answers the full state reduced modulo the range 255.
        ASSERT_EQ(value, reference % 255);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 255);
    }
    // A non-positive range is reported as the full modulus 2^31 − 1.
    random.setRange(-3);
    EXPECT_EQ(random.range(), 2147483647);
}

TEST(SmallestPrimeAbove, Table) {
    // "Above" is strict, so 2 gives 3 and 99990 gives the prime 99991; from 99991 on the answer is
    // 0.
    const std::pair<unsigned, unsigned> cases[] = {
        {0, 2},    {1, 2},         {2, 3},     {3, 5},           {24, 29},
        {97, 101}, {99990, 99991}, {99991, 0}, {4000000000u, 0},
    };
    for (auto [n, prime] : cases)
        EXPECT_EQ(smallestPrimeAbove(n), prime) << "n = " << n;
}

TEST(TextHelpers, CaseAndConversions) {
    EXPECT_TRUE(equalsIgnoringCase("File", "file"));
    EXPECT_FALSE(equalsIgnoringCase("File", "files"));
    EXPECT_FALSE(equalsIgnoringCase("a", nullptr));
    EXPECT_TRUE(equalsIgnoringCase(static_cast<const char*>(nullptr), nullptr));
    // The std::string overload compares every byte, past the embedded NUL, so the differing third
    // byte decides.
    EXPECT_FALSE(equalsIgnoringCase(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_TRUE(equalsIgnoringCase(std::string("HTTP"), std::string("http")));

    EXPECT_EQ(stringFromText(nullptr), "");
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(intToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(lowerCaseString("GetImage.WX3"), "getimage.wx3");
    EXPECT_EQ(lowerCaseString(nullptr), "");
}

using TurkishUser = fixtures::TurkishLocaleTest;

// Extensions and keys must match for every user, whatever locale GTK has set.
TEST_F(TurkishUser, CaseFoldingIsAsciiOnly) {
    // Asserting the fixture's locale first keeps the cases below from passing under the default
    // locale, where they would prove nothing.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), kLocaleName);
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Non-ASCII byte sequences must match byte for byte: nothing outside A–Z is folded.
    const Case cases[] = {
        {"TIF", "tif", true},
        {"tif", "TIF", true},
        {"GetImage.WX3", "GETIMAGE.wx3", true},
        {"I", "\xC4\xB1", false}, // dotless i is no ASCII letter
        {"\xC4\xB0", "i", false}, // nor is dotted capital I
        {"\xC4\xB0", "\xC4\xB0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsIgnoringCase(std::string(c.a), std::string(c.b)), c.equal);
    }
    EXPECT_EQ(lowerCaseString("TIF"), "tif");
    // Only the ASCII letters are lowered; the trailing non-ASCII bytes come back unchanged.
    EXPECT_EQ(lowerCaseString("IMAGE.TIFF \xC4\xB0\xC3\x87"), "image.tiff \xC4\xB0\xC3\x87");
}

TEST(TextHelpers, HexEncodeUpper) {
    const std::uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x7b};
    char out[9] = "........";
    // The range form writes two upper-case hex digits per byte, here four characters for 0x0A and
    // 0xFF, and leaves the rest of out as it was.
    hexEncodeUpper(bytes, bytes + 2, out);
    EXPECT_STREQ(out, "0AFF...."); // no terminator is written
    EXPECT_EQ(hexEncodeUpper(bytes, 4), "0AFF007B");
    EXPECT_EQ(hexEncodeUpper(bytes, 0), "");
}

TEST(Atomics, CountsExactlyUnderContention) {
    int counter = 0;
    std::vector<std::thread> threads;
    // Two even-numbered threads add 20 000 each and two odd ones subtract 20 000 each, so only an
    // exact count of all 80 000 updates ends at 0.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t % 2 == 0)
                    atomicIncrement(&counter);
                else
                    atomicDecrement(&counter);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 0);
    // The exchange stores 7 only when the counter holds the expected 0; the second call finds 7
    // and leaves it.
    EXPECT_TRUE(atomicCompareExchange(&counter, 0, 7));
    EXPECT_FALSE(atomicCompareExchange(&counter, 0, 9));
    EXPECT_EQ(counter, 7);
}

TEST(StatusDetail, RecordKeepsCopiesInOrder) {
    PXStatusDetail detail(50505);
    EXPECT_EQ(detail.status(), 50505);
    detail.setContext("opening");
    detail.setContext("reading metadata"); // replaces
    detail.setContext("");                 // ignored
    detail.setContext(nullptr);            // ignored
    EXPECT_EQ(detail.context(), "reading metadata");

    char name[] = "a.wx3";
    // addParameter answers 0 when it stores a copy and 1 when it refuses empty or null text, which
    // leaves no entry.
    EXPECT_EQ(detail.addParameter(name), 0);
    std::strcpy(name, "b.wx3"); // the record holds a copy, not the caller's text
    EXPECT_EQ(detail.addParameter("17"), 0);
    EXPECT_EQ(detail.addParameter(""), 1);
    EXPECT_EQ(detail.addParameter(nullptr), 1);
    EXPECT_EQ(detail.parameters(), (std::vector<std::string>{"a.wx3", "17"}));
}

// The process-wide list never exists, so a text a record would refuse is accepted here too: an
// implementation that forwarded to a record would answer 1.
TEST(StatusDetail, ProcessListAcceptsAnyTextWithoutARecord) {
    pushStatusDetail(50505);
    setStatusDetailContext(50505, "x");
    addStatusDetailInt(3);
    addStatusDetailPath(PXFilePath());
    // Every text, empty and null included, is answered with 0.
    for (const char* text : {"text", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(addStatusDetailText(text), 0) << (text ? text : "null");
}

} // namespace
} // namespace Parvix
