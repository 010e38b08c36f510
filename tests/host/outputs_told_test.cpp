// Every output of both programs (tellura-view's snapshot, Save As and Print; tellura-host's
// snapshot through either face) tells what its picture lacks, in the words of the cause, with exit
// status 1, and writes what came: a JPEG 2000 codestream cut short, memory that ran out, a view
// whose image could not all be read. Beside each fault stand look-alikes that must come out whole
// with exit status 0.

#include "HostRun.h"
#include "ProgramFolder.h"
#include "host/MemoryGuard.h"
#include "platform/jp2kit/CodestreamBytes.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::TempDir;
using Pixels = std::vector<std::uint32_t>;

constexpr std::string_view kView = TELLURA_VIEW_PROGRAM;
constexpr std::string_view kHost = TELLURA_HOST_PROGRAM;

// One way to a written picture: a program, what comes before the source, the option that names
// the file written and its extension.
struct Route {
    const char* name;
    std::string_view program;
    const char* before;
    const char* output;
    const char* extension;
};

constexpr Route kViewSnapshot{"tellura-view snapshot", kView, "", "--snapshot", "png"};
constexpr Route kViewSaveAs{"tellura-view Save As", kView, "", "--save-as", "png"};
constexpr Route kViewPrint{"tellura-view Print", kView, "", "--print-pdf", "pdf"};
constexpr Route kActiveX{"tellura-host ActiveX", kHost, "--src", "--snapshot", "png"};
constexpr Route kNpapi{"tellura-host NPAPI", kHost, "--face npapi --src", "--snapshot", "png"};
constexpr Route kRoutes[] = {kViewSnapshot, kViewSaveAs, kViewPrint, kActiveX, kNpapi};

class OutputsTold : public testing::Test, protected ProgramFolder {
protected:
    // The route run headless on `source` at `size`, writing `out`; `prefix` goes before the
    // program (a limit on its memory).
    static HostRun run(const Route& route, const std::string& source, const std::string& out,
                       const std::string& size, const std::string& prefix = "") {
        std::string arguments(route.before);
        arguments.append(" ").append(source).append(" --headless --size ").append(size);
        arguments.append(" ").append(route.output).append(" ").append(out);
        return runProgram(prefix + std::string(route.program), arguments);
    }

    // Where the route writes the picture of `name`, nothing there yet: no route finds another's.
    std::string outputFile(const Route& route, std::string_view name) const {
        std::string file("out-");
        file.append(name).append(route.output).append(".").append(route.extension);
        const std::string out = dir.file(file);
        std::filesystem::remove(out);
        return out;
    }

    // The file's picture, row after row: a PNG's pixels, or a PDF's page as pdftoppm draws it.
    Pixels pictureOf(const std::string& file) const {
        if (!file.ends_with(".pdf"))
            return pixelsOf(file);
        const std::string page = dir.file("page");
        std::filesystem::remove(page + ".png");
        if (runProgram("pdftoppm", "-r 30 -png -singlefile " + file + " " + page).exitCode != 0)
            return {};
        return pixelsOf(page + ".png");
    }
};

// The number of times `words` appear in `text`.
std::size_t timesIn(const std::string& text, const std::string& words) {
    std::size_t count = 0;
    for (std::size_t at = text.find(words); at != std::string::npos;
         at = text.find(words, at + words.size()))
        ++count;
    return count;
}

// The bytes of a JP2 file with the length of its codestream box written as 0, "to the end of the
// file" (`boxToEnd`), and its codestream's last tile-part's length too (`lastToEnd`).
std::vector<std::uint8_t> jp2Form(std::vector<std::uint8_t> jp2, bool boxToEnd, bool lastToEnd) {
    const std::string type = "jp2c";
    const auto box = std::search(jp2.begin(), jp2.end(), type.begin(), type.end());
    if (box - jp2.begin() < 4)
        return {};
    if (boxToEnd)
        std::fill(box - 4, box, std::uint8_t(0));
    if (!lastToEnd)
        return jp2;
    std::vector<std::uint8_t> out(jp2.begin(), box + 4);
    const std::vector<std::uint8_t> codestream =
        jp2kit_test::lastTilePartToEnd(std::vector<std::uint8_t>(box + 4, jp2.end()));
    out.insert(out.end(), codestream.begin(), codestream.end());
    return out;
}

