// The main of every test program. A test skipped because a tool, a display or a permission is
// missing has checked nothing, and a run that passes says otherwise. In CI (CI=true) such a skip
// fails the program; elsewhere the program answers 77, which CTest lists among the tests that
// did not run. A skip by the build's own making (BuildSkip.h) is neither.
#include "support/fixtures/BuildSkip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool inCi() {
    const char* value = std::getenv("CI");
    const std::string_view text = value ? value : "";
    return !text.empty() && text != "0" && text != "false" && text != "no";
}

// The reason of a skip that leaves something unchecked; empty for a build's own skip.
std::string uncheckedReason(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.skipped()) {
            const std::string_view message = part.message();
            return message.starts_with(Parvix::fixtures::kNotInThisBuild)
                       ? std::string()
                       : std::string(message.empty() ? "no reason given" : message);
        }
    }
    return "no reason given";
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const int failed = RUN_ALL_TESTS(); failed != 0)
        return failed;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    std::vector<std::string> skipped;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            if (!test.should_run() || !test.result()->Skipped())
                continue;
            if (const std::string reason = uncheckedReason(*test.result()); !reason.empty())
                skipped.push_back(std::string(suite.name()) + "." + test.name() + ": " + reason);
        }
    }
    if (skipped.empty())
        return 0;
    const bool ci = inCi();
    for (const std::string& line : skipped)
        std::printf("%s %s\n", ci ? "[  FAILED  ] skipped in CI:" : "[  SKIPPED ]", line.c_str());
    std::fflush(stdout);
    return ci ? 1 : 77;
}
