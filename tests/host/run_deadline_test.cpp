// One deadline for a headless run: two minutes from the program's start (or the test hook's
// seconds), which tellura-host hands the plug-in as it does (whole seconds left, rounded up), and
// which ends the headless wait of either face, the NPAPI print's as the ActiveX draw's: neither
// face ends its wait sooner on a limit of its own.
#include "host/SettleLimit.h"
#include "platform/ui/HeadlessUi.h"
#include "plugin/face/ControlHost.h"
#include "plugin/npapi/CNSNimbraPlugin.h"
#include "support/fixtures/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace Parvix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The test hook's text, and the run's wait it gives.
struct Hook {
    const char* text;
    seconds wait;
};

TEST(RunDeadline, IsTwoMinutesFromTheStartOrTheTestHooksWholeSeconds) {
    const Hook hooks[] = {
        {nullptr, seconds(120)}, {"8", seconds(8)},  {"300", seconds(300)}, {"0", seconds(120)},
        {"8s", seconds(120)},    {"", seconds(120)}, {"-3", seconds(120)},  {" 8", seconds(120)},
    };
    for (const Hook& hook : hooks) {
        SCOPED_TRACE(hook.text ? std::string("TELLURA_SETTLE_SECONDS=") + hook.text
                               : std::string("no TELLURA_SETTLE_SECONDS"));
        const fixtures::ScopedEnvironment environment("TELLURA_SETTLE_SECONDS", hook.text);
        const Clock::time_point start = Clock::now() - seconds(5);
        EXPECT_EQ(host::runDeadline(start), start + hook.wait);
    }
}

// A face's headless wait, as it would end for a draw or print made now.
struct Face {
    const char* name;
    std::function<WaitEnd(platform::ui::Ui&, std::optional<seconds>)> waitEnd;
};

TEST(RunDeadline, EndsEachFacesHeadlessWaitAndNoFaceLimitEndsItSooner) {
    const Face faces[] = {
        {"NPAPI print",
         [](platform::ui::Ui& ui, std::optional<seconds> limit) {
             CNSNimbraPlugin plugin(ui);
             if (limit)
                 plugin.setSettleLimit(*limit);
             return plugin.printWaitEnd();
         }},
        {"ActiveX draw",
         [](platform::ui::Ui& ui, std::optional<seconds> limit) {
             ControlHost host(ui);
             if (limit)
                 host.setSettleLimit(*limit);
             return host.drawWaitEnd();
         }},
    };
    // What the host hands the face (seconds left of the run when the face is made), and when the
    // wait must end, from now: a run that began a moment ago waits the whole of its two minutes,
    // a run with a shorter hook its seconds; without a deadline the face waits as long.
    struct Row {
        const char* name;
        std::optional<seconds> handed;
        seconds ends;
    };
    const Row rows[] = {
        {"the run's two minutes", seconds(120), seconds(120)},
        {"the run's last 95 seconds", seconds(95), seconds(95)},
        {"a test hook's 8 seconds", seconds(8), seconds(8)},
        {"no deadline", std::nullopt, seconds(120)},
    };
    platform::ui::HeadlessUi ui;
    for (const Face& face : faces) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(face.name) + ", " + row.name);
            const Clock::time_point before = Clock::now();
            const WaitEnd end = face.waitEnd(ui, row.handed);
            const Clock::time_point after = Clock::now();
            EXPECT_GE(end, before + row.ends);
            EXPECT_LE(end, after + row.ends);
        }
    }
}

} // namespace
} // namespace Parvix