std::vector<std::uint8_t> cutBy(const std::vector<std::uint8_t>& bytes, std::size_t less) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end() - std::ptrdiff_t(less));
}

// A JPEG 2000 codestream cut short is told as a cut JP2 file is, by every output of both
// programs, each of which writes what its bytes decode to: the picture of a whole codestream of
// the samples OpenJPEG's own tool decodes from the same cut with its lengths kept, partial
// codestreams allowed. So is one whose last tile-part has the length 0 ("to the end of the
// codestream"), raw or in a JP2 file whose codestream box runs to the end of the file too, of one
// tile or several. A codestream that lacks only its end marker, or has bytes after it, is shown
// whole and not told, and so is a whole one whose last tile-part runs to its end marker, raw or in
// a JP2 file whose codestream box has its length or runs to the end.
TEST_F(OutputsTold, ACodestreamCutShortIsToldByEveryOutputOfBothPrograms) {
    const fixtures::RawImage image = fixtures::patternImage(240, 180, 3, 8, false);
    const std::string wholeFile = dir.file("whole.j2k");
    ASSERT_TRUE(fixtures::opjCompress(image, wholeFile, ""));
    ASSERT_TRUE(fixtures::opjCompress(image, dir.file("tiled.j2k"), "-t 64,64"));
    ASSERT_TRUE(fixtures::opjCompress(image, dir.file("whole.jp2"), ""));
    const std::vector<std::uint8_t> whole = dir.readFile("whole.j2k");
    const std::vector<std::uint8_t> tiled = dir.readFile("tiled.j2k");
    const std::vector<std::uint8_t> jp2 = dir.readFile("whole.jp2");
    ASSERT_GT(whole.size(), 1000u);
    ASSERT_GT(jp2kit_test::tilePartStarts(tiled).size(), 6u);
    const std::vector<std::uint8_t> toEnd = jp2kit_test::lastTilePartToEnd(whole);
    const std::vector<std::uint8_t> tiledToEnd = jp2kit_test::lastTilePartToEnd(tiled);
    const std::vector<std::uint8_t> jp2ToEnd = jp2Form(jp2, true, true);
    ASSERT_FALSE(jp2ToEnd.empty());
    const std::size_t half = whole.size() / 2;
    const std::size_t jp2Half = jp2.size() - whole.size() + half;

    // What OpenJPEG's tool decodes of a cut with its lengths kept, written whole by it.
    const auto decodedOf = [&](const std::string& name, const std::vector<std::uint8_t>& kept) {
        const std::optional<fixtures::RawImage> decoded =
            fixtures::opjDecompress(dir.writeFile(name + "-kept.j2k", kept), "-allow-partial");
        EXPECT_TRUE(decoded) << "opj_decompress refuses " << name;
        const std::string reference = dir.file(name + "-decoded.j2k");
        EXPECT_TRUE(decoded && fixtures::opjCompress(*decoded, reference, ""));
        return reference;
    };
    std::vector<std::uint8_t> trailed = whole;
    for (const char c : std::string("trailing bytes"))
        trailed.push_back(std::uint8_t(c));
    const std::string none;
    const struct Row {
        std::string file;
        std::vector<std::uint8_t> bytes;
        // Where cut short: the picture of OpenJPEG's decode. Otherwise whole.
        std::string decoded;
    } rows[] = {
        {"cut.j2k", std::vector<std::uint8_t>(whole.begin(), whole.begin() + half),
         decodedOf("cut", std::vector<std::uint8_t>(whole.begin(), whole.begin() + half))},
        {"no-end.j2k", cutBy(whole, 2), none},
        {"trailed.j2k", trailed, none},
        {"to-end.j2k", toEnd, none},
        {"to-end-jp2-box.jp2", jp2Form(jp2, true, false), none},
        {"to-end-sized-box.jp2", jp2Form(jp2, false, true), none},
        {"to-end.jp2", jp2ToEnd, none},
        {"tiled-to-end.j2k", tiledToEnd, none},
        {"to-end-half.j2k", cutBy(toEnd, whole.size() - half), dir.file("cut-decoded.j2k")},
        {"to-end-half.jp2", cutBy(jp2ToEnd, jp2.size() - jp2Half), dir.file("cut-decoded.j2k")},
        {"to-end-16.j2k", cutBy(toEnd, 16), decodedOf("to-end-16", cutBy(whole, 16))},
        {"tiled-to-end-300.j2k", cutBy(tiledToEnd, 300),
         decodedOf("tiled-to-end-300", cutBy(tiled, 300))},
    };
    const std::string told = "the JPEG 2000 file is truncated or damaged (status 50952)";

    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.name);
        const auto output = [&](const std::string& source, int exitCode) {
            const std::string name = std::filesystem::path(source).filename().string();
            SCOPED_TRACE(name);
            const std::string out = outputFile(route, name);
            const HostRun ran = run(route, source, out, "320x240");
            EXPECT_EQ(ran.exitCode, exitCode) << ran.printed;
            EXPECT_EQ(timesIn(ran.printed, told), exitCode == 0 ? 0u : 1u) << ran.printed;
            return pictureOf(out);
        };
        const Pixels sound = output(wholeFile, 0);
        EXPECT_GT(colours(sound), 100u);
        for (const Row& row : rows) {
            const std::string source = dir.writeFile(row.file, row.bytes);
            if (row.decoded.empty()) {
                EXPECT_TRUE(output(source, 0) == sound) << row.file << " is not shown whole";
                continue;
            }
            const Pixels shown = output(source, 1);
            EXPECT_FALSE(shown.empty());
            EXPECT_TRUE(shown == output(row.decoded, 0))
                << row.file << ": the picture is not what OpenJPEG decodes of the cut";
            EXPECT_FALSE(shown == sound) << row.file;
        }
    }
}

