// ASCII case folding of names, schemes, extensions and registry values, in UTF-8 bytes and in
// UTF-16 units: only 'A'-'Z' and 'a'-'z' meet, whatever the user's locale.
#include "platform/locale/AsciiCase.h"
#include "support/fixtures/TurkishLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string_view>

namespace Parvix::platform {
namespace {

struct FoldCase {
    std::string_view a;
    std::string_view b;
    std::u16string_view a16;
    std::u16string_view b16;
    bool equal;
};

// The same pairs in UTF-8 and in UTF-16.
constexpr FoldCase kFoldCases[] = {
    {"", "", u"", u"", true},
    {"file", "FILE", u"file", u"FILE", true},
    {"GetImage.WX3", "getimage.wx3", u"GetImage.WX3", u"getimage.wx3", true},
    {"AZaz", "azAZ", u"AZaz", u"azAZ", true},
    {"http", "https", u"http", u"https", false},
    {"https", "http", u"https", u"http", false},
    {"a", "", u"a", u"", false},
    // The neighbours of the letters are no letters: '@' and '`', '[' and '{', ']' and '}'.
    {"@", "`", u"@", u"`", false},
    {"[", "{", u"[", u"{", false},
    {"]", "}", u"]", u"}", false},
    // Dotless i and dotted capital I, which a Turkish locale pairs with 'I' and 'i'.
    {"I", "\xC4\xB1", u"I", u"\u0131", false},
    {"\xC4\xB0", "i", u"\u0130", u"i", false},
    {"f\xC4\xB1le", "FILE", u"f\u0131le", u"FILE", false},
    {"\xC4\xB0", "\xC4\xB0", u"\u0130", u"\u0130", true},
    // Latin-1 and fullwidth letters keep their case.
    {"\xC3\x80", "\xC3\xA0", u"\u00C0", u"\u00E0", false},
    {"\xEF\xBC\xA1", "\xEF\xBD\x81", u"\uFF21", u"\uFF41", false},
    // A byte or unit that differs from an ASCII letter by 0x20 is not its other case.
    {"\xC1", "\xE1", u"\u0141", u"\u0161", false},
};

static_assert(equalsAsciiCase("Wavix", "wAVIX"));
static_assert(equalsAsciiCase(u"Wavix", u"wAVIX"));
static_assert(!equalsAsciiCase("\xC4\xB1", "I"));
static_assert(asciiLower('Q') == 'q' && asciiLower('\xD1') == '\xD1');

void expectFolding() {
    for (const FoldCase& c : kFoldCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(equalsAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsAsciiCase(c.b, c.a), c.equal);
        EXPECT_EQ(equalsAsciiCase(c.a16, c.b16), c.equal);
        EXPECT_EQ(equalsAsciiCase(c.b16, c.a16), c.equal);
    }
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        const bool upper = byte >= 'A' && byte <= 'Z';
        EXPECT_EQ(asciiLower(c), upper ? char(byte + 32) : c) << byte;
    }
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
    expectFolding();
}

using AsciiCaseTurkish = fixtures::TurkishLocaleTest;

// GTK sets the user's locale at start-up; the folding must not follow it.
TEST_F(AsciiCaseTurkish, OnlyAsciiLettersFoldUnderATurkishLocale) {
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), kLocaleName);
    expectFolding();
}

} // namespace
} // namespace Parvix::platform
