// An instance whose set-up runs out of memory: the browser gets the error and never calls
// NPP_Destroy for it, so nothing of it may be left behind in the instance record. Memory runs out
// at each allocation of the set-up in turn, through this program's own operator new.
#include "platform/npapi/NpapiFunctions.h"
#include "plugin/face/PluginModule.h"
#include "plugin/npapi/NpapiEntryPoints.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// The allocations of this thread left before one fails; negative for none. Counted allocations
// are counted whatever this holds.
thread_local long t_allocationsBeforeFailure = -1;
thread_local long t_allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    ++t_allocations;
    if (t_allocationsBeforeFailure == 0) {
        t_allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (t_allocationsBeforeFailure > 0)
        --t_allocationsBeforeFailure;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// The replacements pair malloc with free; GCC sees only that the pointer came from operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace Parvix {
namespace {

namespace np = platform::npapi;

TEST(NpapiSetupFailure, AnInstanceThatFailsToSetUpLeavesNothingInItsRecord) {
    fixtures::TempDir dir;
    const fixtures::ScopedEnvironment registry("TELLURA_REGISTRY_ROOT", dir.path().c_str());
    np::NPPluginFuncs plugin;
    plugin.size = sizeof plugin;
    np::NPNetscapeFuncs browser;
    browser.version = 0x001B;
    ASSERT_EQ(npGetEntryPoints(&plugin), np::kNoError);
    ASSERT_EQ(npInitialize(&browser), np::kNoError);
    // Decoding the source allocates, inside the set-up.
    const char* names[] = {"src", "type"};
    const char* values[] = {"file:///images/a%20b.wx4", "image/x-wavix-image"};
    const auto embed = [&](np::NPInstance& instance) {
        return plugin.newp("image/x-wavix-image", &instance, np::kModeEmbed, 2, names, values,
                           nullptr);
    };
    // The library's UI layer, made once for the process, is no part of an instance's set-up.
    (void)pluginUi(PluginUiRequest{.headless = true, .answersFile = {}});
    const long before = t_allocations;
    {
        np::NPInstance instance;
        ASSERT_EQ(embed(instance), np::kNoError);
        EXPECT_EQ(plugin.destroy(&instance, nullptr), np::kNoError);
    }
    const long setUpAllocations = t_allocations - before;
    ASSERT_GT(setUpAllocations, 0);
    int failures = 0;
    for (long n = 0; n < setUpAllocations; ++n) {
        SCOPED_TRACE(n);
        np::NPInstance instance;
        t_allocationsBeforeFailure = n;
        const np::NPError result = embed(instance);
        t_allocationsBeforeFailure = -1;
        if (result == np::kNoError) {
            EXPECT_EQ(plugin.destroy(&instance, nullptr), np::kNoError);
            continue;
        }
        ++failures;
        EXPECT_TRUE(result == np::kOutOfMemory || result == np::kGenericError) << result;
        EXPECT_EQ(instance.pluginData, nullptr);
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(npShutdown(), np::kNoError);
}

} // namespace
} // namespace Parvix
