// The memory the decodes of the process share: what a decode is counted, what OpenJPEG running
// out is told as, the wait for a share, and the default under a control group's limit.
#include "MemorySource.h"
#include "ScopedDecodeMemory.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/DecodeBudget_internal.h"
#include "platform/jp2kit/DecodeMemory.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using jp2kit_test::MemorySource;
using Bytes = std::vector<std::uint8_t>;
using jp2kit_test::DecodeMemory;

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// Large blocks always mapped apart and given back when freed: glibc's threshold would otherwise
// rise after the first such block, and the heap keep what the decodes of one test freed for the
// children of the next, which could then decode more than their headroom.
const bool kFixedMmapThreshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

// Noise of three components, 1500 x 1500 in 16 x 16 code-blocks: its coded bytes (about 7 MiB)
// weigh as much as the code-blocks OpenJPEG lays out (about 10 MiB), and a decode at the
// coarsest level holds next to no samples.
const Bytes& noiseCodestream() {
    static const Bytes bytes = [] {
        fixtures::RawImage image = fixtures::patternImage(1500, 1500, 3, 8, false);
        std::mt19937 random(61);
        for (fixtures::RawImage::Component& component : image.components)
            for (std::int32_t& sample : component.samples)
                sample = std::int32_t(random() & 0xFF);
        const fixtures::TempDir dir;
        const std::string path = dir.file("noise.j2k");
        EXPECT_TRUE(fixtures::opjCompress(image, path, "-b 16,16"));
        std::ifstream in(path, std::ios::binary);
        return Bytes{std::istreambuf_iterator<char>(in), {}};
    }();
    return bytes;
}

// Writes `text` to `name` under `root`, making its folders.
void writeText(const fixtures::TempDir& root, const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(root.path()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

enum class Outcome { decoded, overBudget, outOfMemory, kitError };

// A decode of every component at the coarsest level.
Outcome decodeCoarsest(const Bytes& bytes) {
    try {
        MemorySource source(bytes);
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.applyInputRestrictions({}, codestream.getMinDwtLevels(), 0, {});
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        const jp2kit::Dims area = stripes.region();
        std::vector<std::vector<std::uint8_t>> planes(
            3, std::vector<std::uint8_t>(std::size_t(area.width * area.height)));
        std::uint8_t* buffers[] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const int heights[] = {int(area.height), int(area.height), int(area.height)};
        const int gaps[] = {int(area.width), int(area.width), int(area.width)};
        (void)stripes.pullStripe(buffers, heights, gaps);
        return stripes.finish() ? Outcome::decoded : Outcome::kitError;
    } catch (const jp2kit::DecodeOverBudget&) {
        return Outcome::overBudget;
    } catch (const std::bad_alloc&) {
        return Outcome::outOfMemory;
    } catch (const std::exception&) {
        return Outcome::kitError;
    }
}

// A decode let through is counted all it takes, its coded bytes with its code-blocks: given a
// quarter more than its share, it finds the memory, and one that would not is refused first.
TEST(DecodeMemory, ADecodeLetThroughFindsTheMemoryItWasCounted) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's allocator neither takes glibc's mapping threshold nor can be held to "
           "a headroom";
    ASSERT_TRUE(kFixedMmapThreshold);
    const Bytes& bytes = noiseCodestream();
    ASSERT_GT(bytes.size(), 5 * kMiB);
    for (const std::uint64_t share : {10 * kMiB, 12 * kMiB, 14 * kMiB, 16 * kMiB, 24 * kMiB}) {
        SCOPED_TRACE(share / kMiB);
        const DecodeMemory memory(share);
        fixtures::expectZeroWithinHeadroom(
            share + share / 4,
            [&bytes] {
                (void)mallopt(M_ARENA_MAX, 1);
                const Outcome outcome = decodeCoarsest(bytes);
                return outcome == Outcome::decoded || outcome == Outcome::overBudget ? 0 : 1;
            },
            "decoded, or refused before it ran short");
    }
    const DecodeMemory memory(64 * kMiB);
    EXPECT_EQ(decodeCoarsest(bytes), Outcome::decoded);
}

// OpenJPEG that runs out of memory says so in its own words: the decode fails for want of
// memory, not as a damaged codestream.
TEST(DecodeMemory, OpenJpegRunningOutIsToldAsMemory) {
    const Bytes& bytes = noiseCodestream();
    const DecodeMemory memory(std::uint64_t(4) << 30);
    // Less headroom fails the decoder's own allocations; more, OpenJPEG's.
    for (const std::uint64_t headroom : {4 * kMiB, 12 * kMiB, 20 * kMiB}) {
        SCOPED_TRACE(headroom / kMiB);
        fixtures::expectZeroWithinHeadroom(
            headroom,
            [&bytes] {
                (void)mallopt(M_ARENA_MAX, 1);
                const Outcome outcome = decodeCoarsest(bytes);
                return outcome == Outcome::outOfMemory || outcome == Outcome::decoded ? 0 : 1;
            },
            "decoded, or told as memory");
    }
}

// A decode that waits for its share stops when its check says so, with the check's status, while
// the memory it waits for is still held.
TEST(DecodeMemory, AWaitForMemoryEndsWhenTheDecodeIsToStop) {
    const DecodeMemory memory(100 * kMiB);
    std::promise<void> release;
    std::promise<void> taken;
    std::thread holder([&] {
        const jp2kit::DecodeShare held = jp2kit::DecodeShare::take(double(80 * kMiB));
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    std::atomic<int> stop{0};
    auto waiting = std::async(std::launch::async, [&stop] {
        try {
            (void)jp2kit::DecodeShare::take(double(50 * kMiB), [&stop] { return stop.load(); });
            return 0;
        } catch (const jp2kit::DecodeStopped& e) {
            return e.status();
        }
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop = 4321;
    const bool ended = waiting.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(ended) << "the wait went on after the decode was to stop";
    EXPECT_EQ(waiting.get(), ended ? 4321 : 0);
}

// The default share heeds the memory.max of the process's control group and of the groups above
// it, read through /proc/self/cgroup under a root of the test's own.
TEST(DecodeMemory, TheDefaultHeedsTheControlGroupsMemoryMax) {
    struct Case {
        const char* name;
        const char* cgroup;
        std::vector<std::pair<std::string, std::string>> limits;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"the group's own",
         "0::/app.slice/viewer.scope\n",
         {{"app.slice/viewer.scope", "400000000"}, {"app.slice", "max"}},
         400000000},
        {"a parent's, lower",
         "0::/app.slice/viewer.scope\n",
         {{"app.slice/viewer.scope", "max"}, {"app.slice", "300000000\n"}},
         300000000},
        {"the namespace's root", "0::/\n", {{"", "200000000"}}, 200000000},
        {"v1 only", "4:memory:/app\n", {{"app", "100000000"}}, 0},
        {"no limit", "0::/app\n", {{"app", "max"}}, 0},
    };
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const std::uint64_t machine = std::uint64_t(pages) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::TempDir root;
        writeText(root, "proc/self/cgroup", c.cgroup);
        for (const auto& [group, limit] : c.limits)
            writeText(root, "sys/fs/cgroup/" + (group.empty() ? "" : group + "/") + "memory.max",
                      limit);
        EXPECT_EQ(jp2kit::controlGroupMemoryLimit(root.path()), c.expected);
        if (c.expected != 0 && c.expected < machine) {
            EXPECT_EQ(jp2kit::defaultDecodeMemory(root.path()), c.expected / 4);
        }
    }
}

} // namespace
} // namespace Parvix
