#include "MemorySource.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/JpxSource.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::RawImage;
using jp2kit::Dims;
using jp2kit_test::MemorySource;

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Shape {
    int width, height, components, precision;
    bool isSigned;
};

struct Fixture {
    const char* name;
    Shape shape;
    const char* options;
};

const Fixture kFixtures[] = {
    {"grey", {61, 47, 1, 8, false}, "-n 4"},
    {"rgb_ycc", {53, 41, 3, 8, false}, "-n 3 -mct 1"},
    {"rgb_plain", {53, 41, 3, 8, false}, "-n 3 -mct 0"},
    {"signed12", {45, 38, 1, 12, true}, "-n 3"},
    {"uint16", {40, 33, 2, 16, false}, "-n 2"},
    {"irreversible", {64, 50, 3, 8, false}, "-I -n 3"},
    {"layers", {48, 48, 1, 8, false}, "-r 40,20,10,5,1 -n 3"},
    {"six_levels", {130, 100, 1, 8, false}, "-n 7"},
    {"tiles", {70, 58, 3, 8, false}, "-t 16,16 -n 2"},
    {"precincts", {64, 64, 1, 8, false}, "-c [32,32],[16,16] -b 8,8 -n 3"},
    {"origin", {50, 40, 1, 8, false}, "-d 3,5 -n 3"},
    {"tiles_origin", {50, 40, 2, 8, false}, "-d 3,5 -t 16,16 -T 1,2 -n 2"},
    {"lrcp", {40, 40, 3, 8, false}, "-p LRCP -r 20,5,1"},
    {"rpcl", {40, 40, 3, 8, false}, "-p RPCL -r 20,5,1"},
    {"sop_eph", {40, 40, 1, 8, false}, "-SOP -EPH -r 10,1"},
    {"plt", {40, 40, 1, 8, false}, "-PLT -t 32,32 -n 3"},
    // One tall, narrow tile (the band test below splits it into bands).
    {"tall", {23, 700, 2, 8, false}, "-n 3"},
};

struct Restriction {
    std::vector<int> components;
    int levels;
    int layers;
    // On the reference grid; empty for the whole image.
    Dims region;
};

// Decodes through the stripe decompressor in stripes of `rows`, 16-bit form; a positive
// `bandBytes` caps the bands, and `bands` (when given) receives how many were
// decoded.
RawImage kitDecode(jp2kit::Codestream& codestream, const Restriction& r, int rows,
                   std::int64_t bandBytes = 0, int* bands = nullptr) {
    codestream.applyInputRestrictions(r.components, r.levels, r.layers, r.region);
    jp2kit::StripeDecompressor stripes;
    if (bandBytes > 0)
        stripes.setBandBytes(bandBytes);
    stripes.start(codestream);
    const Dims region = stripes.region();
    std::vector<int> comps = r.components;
    if (comps.empty())
        for (int c = 0; c < codestream.getNumComponents(); ++c)
            comps.push_back(c);
    RawImage out;
    std::vector<std::vector<std::int16_t>> planes(comps.size());
    for (auto& p : planes)
        p.resize(std::size_t(region.width * region.height));
    std::vector<int> heights(comps.size()), gaps(comps.size(), int(region.width));
    const auto isSigned = std::make_unique<bool[]>(comps.size());
    for (std::size_t i = 0; i < comps.size(); ++i)
        isSigned[i] = codestream.getSigned(comps[i]);
    for (std::int64_t y = 0; y < region.height; y += rows) {
        std::vector<std::int16_t*> buffers;
        for (std::size_t i = 0; i < comps.size(); ++i) {
            buffers.push_back(planes[i].data() + y * region.width);
            heights[i] = int(std::min<std::int64_t>(rows, region.height - y));
        }
        const bool more =
            stripes.pullStripe(buffers.data(), heights.data(), gaps.data(), isSigned.get());
        EXPECT_EQ(more, y + rows < region.height);
    }
    if (bands != nullptr)
        *bands = stripes.bandsDecoded();
    EXPECT_TRUE(stripes.finish());
    for (std::size_t i = 0; i < comps.size(); ++i) {
        RawImage::Component comp{int(region.width),
                                 int(region.height),
                                 codestream.getBitDepth(comps[i]),
                                 isSigned[i],
                                 {}};
        for (const std::int16_t v : planes[i])
            comp.samples.push_back(isSigned[i] ? v : std::int32_t(std::uint16_t(v)));
        out.components.push_back(std::move(comp));
    }
    return out;
}

