// What a float Wavix image claims of its samples beside them (the scale and offset of its band,
// its header's range, the dynamic range window of its metadata), shown headless by tellura-view
// and by both faces of tellura-host. A claim the samples can fill shows them as it says, however
// narrow; one under which they would become one value is refused, and the picture shows the
// samples as the file without the claim does, or over the range they were decoded to: many grey
// levels that follow the samples, exit 0, never one colour.

#include "HostRun.h"
#include "ProgramFolder.h"
#include "plugin/PluginSources.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

// The picture area of a 320 x 240 window or control, which the image fills at 1:1.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::int32_t kHighest = 42239;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class Program { View, HostActiveX, HostNpapi };
constexpr std::array<Program, 3> kPrograms = {Program::View, Program::HostActiveX,
                                              Program::HostNpapi};

const char* nameOf(Program program) {
    switch (program) {
    case Program::View:
        return "tellura-view";
    case Program::HostActiveX:
        return "tellura-host, ActiveX face";
    default:
        return "tellura-host, NPAPI face";
    }
}

// The image's samples, integers of 0 to kHighest with hardly two alike, shown without loss.
const testenc::SourceImage& samples() {
    static const testenc::SourceImage image =
        testenc::generatedImage(kWidth, kHeight, 1, 7, 0, kHighest);
    return image;
}

// The grey of each pixel of the picture area, row by row; empty when the program wrote none or
// failed.
struct Shown {
    std::vector<int> greys;
    std::string why;
};

Shown show(Program program, const std::string& file, const std::string& snapshot) {
    const std::string common =
        " --headless --snapshot " + snapshot + " --size " + std::to_string(kWidth) + "x240";
    const HostRun run =
        program == Program::View
            ? runProgram(TELLURA_VIEW_PROGRAM, file + common)
            : runProgram(TELLURA_HOST_PROGRAM,
                         std::string("--face ") +
                             (program == Program::HostActiveX ? "activex" : "npapi") + " --src " +
                             file + common);
    Shown shown;
    // Every program prints the picture's path and nothing else: a refused claim is not told.
    if (run.exitCode != 0 || run.printed != snapshot + "\n") {
        shown.why = "exit " + std::to_string(run.exitCode) + ": " + run.printed;
        return shown;
    }
    const std::vector<std::uint32_t> pixels = pixelsOf(snapshot);
    if (pixels.size() < std::size_t(kWidth) * kHeight) {
        shown.why = "no picture";
        return shown;
    }
    // The host's control has its bars below the picture.
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
        shown.greys.push_back(int((pixels[i] >> 8) & 0xFF));
    return shown;
}

std::size_t levels(const std::vector<int>& greys) {
    return std::set<int>(greys.begin(), greys.end()).size();
}

// Whether the greys follow the samples: never darker for a larger sample.
bool followsTheSamples(const std::vector<int>& greys) {
    const std::vector<std::int32_t>& s = samples().bands[0].samples;
    std::vector<std::size_t> order(s.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return s[a] < s[b]; });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (greys[order[i]] < greys[order[i - 1]])
            return false;
    return true;
}

int largestDifference(const std::vector<int>& a, const std::vector<int>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? largest : 256;
}

// What a row's picture must be.
enum class Expect {
    // The picture of the file without the claim (within a grey level for a sound pair, whose
    // float arithmetic rounds otherwise).
    Intact,
    WithinALevelOfIntact,
    // The samples over the header's narrow range of 10000 to 20000: the same as the first row
    // that claims it, many of them black or white.
    Stretched,
    // The samples over the range they were decoded to: many levels, following the samples.
    OwnRange,
};

struct Row {
    std::string claim;
    std::array<std::uint8_t, 4> version = testenc::kWX4Version;
    std::optional<std::pair<float, float>> pair;
    std::optional<std::pair<std::int32_t, std::int32_t>> header;
    // The metadata's dynamic range window, with a level of 15000.
    std::optional<double> window;
    Expect expect = Expect::Intact;
};

std::vector<std::uint8_t> encoded(const Row& row) {
    testenc::EncodeOptions options;
    options.subblock = 32;
    options.levels = 3;
    options.sampleCode = 13;
    if (row.pair)
        options.perBand = {*row.pair};
    if (row.header)
        options.claimedRange = *row.header;
    std::optional<testenc::Bytes> metadata;
    if (row.window)
        metadata = testenc::classicalMetadata({}, {{"IMAGE::DYNAMIC_RANGE_WINDOW", {*row.window}},
                                                   {"IMAGE::DYNAMIC_RANGE_LEVEL", {15000.0}}});
    return test::oneImageContainer(row.version, samples(), options, {}, metadata);
}

Row pairRow(std::string claim, float scale, float offset, Expect expect = Expect::Intact) {
    return {std::move(claim), testenc::kWX4Version, std::pair{scale, offset},
            std::nullopt,     std::nullopt,         expect};
}

Row headerRow(std::string claim, std::int32_t low, std::int32_t high, Expect expect,
              std::array<std::uint8_t, 4> version = testenc::kWX4Version,
              std::optional<std::pair<float, float>> pair = std::nullopt) {
    return {std::move(claim), version, pair, std::pair{low, high}, std::nullopt, expect};
}

Row windowRow(std::string claim, double window, Expect expect = Expect::Intact) {
    return {std::move(claim), testenc::kWX4Version, std::nullopt, std::nullopt, window, expect};
}

