// The strict converters, checked against glibc's iconv(3) as an independent codec.
#include "support/path/PXTextEncoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace Parvix {
namespace {

// The iconv names carry an explicit byte order matching the host, so the raw bytes of a
// std::u16string or std::u32string can be handed to iconv, and its output compared with them, with
// no byte-order mark and no swapping.
constexpr bool kLittle = std::endian::native == std::endian::little;
const char* const kUtf16 = kLittle ? "UTF-16LE" : "UTF-16BE";
const char* const kUtf32 = kLittle ? "UTF-32LE" : "UTF-32BE";

// One iconv run: the bytes produced before it stopped, and the errno it stopped with.
struct IconvResult {
    std::string bytes;
    int error = 0; // 0, EILSEQ (illegal input) or EINVAL (input ends inside a sequence)
};

// Converts the whole input in one iconv call. When iconv stops at a bad or cut-off sequence, the
// bytes it converted before that point are already in the buffer. The result therefore holds the
// reference prefix, which the tests compare with the converters' own partial output.
IconvResult iconvConvert(const char* from, const char* to, const std::string& input) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, iconv_t(-1)) << from << " -> " << to;
    // No conversion used here gives more than four output bytes per input byte. An ASCII byte
    // becomes two UTF-16 bytes, and a four-byte UTF-32 unit becomes at most four UTF-8 bytes. So
    // the call does not stop for lack of room.
    std::string out(input.size() * 4 + 16, '\0');
    // iconv's signature takes a non-const char** for the input.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    IconvResult result;
    // errno is read at once, before iconv_close runs, so the stop reason is not overwritten.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == std::size_t(-1))
        result.error = errno;
    iconv_close(cd);
    // outLeft counts the unused tail, so this trims the buffer to what iconv wrote.
    out.resize(out.size() - outLeft);
    result.bytes = out;
    return result;
}