std::string referenceOptions(const Restriction& r, bool withComponents) {
    std::string o = "-r " + std::to_string(r.levels);
    if (r.layers > 0)
        o += " -l " + std::to_string(r.layers);
    if (!r.region.isEmpty())
        o += " -d " + std::to_string(r.region.x) + "," + std::to_string(r.region.y) + "," +
             std::to_string(r.region.x + r.region.width) + "," +
             std::to_string(r.region.y + r.region.height);
    if (withComponents && !r.components.empty()) {
        std::vector<int> sorted = r.components;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        o += " -c ";
        for (std::size_t i = 0; i < sorted.size(); ++i)
            o += (i ? "," : "") + std::to_string(sorted[i]);
    }
    return o;
}

// The reference's components in the restriction's order: picked from a decode of those
// components, or from a full decode when the colour transform joins them.
RawImage reference(const std::string& path, const Restriction& r, int components,
                   bool colourTransform) {
    const bool pickFromFull =
        colourTransform &&
        std::any_of(r.components.begin(), r.components.end(), [](int c) { return c < 3; });
    const auto decoded = fixtures::opjDecompress(path, referenceOptions(r, !pickFromFull));
    EXPECT_TRUE(decoded.has_value());
    if (!decoded)
        return {};
    std::vector<int> order = r.components;
    if (order.empty())
        for (int c = 0; c < components; ++c)
            order.push_back(c);
    std::vector<int> present;
    if (pickFromFull || r.components.empty()) {
        for (int c = 0; c < components; ++c)
            present.push_back(c);
    } else {
        present = r.components;
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
    }
    RawImage out;
    for (const int c : order) {
        const auto at = std::find(present.begin(), present.end(), c) - present.begin();
        out.components.push_back(decoded->components[std::size_t(at)]);
    }
    return out;
}

void expectSame(const RawImage& kit, const RawImage& ref, const std::string& what) {
    ASSERT_EQ(kit.components.size(), ref.components.size()) << what;
    for (std::size_t i = 0; i < kit.components.size(); ++i) {
        const auto& a = kit.components[i];
        const auto& b = ref.components[i];
        ASSERT_EQ(a.width, b.width) << what << " component " << i;
        ASSERT_EQ(a.height, b.height) << what << " component " << i;
        ASSERT_EQ(a.samples, b.samples) << what << " component " << i;
    }
}

class KitDecode : public ::testing::TestWithParam<Fixture> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(fixtures::haveCommand("opj_compress")); }
    fixtures::TempDir dir;
};

TEST_P(KitDecode, EqualsOpenJpegsToolUnderEveryRestriction) {
    const Fixture& f = GetParam();
    const std::string path = dir.file(std::string(f.name) + ".j2k");
    const RawImage image = fixtures::patternImage(f.shape.width, f.shape.height, f.shape.components,
                                                  f.shape.precision, f.shape.isSigned);
    ASSERT_TRUE(fixtures::opjCompress(image, path, f.options));
    MemorySource source(bytesOf(path));
    jp2kit::Codestream codestream;
    codestream.create(&source);
    codestream.setResilient(true);
    codestream.setPersistent(true);

    int x0 = 0, y0 = 0;
    ASSERT_TRUE(codestream.get("Sorigin", 0, 1, x0));
    ASSERT_TRUE(codestream.get("Sorigin", 0, 0, y0));
    const int last = f.shape.components - 1;
    const Dims middle{x0 + 7, y0 + 5, f.shape.width / 2, f.shape.height / 2};
    const Dims farCorner{x0 + f.shape.width - 19, y0 + f.shape.height - 13, 19, 13};
    int colourTransform = 0;
    ASSERT_TRUE(codestream.get("Cycc", 0, 0, colourTransform));
    std::vector<Restriction> restrictions = {
        {{}, 0, 0, {}},     {{last}, 0, 0, {}},        {{}, 1, 0, {}},         {{}, 0, 1, {}},
        {{}, 0, 0, middle}, {{last, 0}, 2, 0, middle}, {{0}, 1, 2, farCorner},
    };
    for (Restriction& r : restrictions) {
        r.levels = std::min(r.levels, codestream.getMinDwtLevels());
        const std::string what = std::string(f.name) + " " + referenceOptions(r, true);
        const RawImage ref = reference(path, r, f.shape.components, colourTransform == 1);
        for (const int rows : {1, 7, 64})
            expectSame(kitDecode(codestream, r, rows), ref, what + " rows " + std::to_string(rows));
    }
}