std::vector<Row> rows() {
    return {
        pairRow("a scale of 0.001 and an offset of -20", 0.001f, -20.0f,
                Expect::WithinALevelOfIntact),
        pairRow("a scale of 1e-40", 1e-40f, 0.0f),
        pairRow("a scale of 1e-44", 1e-44f, 0.0f),
        pairRow("a scale of 1.4e-45", 1.4e-45f, 0.0f),
        pairRow("an offset of 1e30", 1.0f, 1e30f),
        pairRow("an offset of -1e30", 1.0f, -1e30f),
        pairRow("an offset of 3e38", 1.0f, 3e38f),
        pairRow("an offset of -FLT_MAX", 1.0f, -FLT_MAX),
        pairRow("an offset of -9e27", 1.0f, -9e27f),
        headerRow("a header range of 10000 to 20000", 10000, 20000, Expect::Stretched),
        headerRow("a header range of 65535 to 0", 65535, 0, Expect::OwnRange),
        headerRow("a header range of 1000 to 1000", 1000, 1000, Expect::OwnRange),
        headerRow("a WX3 header range of 65535 to 0", 65535, 0, Expect::OwnRange,
                  testenc::kWX3Version),
        headerRow("a header range of 65535 to 0 beside a scale of 0.001", 65535, 0,
                  Expect::OwnRange, testenc::kWX4Version, std::pair{0.001f, -20.0f}),
        windowRow("a window of 10001 at level 15000", 10001.0, Expect::Stretched),
        windowRow("a window of 0", 0.0),
        windowRow("a window of -5", -5.0),
        windowRow("a window of 1", 1.0),
        windowRow("a window of NaN", kNaN),
        windowRow("an infinite window", kInfinity),
    };
}

class FloatClaims : public testing::Test, protected ProgramFolder {
protected:
    // The file's picture in every program, the three run side by side.
    std::array<Shown, 3> showAll(const std::string& file, const std::string& name) {
        std::array<std::future<Shown>, 3> runs;
        for (std::size_t p = 0; p < kPrograms.size(); ++p)
            runs[p] = std::async(std::launch::async, show, kPrograms[p], file,
                                 dir.file(name + "-" + std::to_string(p) + ".png"));
        std::array<Shown, 3> shown;
        for (std::size_t p = 0; p < runs.size(); ++p)
            shown[p] = runs[p].get();
        return shown;
    }
};

TEST_F(FloatClaims, ShowTheSamplesAsTheySayOrAsTheFileWithoutThemShowsThem) {
    const Row none{"none",       testenc::kWX4Version, std::nullopt,
                   std::nullopt, std::nullopt,         Expect::Intact};
    const std::array<Shown, 3> intact = showAll(dir.writeFile("intact.wx4", encoded(none)), "i");
    // The picture of the file without claims is the samples' own, mapped over their range.
    const std::vector<std::int32_t>& s = samples().bands[0].samples;
    const auto [lowest, highest] = std::minmax_element(s.begin(), s.end());
    ASSERT_GT(std::set<std::int32_t>(s.begin(), s.end()).size(), 20000u);
    std::vector<int> expected;
    for (const std::int32_t v : s)
        expected.push_back(int(std::floor(255.0 * (v - *lowest) / (*highest - *lowest) + 0.5)));
    for (std::size_t p = 0; p < kPrograms.size(); ++p) {
        SCOPED_TRACE(nameOf(kPrograms[p]));
        ASSERT_FALSE(intact[p].greys.empty()) << intact[p].why;
        ASSERT_LE(largestDifference(intact[p].greys, expected), 1);
    }
    std::array<std::vector<int>, 3> stretched;
    int n = 0;
    for (const Row& row : rows()) {
        const std::string file = dir.writeFile("claim-" + std::to_string(n) + ".wx4", encoded(row));
        const std::array<Shown, 3> shown = showAll(file, "c" + std::to_string(n++));
        for (std::size_t p = 0; p < kPrograms.size(); ++p) {
            SCOPED_TRACE(std::string(nameOf(kPrograms[p])) + ", " + row.claim);
            const std::vector<int>& greys = shown[p].greys;
            if (greys.empty()) {
                ADD_FAILURE() << shown[p].why;
                continue;
            }
            switch (row.expect) {
            case Expect::Intact:
                EXPECT_EQ(largestDifference(greys, intact[p].greys), 0)
                    << levels(greys) << " grey levels";
                break;
            case Expect::WithinALevelOfIntact:
                EXPECT_LE(largestDifference(greys, intact[p].greys), 1);
                break;
            case Expect::Stretched: {
                const auto ends = std::count_if(greys.begin(), greys.end(),
                                                [](int g) { return g == 0 || g == 255; });
                EXPECT_GT(ends, std::ptrdiff_t(greys.size() / 2)) << "black or white pixels";
                EXPECT_GT(levels(greys), 200u);
                EXPECT_TRUE(followsTheSamples(greys));
                if (stretched[p].empty())
                    stretched[p] = greys;
                else
                    EXPECT_EQ(largestDifference(greys, stretched[p]), 0);
                break;
            }
            case Expect::OwnRange:
                EXPECT_GT(levels(greys), 200u);
                EXPECT_GE(*std::max_element(greys.begin(), greys.end()) -
                              *std::min_element(greys.begin(), greys.end()),
                          250);
                EXPECT_TRUE(followsTheSamples(greys));
                break;
            }
        }
    }
}

} // namespace
} // namespace Parvix
