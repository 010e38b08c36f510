// tellura-host's snapshot of a sound JPEG 2000 file of one large tile, in processes whose address
// space is limited, in steps across the room its decode needs, through both faces: each run
// either shows the picture with exit status 0, or says memory ran out with exit status 1. Never a
// signal, and never that the sound file is damaged: OpenJPEG's worker threads give up on an
// allocation without a word, which once read as a damaged codestream.

#include "HostRun.h"
#include "ProgramFolder.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Parvix {
namespace {

constexpr std::string_view kHost = TELLURA_HOST_PROGRAM;

class DecodeMemory : public testing::Test, protected ProgramFolder {
protected:
    // The snapshot of `source` through `face` into `out` with the address space limited to `mib`
    // MiB (none at 0).
    static HostRun snapshot(const std::string& face, const std::string& source,
                            const std::string& out, std::uint64_t mib) {
        std::string command;
        if (mib > 0)
            command.append("ulimit -v ").append(std::to_string(mib << 10)).append(" && exec ");
        command.append(kHost);
        return runProgram(command, "--face " + face + " --headless --size 1600x1200 --snapshot " +
                                       out + " --src " + source);
    }
};

TEST_F(DecodeMemory, EachRunShowsOrTellsMemory) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's allocator reserves more address space than the limits leave";
    // One arena: threads that happen to meet in the allocator would each reserve one more, which
    // moves the room a run needs by more than the steps.
    const fixtures::ScopedEnvironment arenas("MALLOC_ARENA_MAX", "1");
    const std::string source = dir.file("one-tile.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(4000, 3000, 3, 8, false), source, ""));
    const std::string out = dir.file("out.png");
    for (const std::string face : {"activex", "npapi"}) {
        SCOPED_TRACE(face);
        std::filesystem::remove(out);
        const HostRun unlimited = snapshot(face, source, out, 0);
        ASSERT_EQ(unlimited.exitCode, 0) << unlimited.printed;
        const std::size_t shown = colours(pixelsOf(out));
        ASSERT_GT(shown, 20u) << "the snapshot shows no image";
        // The least address space, to within 4 MiB, in which the picture shows whole.
        std::uint64_t low = 128, high = 1536;
        while (high - low > 4) {
            const std::uint64_t middle = (low + high) / 2;
            (snapshot(face, source, out, middle).exitCode == 0 ? high : low) = middle;
        }
        // Steps of 4 MiB below it, through the band where the tile's decode is short of memory.
        int told = 0;
        for (std::uint64_t limit = high > 64 ? high - 64 : 0; limit <= high; limit += 4) {
            SCOPED_TRACE(std::to_string(limit) + " MiB");
            std::filesystem::remove(out);
            const HostRun limited = snapshot(face, source, out, limit);
            EXPECT_NE(limited.exitCode, -1) << "ended by a signal\n" << limited.printed;
            EXPECT_EQ(limited.printed.find("damaged"), std::string::npos) << limited.printed;
            EXPECT_EQ(limited.printed.find("50905"), std::string::npos) << limited.printed;
            if (limited.exitCode == 0) {
                EXPECT_EQ(colours(pixelsOf(out)), shown) << "not the picture shown without a limit";
                continue;
            }
            ++told;
            EXPECT_EQ(limited.exitCode, 1) << limited.printed;
            EXPECT_TRUE(limited.printed.find("out of memory (status 8)") != std::string::npos ||
                        limited.printed.find("memory or the system's threads ran out") !=
                            std::string::npos)
                << limited.printed;
        }
        EXPECT_GT(told, 0);
    }
}

} // namespace
} // namespace Parvix