// A region is decoded in as few bands as the cap on a band's decoded samples allows (each a
// decode of its own, and of a tiled image a parse of the main header), a tiled image's bands
// ending on tile rows; the pixels do not depend on where the bands fall.
TEST_F(KitDecode, BandsAreAsTallAsTheCapAllows) {
    constexpr int kWidth = 23, kHeight = 700, kComponents = 2;
    const Dims lower{0, 300, kWidth, kHeight - 300};
    // A row of samples as the decoder holds them: every component, 32 bits each.
    constexpr std::int64_t kRowBytes = std::int64_t(kWidth) * kComponents * 4;
    struct Case {
        Restriction restriction;
        std::int64_t bandBytes;
        int bands;
    };
    const struct {
        const char* name;
        const char* options;
        std::vector<Case> cases;
    } images[] = {
        {"one_tile",
         "-n 3",
         {
             // The default cap holds the whole image: one decode.
             {{{}, 0, 0, {}}, 0, 1},
             {{{1}, 0, 0, {}}, 0, 1},
             // 100 rows fit: seven bands; one more byte changes nothing.
             {{{}, 0, 0, {}}, 100 * kRowBytes, 7},
             {{{1}, 0, 0, {}}, 100 * kRowBytes + 1, 7},
             {{{}, 0, 0, lower}, 100 * kRowBytes, 4},
             // Half a row fits: one row per band, never more than the cap allows.
             {{{0}, 1, 0, lower}, kRowBytes / 2, 200},
         }},
        // 44 tile rows of 16.
        {"tile_rows",
         "-n 3 -t 23,16",
         {
             {{{}, 0, 0, {}}, 0, 1},
             // 100 rows fit six tile rows: 96 rows a band.
             {{{}, 0, 0, {}}, 100 * kRowBytes, 8},
             // From row 300, inside tile row 18: bands end at rows 400, 496, 592, 688, 700.
             {{{1}, 0, 0, lower}, 100 * kRowBytes, 5},
             // Half a row fits: still a whole tile row (8 rows at half size) per band, 18 to 43.
             {{{0}, 1, 0, lower}, kRowBytes / 2, 26},
         }},
    };
    for (const auto& image : images) {
        const std::string path = dir.file(std::string(image.name) + ".j2k");
        ASSERT_TRUE(fixtures::opjCompress(
            fixtures::patternImage(kWidth, kHeight, kComponents, 8, false), path, image.options));
        MemorySource source(bytesOf(path));
        jp2kit::Codestream codestream;
        codestream.create(&source);
        codestream.setResilient(true);
        codestream.setPersistent(true);
        for (const Case& c : image.cases) {
            const std::string what = std::string(image.name) + " " +
                                     referenceOptions(c.restriction, true) + " cap " +
                                     std::to_string(c.bandBytes);
            const RawImage ref = reference(path, c.restriction, kComponents, false);
            for (const int rows : {7, 64}) {
                int bands = 0;
                expectSame(kitDecode(codestream, c.restriction, rows, c.bandBytes, &bands), ref,
                           what + " rows " + std::to_string(rows));
                EXPECT_EQ(bands, c.bands) << what;
            }
        }
    }
}

// The decoder's work stays on the calling thread: a worker of OpenJPEG's would cost a hand-over
// per code-block. The source counts the process's threads whenever the decoder reads, which it
// does after its codec is set up and between decodes.
TEST_F(KitDecode, DecodesOnTheCallingThreadOnly) {
    struct ThreadCountingSource : MemorySource {
        using MemorySource::MemorySource;
        int read(std::uint8_t* buffer, int count) override {
            const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
            most = std::max<std::ptrdiff_t>(most, std::distance(tasks, {}));
            return MemorySource::read(buffer, count);
        }
        std::ptrdiff_t most = 0;
    };
    const std::string path = dir.file("threads.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(64, 300, 3, 8, false), path, "-n 3"));
    ThreadCountingSource source(bytesOf(path));
    jp2kit::Codestream codestream;
    codestream.create(&source);
    codestream.setResilient(true);
    codestream.setPersistent(true);
    const std::ptrdiff_t before =
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    // Bands of one row: a decode per row through one codec, reading between them.
    int bands = 0;
    (void)kitDecode(codestream, {{}, 0, 0, {}}, 16, 1, &bands);
    EXPECT_EQ(bands, 300);
    EXPECT_EQ(source.most, before);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KitDecode, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Parvix
