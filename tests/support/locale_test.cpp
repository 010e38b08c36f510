/*
 * Tests PXLocaleGuard under a fixture that leaves a decimal-comma numeric locale in effect. The
 * locale is read back by formatting a number. One test runs a guard on a worker thread while the
 * main thread prints, to show the switch stays on that thread. The others check that restore()
 * brings back the comma, that refused switches change nothing, and that strtod follows the guard.
 */
#include "core/PXStatus.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/lock/PXLocaleGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>

namespace Parvix {
namespace {

// Formats with one decimal through snprintf, so the separator in the result shows which LC_NUMERIC
// the calling thread sees: "1,5" under the fixture's locale, "1.5" under "C".
std::string printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

using DecimalCommaLocale = fixtures::DecimalCommaLocaleTest;

TEST_F(DecimalCommaLocale, GuardSwitchesOnlyTheCallingThread) {
    ASSERT_EQ(printed(1.5), "1,5");

    // The two latches make the main thread print only while the worker still holds its guard, and
    // keep that guard alive until the print is done.
    std::latch guarded(1);
    std::latch otherChecked(1);
    std::string inside, afterRestore, other;
    std::thread worker([&] {
        {
            PXLocaleGuard guard;
            ASSERT_EQ(guard.set(LC_NUMERIC, "C"), 0);
            inside = printed(2.5);
            guarded.count_down();
            otherChecked.wait(); // keep the guard while the other thread prints
        }
        // This runs after the guard's scope has closed; a comma here shows the guard's destructor
        // put the worker back on the fixture's locale.
        afterRestore = printed(3.5);
    });
    guarded.wait();
    other = printed(4.5);
    otherChecked.count_down();
    worker.join();

    EXPECT_EQ(inside, "2.5");
    EXPECT_EQ(other, "4,5"); // the guard on the worker left this thread's locale alone
    EXPECT_EQ(afterRestore, "3,5");
    EXPECT_EQ(printed(1.5), "1,5");
}

TEST_F(DecimalCommaLocale, RestoreAndRefusedNames) {
    PXLocaleGuard guard;
    EXPECT_EQ(guard.set(LC_NUMERIC, "C"), 0);
    EXPECT_EQ(printed(0.5), "0.5");
    guard.restore();
    EXPECT_EQ(printed(0.5), "0,5");
    guard.restore(); // a second restore switches nothing

    // An unmatched name, an unknown category and a null name each return LocaleSwitchFailed and
    // leave the comma locale in effect.
    EXPECT_EQ(guard.set(LC_NUMERIC, "xx_NOWHERE.UTF-8"), Status::LocaleSwitchFailed);
    EXPECT_EQ(printed(0.5), "0,5");
    EXPECT_EQ(guard.set(12345, "C"), Status::LocaleSwitchFailed);
    EXPECT_EQ(guard.set(LC_NUMERIC, nullptr), Status::LocaleSwitchFailed);
    EXPECT_EQ(printed(0.5), "0,5");
}

TEST_F(DecimalCommaLocale, ParsingUnderTheGuardReadsPoints) {
    PXLocaleGuard guard;
    ASSERT_EQ(guard.set(LC_NUMERIC, "C"), 0);
    EXPECT_DOUBLE_EQ(std::strtod("2.25", nullptr), 2.25);
    guard.restore();
    EXPECT_DOUBLE_EQ(std::strtod("2,25", nullptr), 2.25);
}

} // namespace
} // namespace Parvix
