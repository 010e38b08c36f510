// tellura-view's Print to PDF in processes whose address space is limited, in steps across the
// room the page needs: each run either writes a sound PDF with exit status 0, or says memory ran
// out (status 8) with exit status 1 and writes nothing. Never a signal, and never the printer's
// words where only memory was short.

#include "HostRun.h"
#include "ProgramFolder.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {
namespace {

using Pixels = std::vector<std::uint32_t>;

constexpr std::string_view kView = TELLURA_VIEW_PROGRAM;

class PrintMemory : public testing::Test, protected ProgramFolder {
protected:
    // Prints the view of `source` into `out` with the address space limited to `mib` MiB (none
    // at 0).
    static HostRun print(const std::string& source, const std::string& size, const std::string& out,
                         std::uint64_t mib) {
        std::string command;
        if (mib > 0)
            command.append("ulimit -v ").append(std::to_string(mib << 10)).append(" && exec ");
        command.append(kView);
        return runProgram(command, source + " --headless --size " + size + " --print-pdf " + out);
    }

    // The page as pdftoppm draws it; empty when pdfinfo or pdftoppm refuse the file.
    Pixels pageOf(const std::string& pdf) const {
        const HostRun info = runProgram("pdfinfo", pdf);
        const std::size_t pages = info.printed.find("Pages:");
        if (info.exitCode != 0 || pages == std::string::npos ||
            info.printed.find_first_not_of(' ', pages + 6) != info.printed.find("1\n", pages))
            return {};
        const std::string page = dir.file("page");
        std::filesystem::remove(page + ".png");
        if (runProgram("pdftoppm", "-r 20 -png -singlefile " + pdf + " " + page).exitCode != 0)
            return {};
        return pixelsOf(page + ".png");
    }
};

TEST_F(PrintMemory, EachRunPrintsWholeOrTellsMemory) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's allocator reserves more address space than the limits leave";
    // One arena: threads that happen to meet in the allocator would each reserve one more, which
    // moves the room a run needs by more than the steps.
    const fixtures::ScopedEnvironment arenas("MALLOC_ARENA_MAX", "1");
    fixtures::GdalFiles files;
    // A tiled GeoTIFF larger than the samples, whose view reads its overview-less levels.
    std::string command("gdal_translate -q -outsize 6000 4500 -co TILED=YES -co COMPRESS=DEFLATE ");
    command.append(TELLURA_SAMPLE_TIFF).append(" large.tif");
    const std::string large = files.run(command, "large.tif");
    ASSERT_FALSE(large.empty());
    const std::string out = dir.file("out.pdf");
    // The larger one's view fills the page's width.
    const struct {
        std::string source;
        std::string size;
    } rows[] = {
        {TELLURA_SAMPLE_TIFF, "640x480"}, {TELLURA_SAMPLE_WX4, "640x480"}, {large, "1600x1200"}};
    for (const auto& [source, size] : rows) {
        SCOPED_TRACE(source + " at " + size);
        std::filesystem::remove(out);
        const HostRun unlimited = print(source, size, out, 0);
        ASSERT_EQ(unlimited.exitCode, 0) << unlimited.printed;
        const Pixels whole = pageOf(out);
        ASSERT_GT(colours(whole), 20u) << "the page shows no image";
        // The least address space, to within 4 MiB, in which the page is printed.
        std::uint64_t low = 128, high = 1152;
        while (high - low > 4) {
            const std::uint64_t middle = (low + high) / 2;
            (print(source, size, out, middle).exitCode == 0 ? high : low) = middle;
        }
        // Steps of 2 MiB across it, from where the view itself is short of memory through the
        // band where the page is drawn and shown short of memory. Some runs must print, some not.
        int printed = 0, told = 0;
        for (std::uint64_t limit = high - 16; limit <= high + 4; limit += 2) {
            SCOPED_TRACE(std::to_string(limit) + " MiB");
            std::filesystem::remove(out);
            const HostRun limited = print(source, size, out, limit);
            EXPECT_NE(limited.exitCode, -1) << "ended by a signal\n" << limited.printed;
            EXPECT_EQ(limited.printed.find("the printer"), std::string::npos) << limited.printed;
            if (limited.exitCode == 0) {
                ++printed;
                EXPECT_TRUE(pageOf(out) == whole) << "not the page printed without a limit";
                continue;
            }
            ++told;
            EXPECT_EQ(limited.exitCode, 1) << limited.printed;
            EXPECT_NE(limited.printed.find("out of memory (status 8)"), std::string::npos)
                << limited.printed;
            EXPECT_FALSE(std::filesystem::exists(out)) << "a file written short of memory";
        }
        EXPECT_GT(printed, 0);
        EXPECT_GT(told, 0);
    }
}

} // namespace
} // namespace Parvix
