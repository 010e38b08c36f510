/*
 * Checks that cFormat writes numbers in C notation while the fixture's decimal-comma locale is in
 * force, and that cutUtf8 shortens text to a byte limit without splitting a multi-byte UTF-8
 * character.
 */
#include "support/util/PXCFormat.h"

#include "support/fixtures/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace Parvix {
namespace {

using CFormatLocale = fixtures::DecimalCommaLocaleTest;

TEST_F(CFormatLocale, FormatsInCNotationUnderADecimalCommaLocale) {
    char own[16];
    // The process's own snprintf runs first to show the fixture really switched the locale, so the
    // cFormat results below prove that it does not follow it.
    std::snprintf(own, sizeof own, "%.1f", 0.5);
    EXPECT_STREQ(own, "0,5") << "the user's locale should be in force around the call";
    EXPECT_EQ(cFormat("Native %.3f %.3f", 548916.525, -0.5), "Native 548916.525 -0.500");
    EXPECT_EQ(cFormat("%d x %d", 12, 7), "12 x 7");
    EXPECT_EQ(cFormat("%s", ""), "");
}

TEST(CutUtf8, CutsBetweenCharacters) {
    struct Case {
        const char* text;
        std::size_t max;
        const char* expected;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xC2\xB0"
         "b",
         2, "a"}, // the degree sign's two bytes stay together
        {"a\xC2\xB0"
         "b",
         3, "a\xC2\xB0"},
        {"\xE2\x82\xAC", 2, ""},
        {"", 0, ""},
    };
    // With a limit of 2, the three-byte character of the fifth case cannot fit whole, so nothing
    // is kept.
    for (const Case& c : cases)
        EXPECT_EQ(cutUtf8(c.text, c.max), c.expected) << c.text << " " << c.max;
}

} // namespace
} // namespace Parvix