// Headless, in processes whose address space leaves a given room over the least in which a small
// window's picture is written: that window comes out whole with exit 0, as without a limit;
// larger ones, whose pictures do not fit, are told as memory that ran out (status 8) with exit 1,
// whichever picture memory ran out for (the windows', the view's, the one written), never as
// another cause and never with an abort. Around the room a 4000 x 4000 snapshot needs, where
// memory runs out for the view's picture while the one written still fits, each run is told as
// memory or writes the whole picture: never a blank one with exit 0.
TEST_F(OutputsTold, MemoryThatRunsOutIsToldAsMemoryByEveryOutput) {
    TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
        << "a sanitizer's allocator reserves more address space than the limits leave";
    // One arena: threads that happen to meet in the allocator would each reserve one more, which
    // moves the room a run needs by more than the limits leave.
    const fixtures::ScopedEnvironment arenas("MALLOC_ARENA_MAX", "1");
    const std::string sample = TELLURA_SAMPLE_WX4;
    const std::string small = "640x480";
    const auto within = [](std::uint64_t mib) {
        return "ulimit -v " + std::to_string(mib << 10) + " && exec ";
    };
    // The least address space, to within 4 MiB, in which a program writes the small window's
    // picture.
    const auto least = [&](const Route& route) {
        std::uint64_t low = 64, high = 2048;
        const std::string out = dir.file("least.png");
        if (run(route, sample, out, small, within(high)).exitCode != 0)
            return std::uint64_t(0);
        while (high - low > 4) {
            const std::uint64_t middle = (low + high) / 2;
            (run(route, sample, out, small, within(middle)).exitCode == 0 ? high : low) = middle;
        }
        return high;
    };
    const std::uint64_t viewLeast = least(kViewSnapshot);
    const std::uint64_t hostLeast = least(kActiveX);
    ASSERT_GT(viewLeast, 0u);
    ASSERT_GT(hostLeast, 0u);
    enum class Expect { Whole, Memory, MemoryOrWhole };
    const struct {
        const char* size;
        // MiB over the least.
        std::uint64_t room;
        Expect expect;
        bool snapshotsOnly;
    } rows[] = {
        {"640x480", 96, Expect::Whole, false},
        // Less than a 4000 x 4000 window's picture, or a 9000 x 9000 one's.
        {"4000x4000", 96, Expect::Memory, false},
        {"9000x9000", 96, Expect::Memory, false},
        {"4000x4000", 200, Expect::MemoryOrWhole, true},
        {"4000x4000", 240, Expect::MemoryOrWhole, true},
    };
    const char* const wrong[] = {"damaged",
                                 "truncated",
                                 "downloads stopped",
                                 "still loading",
                                 "the operation failed",
                                 "made no window\n",
                                 "did not open"};
    for (const Route& route : kRoutes) {
        const std::string out = dir.file(std::string("out.") + route.extension);
        std::filesystem::remove(out);
        const HostRun unlimited = run(route, sample, out, small);
        ASSERT_EQ(unlimited.exitCode, 0) << route.name << "\n" << unlimited.printed;
        const Pixels whole = pictureOf(out);
        ASSERT_GT(colours(whole), 100u) << route.name;
        for (const auto& row : rows) {
            if (row.snapshotsOnly && std::string_view(route.output) != "--snapshot")
                continue;
            const std::uint64_t limit = (route.program == kView ? viewLeast : hostLeast) + row.room;
            SCOPED_TRACE(std::string(route.name) + " at " + row.size + " in " +
                         std::to_string(limit) + " MiB");
            std::filesystem::remove(out);
            const HostRun limited = run(route, sample, out, row.size, within(limit));
            if (row.expect == Expect::Whole) {
                EXPECT_EQ(limited.exitCode, 0) << limited.printed;
                EXPECT_TRUE(pictureOf(out) == whole);
                continue;
            }
            if (row.expect == Expect::MemoryOrWhole && limited.exitCode == 0) {
                EXPECT_GT(colours(pictureOf(out)), 100u) << "a blank picture with exit 0";
                continue;
            }
            EXPECT_EQ(limited.exitCode, 1) << limited.printed;
            EXPECT_GE(timesIn(limited.printed, "out of memory (status 8)"), 1u) << limited.printed;
            for (const char* words : wrong)
                EXPECT_EQ(limited.printed.find(words), std::string::npos) << limited.printed;
        }
    }
}

