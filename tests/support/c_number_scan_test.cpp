#include "support/fixtures/DecimalCommaLocale.h"
#include "support/util/PXCNumberScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace Parvix {
namespace {

constexpr int kNone = -1;
constexpr double kUntouched = -7.25;

struct ScanCase {
    std::string_view text;
    int length; // characters taken, kNone when no number starts the text
    double value;
};

void expectScan(const ScanCase& c) {
    SCOPED_TRACE(std::string(c.text));
    double value = kUntouched;
    const char* first = c.text.data();
    const char* end = scanCDouble(first, first + c.text.size(), value);
    if (c.length == kNone) {
        EXPECT_EQ(end, nullptr);
        EXPECT_EQ(value, kUntouched);
        return;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - first, c.length);
    if (std::isnan(c.value))
        EXPECT_TRUE(std::isnan(value));
    else
        EXPECT_EQ(value, c.value);
}

TEST(CDoubleScan, NumbersAsPercentLfReadsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScanCase cases[] = {
        {"42", 2, 42},
        {" \t\n\v\f\r-2.5E-1x", 13, -0.25},
        {"+.5", 3, 0.5},
        {"5.", 2, 5},
        {"1.e2", 4, 100},
        {"0x1.8p1", 7, 3},
        {"-0X.8P-1", 8, -0.25},
        {"0x10", 4, 16},
        {"00x1", 2, 0}, // only "0x" opens hexadecimal notation
        {"1e5e", 3, 1e5},
        {"1,5", 1, 1}, // the decimal point is '.' in every locale
        {"INF", 3, inf},
        {"-Infinity!", 9, -inf},
        {"infx", 3, inf},
        {"nan", 3, nan},
        {"NaN(q_1)z", 8, nan},
        {"nanq", 3, nan},
        {"1e400", 5, inf},
        {"-1e400", 6, -inf},
        {"1e-400", 6, 0},
        {"0x1p99999999999999999999", 24, inf},
        {"0.0000000000000000000000000000001e-300", 38, 0},
        {"4.9406564584124654e-324", 23, 4.9406564584124654e-324},
    };
    for (const ScanCase& c : cases)
        expectScan(c);
}

// The longest text that is or could still become a number is taken: when it stops short of
// one, there is none, even where a shorter piece of it would be a number.
TEST(CDoubleScan, BeginningsOfNumbersAreNone) {
    const ScanCase cases[] = {
        {"", kNone, 0},      {"   ", kNone, 0},  {"+", kNone, 0},       {"-", kNone, 0},
        {"+-1", kNone, 0},   {".", kNone, 0},    {".e5", kNone, 0},     {"abc", kNone, 0},
        {"0x", kNone, 0},    {"0xg", kNone, 0},  {"0x.", kNone, 0},     {"0x.p1", kNone, 0},
        {"1e", kNone, 0},    {"1e+", kNone, 0},  {"1e x", kNone, 0},    {"0x1p", kNone, 0},
        {"0x1p-", kNone, 0}, {"i", kNone, 0},    {"infinit", kNone, 0}, {"infin 1", kNone, 0},
        {"na", kNone, 0},    {"nan(", kNone, 0}, {"nan(ab", kNone, 0},  {"nan(a b)", kNone, 0},
    };
    for (const ScanCase& c : cases)
        expectScan(c);
    // The end given bounds the text: a number cut there is a beginning too.
    const std::string_view text = "1e5";
    double value = kUntouched;
    EXPECT_EQ(scanCDouble(text.data(), text.data() + 2, value), nullptr);
    EXPECT_EQ(value, kUntouched);
}

using CDoubleScanInDecimalCommaLocale = fixtures::DecimalCommaLocaleTest;

TEST_F(CDoubleScanInDecimalCommaLocale, PointStaysTheDecimalPoint) {
    expectScan({"1.5", 3, 1.5});
    expectScan({"1,5", 1, 1});
    expectScan({"0x1.8p0", 7, 1.5});
}

} // namespace
} // namespace Parvix