// Reinterprets the units as host-order bytes, the same layout as iconv's kUtf16 output.
std::string bytesOf(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The reverse of bytesOf; an odd trailing byte is dropped by the integer division.
std::u16string unitsOf(const std::string& bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

struct Utf8ToUtf16 {
    std::u16string text;
    PXConversionResult result;
};

// Runs convertUtf8ToUtf16 once over the whole string. Every UTF-8 sequence gives no more units
// than it has bytes (four bytes give a pair of two units), so one unit per byte plus one always
// fits.
Utf8ToUtf16 convert(const std::string& utf8) {
    std::u16string out(utf8.size() + 1, u'\0');
    const char* source = utf8.data();
    char16_t* target = out.data();
    // source and target are moved forward past what was converted; the resize below keeps only the
    // units written.
    const auto result =
        convertUtf8ToUtf16(source, utf8.data() + utf8.size(), target, out.data() + out.size());
    out.resize(std::size_t(target - out.data()));
    return {out, result};
}

struct Utf16ToUtf8 {
    std::string text;
    PXConversionResult result;
};

Utf16ToUtf8 convert(const std::u16string& utf16) {
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so three bytes per unit fit.
    std::string out(utf16.size() * 3 + 1, '\0');
    const char16_t* source = utf16.data();
    char* target = out.data();
    const auto result =
        convertUtf16ToUtf8(source, utf16.data() + utf16.size(), target, out.data() + out.size());
    out.resize(std::size_t(target - out.data()));
    return {out, result};
}

// Maps iconv's stop reason onto the converters' results. For example, input ending inside a
// sequence gives EINVAL, which maps to SourceExhausted. Any other value counts as a full
// conversion.
PXConversionResult expectedResult(int iconvError) {
    return iconvError == EILSEQ   ? PXConversionResult::SourceIllegal
           : iconvError == EINVAL ? PXConversionResult::SourceExhausted
                                  : PXConversionResult::Done;
}

// Valid scalar values, with the encoding boundaries and the edges of the surrogate range.
std::u32string sampleText(std::mt19937& random, std::size_t length) {
    static constexpr char32_t boundaries[] = {0x01,    0x7F,    0x80,    0x7FF,    0x800,
                                              0xD7FF,  0xE000,  0xFFFD,  0xFFFE,   0xFFFF,
                                              0x10000, 0x1F30D, 0xFFFFF, 0x10FFFF, 0x4E2D};
    // Each character comes from one of four sources with equal odds: the fixed edge list, ASCII,
    // the rest of the BMP, or the supplementary planes. Drawing from the list a quarter of the
    // time makes edge values frequent rather than rare.
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> boundary(0, std::size(boundaries) - 1);
    // The ASCII range starts at 1, so no NUL enters the text; the allocating forms below read
    // NUL-terminated strings and would stop there.
    std::uniform_int_distribution<char32_t> ascii(1, 0x7F), bmp(0x80, 0xFFFF),
        astral(0x10000, 0x10FFFF);
    std::u32string out;
    while (out.size() < length) {
        char32_t c = 0;
        switch (kind(random)) {
        case 0:
            c = boundaries[boundary(random)];
            break;
        case 1:
            c = ascii(random);
            break;
        case 2:
            c = bmp(random);
            break;
        default:
            c = astral(random);
            break;
        }
        // A BMP draw can land on a surrogate, which is no scalar value. Such a draw is dropped and
        // the loop draws again, so the text still reaches exactly length characters.
        if (c < 0xD800 || c > 0xDFFF)
            out += c;
    }
    return out;
}

// Round trip: iconv encodes random scalars to UTF-8 and to UTF-16, and each converter must turn
// one form into the other byte for byte.
TEST(TextEncoding, ValidTextAgreesWithIconvBothWays) {
    // A fixed seed draws the same texts on every run, so a failing round number can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Lengths cycle over the rounds: round 0 gives 1 character, round 39 gives 40, round 40
        // gives 1 again.
        const std::u32string scalars = sampleText(random, std::size_t(1 + round % 40));
        const std::string utf32(reinterpret_cast<const char*>(scalars.data()), scalars.size() * 4);
        const IconvResult utf8 = iconvConvert(kUtf32, "UTF-8", utf32);
        const IconvResult utf16 = iconvConvert(kUtf32, kUtf16, utf32);
        // ASSERT ends the test if iconv rejects the sample, since the comparisons below would then
        // be made against a truncated reference.
        ASSERT_EQ(utf8.error, 0);
        ASSERT_EQ(utf16.error, 0);

        const Utf8ToUtf16 wide = convert(utf8.bytes);
        EXPECT_EQ(wide.result, PXConversionResult::Done);
        EXPECT_EQ(bytesOf(wide.text), utf16.bytes) << "round " << round;
        const Utf16ToUtf8 narrow = convert(unitsOf(utf16.bytes));
        EXPECT_EQ(narrow.result, PXConversionResult::Done);
        EXPECT_EQ(narrow.text, utf8.bytes) << "round " << round;

        // the allocating forms give the same texts
        EXPECT_EQ(std::u16string(utf8ToUtf16(utf8.bytes.c_str()).get()), wide.text);
        EXPECT_EQ(std::string(utf16ToUtf8(wide.text.c_str()).get()), utf8.bytes);
        // These two expect the ANSI forms to return the UTF-8 bytes unchanged, that is, an ANSI
        // code page of UTF-8, as the last test also expects.
        EXPECT_EQ(std::string(utf8ToAnsi(utf8.bytes.c_str()).get()), utf8.bytes);
        EXPECT_EQ(std::string(ansiToUtf8(utf8.bytes.c_str()).get()), utf8.bytes);
        EXPECT_TRUE(isWellFormedUtf8(utf8.bytes.c_str()));
    }
}

// iconv gives the reference for each ill-formed input. The converter must report the same kind of
// stop and must have written exactly the units iconv produced before stopping.
TEST(TextEncoding, IllFormedUtf8StopsWhereIconvStops) {
    const std::string cases[] = {
        "ab\xC0\x80"
        "cd",                 // overlong NUL
        "ab\xC1\xBF",         // overlong two-byte form
        "ab\xE0\x80\x80",     // overlong three-byte form
        "ab\xE0\x9F\xBF",     // overlong just below U+0800
        "ab\xF0\x80\x80\x80", // overlong four-byte form
        "ab\xF0\x8F\xBF\xBF", // overlong just below U+10000
        "ab\xED\xA0\x80"
        "cd",                 // an encoded high surrogate
        "ab\xED\xBF\xBF",     // an encoded low surrogate
        "ab\xF4\x90\x80\x80", // U+110000
        "ab\xF5\x80\x80\x80", // a lead beyond U+10FFFF
        "ab\xFF",             //
        "ab\x80"
        "cd", // a stray continuation byte
        "ab\xC3"
        "A",                       // a continuation missing inside the text
        "ab\xE2\x82",              // the text ends inside a sequence
        "ab\xF0\x9F\x8C",          //
        "ab\xE2\x82\xACx\xE2\x28", // a good sequence, then a bad one
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(testing::PrintToString(input));
        const IconvResult reference = iconvConvert("UTF-8", kUtf16, input);
        // Each case must be rejected by iconv too, or it is not ill-formed by the reference.
        ASSERT_NE(reference.error, 0);
        const Utf8ToUtf16 ours = convert(input);
        // Cases where the text ends inside a sequence give EINVAL and so SourceExhausted; the rest
        // give SourceIllegal.
        EXPECT_EQ(ours.result, expectedResult(reference.error));
        EXPECT_EQ(bytesOf(ours.text), reference.bytes);
        EXPECT_FALSE(isWellFormedUtf8(input.c_str()));
        // The text form stops there too; the terminator ends any cut-off sequence.
        EXPECT_EQ(bytesOf(utf8ToUtf16(input.c_str()).get()), reference.bytes);
    }
}

// The same check for UTF-16 input; bytesOf gives host-order bytes, which match kUtf16, so iconv
// reads them directly.
TEST(TextEncoding, IllFormedUtf16StopsWhereIconvStops) {
    // In the third case the first high surrogate is followed by another high one, so it is
    // unpaired, and iconv stops after the 'a'.
    const std::u16string cases[] = {
        {u'a', u'b', char16_t(0xD800), u'c', u'd'}, // an unpaired high surrogate in the middle
        {u'a', u'b', char16_t(0xDC00), u'c'},       // a lone low surrogate
        {u'a', char16_t(0xDBFF), char16_t(0xDBFF), char16_t(0xDC00)}, // high, high, low
        {u'a', u'b', char16_t(0xD83C)},                               // the text ends inside a pair
    };
    for (const std::u16string& input : cases) {
        SCOPED_TRACE(testing::PrintToString(bytesOf(input)));
        const IconvResult reference = iconvConvert(kUtf16, "UTF-8", bytesOf(input));
        ASSERT_NE(reference.error, 0);
        const Utf16ToUtf8 ours = convert(input);
        EXPECT_EQ(ours.result, expectedResult(reference.error));
        EXPECT_EQ(ours.text, reference.bytes);
        EXPECT_EQ(std::string(utf16ToUtf8(input.c_str()).get()), reference.bytes);
    }
}

// Lenient mode writes each unpaired surrogate as the 3-byte form of its value (ED A0..BF xx),
// which strict UTF-8 refuses, and still pairs the surrogates that do pair.
TEST(TextEncoding, LenientUtf16KeepsUnpairedSurrogatesAsIllFormedUtf8) {
    // Each case holds the UTF-16 input, the exact bytes lenient mode must write, and whether
    // isWellFormedUtf8 accepts those bytes.
    struct Case {
        std::u16string input;
        std::string utf8;
        bool wellFormed;
    };
    const Case cases[] = {
        {{u'a', char16_t(0xD800), u'b'},
         "a\xED\xA0\x80"
         "b",
         false},
        {{u'a', char16_t(0xDC00)}, "a\xED\xB0\x80", false},
        {{char16_t(0xDBFF), char16_t(0xDBFF), char16_t(0xDC00)},
         "\xED\xAF\xBF\xF4\x8F\xB0\x80",
         false},
        {{u'a', char16_t(0xD83C)}, "a\xED\xA0\xBC", false},
        {u"a\U0001F30D", "a\xF0\x9F\x8C\x8D", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        // Three bytes per unit fit, since an unpaired surrogate takes three bytes and a pair takes
        // four for its two units.
        std::string out(c.input.size() * 3, '\0');
        const char16_t* source = c.input.data();
        char* target = out.data();
        // Lenient mode reports Done even for unpaired surrogates, where the strict form above
        // stops.
        EXPECT_EQ(convertUtf16ToUtf8(source, c.input.data() + c.input.size(), target,
                                     out.data() + out.size(), PXConversionMode::Lenient),
                  PXConversionResult::Done);
        out.resize(std::size_t(target - out.data()));
        EXPECT_EQ(out, c.utf8);
        const auto text = utf16ToUtf8(c.input.c_str(), PXConversionMode::Lenient);
        EXPECT_EQ(std::string(text.get()), c.utf8);
        EXPECT_EQ(isWellFormedUtf8(text.get()), c.wellFormed);
    }
}

// On a full target the converter stops at a sequence boundary and leaves source and target there,
// so a caller can resume with more room.
TEST(TextEncoding, AFullTargetStopsBeforeTheSequenceThatDoesNotFit) {
    const std::string euro = "a\xE2\x82\xAC";
    char16_t one[1];
    const char* source = euro.data();
    char16_t* target = one;
    // The single unit holds the 'a'; the three-byte sequence after it would need a second unit.
    EXPECT_EQ(convertUtf8ToUtf16(source, euro.data() + euro.size(), target, one + 1),
              PXConversionResult::TargetFull);
    // The source stops right after the 'a', so the next call reads the whole cut sequence again.
    EXPECT_EQ(source, euro.data() + 1);
    EXPECT_EQ(target, one + 1);

    // One supplementary character takes two UTF-16 units and four UTF-8 bytes, one more than the
    // three-byte target holds.
    const std::u16string globe = u"\U0001F30D";
    char three[3];
    const char16_t* wide = globe.data();
    char* narrow = three;
    EXPECT_EQ(convertUtf16ToUtf8(wide, globe.data() + globe.size(), narrow, three + 3),
              PXConversionResult::TargetFull);
    // No part of the pair is written, so neither pointer moves.
    EXPECT_EQ(wide, globe.data());
    EXPECT_EQ(narrow, three);
}

// The allocating forms return null for null input, and the check gives false for null but true for
// the empty string.
TEST(TextEncoding, NullInputsGiveNull) {
    EXPECT_EQ(utf16ToUtf8(nullptr), nullptr);
    EXPECT_EQ(utf8ToUtf16(nullptr), nullptr);
    EXPECT_EQ(ansiToUtf8(nullptr), nullptr);
    EXPECT_EQ(utf8ToAnsi(nullptr), nullptr);
    EXPECT_FALSE(isWellFormedUtf8(nullptr));
    EXPECT_TRUE(isWellFormedUtf8(""));
}

TEST(TextEncoding, AnsiTextOfThreeBytesPerUnitSurvives) {
    // Every character here takes three bytes in the ANSI (UTF-8) code page and one UTF-16 unit.
    const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xE8\xB7\xAF\xE5\xBE\x84";
    // All twelve bytes must come back, not a shorter prefix.
    EXPECT_EQ(std::string(utf8ToAnsi(cjk.c_str()).get()), cjk);
}

} // namespace
} // namespace Parvix