// Over a view of a PNG cut short, Save As and Print write what came, as the snapshot does, and
// tell it in the snapshot's words with exit status 1: each pixel saved is the image's, up to the
// first part of it that could not be read, or what the view shows there. The whole PNG saves
// whole and tells nothing.
TEST_F(OutputsTold, SaveAsAndPrintOverADamagedViewWriteWhatCameAndTellIt) {
    fixtures::GdalFiles files;
    // Appended: g++ 12 misjudges chains of + for writes out of bounds.
    std::string command("gdal_translate -q -of PNG ");
    command.append(TELLURA_SAMPLE_TIFF).append(" whole.png");
    const std::string png = files.run(command, "whole.png");
    std::vector<std::uint8_t> bytes = files.dir().readFile("whole.png");
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(bytes.size() / 2);
    const std::string cut = dir.writeFile("cut.png", bytes);
    const std::string told = "tellura-view: parts of cut.png could not be read and are not shown: "
                             "the image data cannot be read (status 50310)";
    // The image at 1:1 inside the picture, whose view the cache holds tile for tile.
    const auto write = [&](const Route& route, const std::string& source, const char* name,
                           int exitCode) {
        SCOPED_TRACE(std::string(route.name) + " of " + name);
        const std::string out = outputFile(route, name);
        std::string arguments(source);
        arguments.append(" --headless --size 800x600 --view 0.5,0.5,1 ").append(route.output);
        arguments.append(" ").append(out);
        const HostRun ran = runProgram(route.program, arguments);
        EXPECT_EQ(ran.exitCode, exitCode) << ran.printed;
        EXPECT_EQ(timesIn(ran.printed, "could not be read"), exitCode == 0 ? 0u : 1u)
            << ran.printed;
        if (exitCode != 0) {
            EXPECT_EQ(timesIn(ran.printed, told), 1u) << ran.printed;
        }
        return pictureOf(out);
    };
    const Pixels wholeShown = write(kViewSnapshot, png, "whole", 0);
    const Pixels wholeSaved = write(kViewSaveAs, png, "whole", 0);
    ASSERT_EQ(wholeSaved.size(), 640u * 480u);
    ASSERT_EQ(wholeShown.size(), 800u * 560u);
    EXPECT_GT(colours(write(kViewPrint, png, "whole", 0)), 100u);
    // Where the image lies in the picture.
    std::optional<std::pair<int, int>> at;
    for (int dy = 0; dy <= 80 && !at; ++dy)
        for (int dx = 0; dx <= 160 && !at; ++dx) {
            bool same = true;
            for (int y = 0; y < 480 && same; y += 7)
                for (int x = 0; x < 640 && same; x += 5)
                    same = wholeShown[std::size_t(dy + y) * 800 + std::size_t(dx + x)] ==
                           wholeSaved[std::size_t(y) * 640 + std::size_t(x)];
            if (same)
                at = std::pair{dx, dy};
        }
    ASSERT_TRUE(at) << "the saved picture is nowhere in the snapshot";

    const Pixels shown = write(kViewSnapshot, cut, "cut", 1);
    const Pixels saved = write(kViewSaveAs, cut, "cut", 1);
    ASSERT_EQ(saved.size(), wholeSaved.size());
    ASSERT_EQ(shown.size(), wholeShown.size());
    std::size_t fromImage = 0, fromView = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t pixel = saved[std::size_t(y) * 640 + std::size_t(x)];
            if (pixel == wholeSaved[std::size_t(y) * 640 + std::size_t(x)])
                ++fromImage;
            else if (pixel == shown[std::size_t(at->second + y) * 800 + std::size_t(at->first + x)])
                ++fromView;
            else
                ADD_FAILURE() << "(" << x << ", " << y << ") is neither the image's nor the view's";
        }
    EXPECT_GT(fromImage, 0u) << "nothing of what the image gave was saved";
    EXPECT_GT(fromView, 0u) << "the cut file saved whole";
    // The view holds none of it (its one tile failed): the page shows that.
    EXPECT_FALSE(write(kViewPrint, cut, "cut", 1).empty());
}

// Memory that runs out in a program's own steps, where no status carries it, ends the program
// with exit status 1 and memory's words, not with an abort; its other answers pass through.
TEST(MemoryGuard, AnAllocationThatFailsOutsideEveryStatusIsToldAsMemory) {
    const struct {
        int (*body)(int, char**);
        int exitCode;
        const char* told;
    } cases[] = {
        {[](int, char**) -> int { throw std::bad_alloc(); }, 1,
         "tellura-view: out of memory (status 8)\n"},
        {[](int, char**) { return 0; }, 0, ""},
        {[](int, char**) { return 2; }, 2, ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::runTellingMemory("tellura-view", c.body, 0, nullptr), c.exitCode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    }
}

} // namespace
} // namespace Parvix
