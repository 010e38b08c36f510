/*
 * Checks the decoder tool end to end. Each case builds synthetic source planes and turns them into
 * subband coefficients with the test encoder's forward53, adding forwardColor for some headers. It
 * writes a one-image container to a memory stream and serves the coefficients from a memory plane
 * store. Opened builds the stream, container, image source, store and tool in that order, and
 * stops at the first non-zero status. readScene asks the tool for a rectangle and widens every
 * output sample to a double. The expect helpers compare that with the source low band mapped to
 * the output type, or with a cut of a larger read. The last tests drive the band cache and the
 * plane visitor directly.
 */
#include "MemoryPlaneStore.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/Delegates.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/ColorTransform.h"
#include "testenc/WX3Encoder.h"
#include "testenc/Wavelet53.h"
#include "wavix/decode/DecodeBase.h"
#include "wavix/decode/WX3DecoderTool.h"
#include "wavix/decode/WX3PlaneInfoTool.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3SubblockLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace Parvix {
namespace {

using testenc::Plane;

// An image record with how the test codes it.
struct ImageSpec : testenc::ImageRecord {
    // Selects which of the two version arrays Opened hands to the container writer; name() reports
    // it as WX4 or WX3.
    bool wx4 = true;
    // Handed unchanged to the memory plane store; the cases vary it through coded().
    testenc::PlanePolicy policy = testenc::PlanePolicy::Alternating;
    // The source's values; the header range unless set.
    std::optional<std::pair<std::int64_t, std::int64_t>> values;

    // Label for failure messages. levels, p2 and sampleCode are widened to int so one-byte fields
    // print as numbers rather than characters.
    std::string name() const {
        std::ostringstream out;
        out << width << "x" << height << " L" << int(levels) << " S" << subblock << " bands "
            << bands << " P2 " << int(p2) << " code " << int(sampleCode) << (wx4 ? " WX4" : " WX3");
        return out.str();
    }
    // When this holds, encode passes the coefficients of bands 0 to 2 through forwardColor.
    // colour() sets p2 to 4, so every colour() shape of three or more bands takes that path. Bands
    // past the third are never transformed.
    bool transformsColour() const {
        return bands >= 3 && (p2 == 4 || p2 == 7 || p2 == 10 || p2 == 13);
    }
};

// Smooth structure at several scales plus noise, spread over [lo, hi].
Plane picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed, std::int64_t lo,
              std::int64_t hi) {
    // Seeded per call, so the same seed and size always give the same plane; encode relies on this
    // for repeatable, per-band pictures.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.08, 0.08);
    Plane p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The sum can stray a little below 0 or above 1, since the noise alone reaches ±0.08;
            // hence the clamp before mapping.
            const double v = 0.5 + 0.25 * std::sin(x * 0.11 + seed) +
                             0.2 * std::cos(y * 0.07 - x * 0.03) + noise(rng);
            const double t = std::clamp(v, 0.0, 1.0);
            // Linear map of t onto [lo, hi], rounded half away from zero by llround: with lo 0 and
            // hi 255, t = 0.5 gives 127.5 and stores 128. Every shown range fits in 32 bits, so
            // the cast keeps the value.
            p.at(x, y) = std::int32_t(std::llround(double(lo) + t * double(hi - lo)));
        }
    return p;
}

// What a test keeps of one encoding: source is the expected output, before any colour transform,
// and coefficients are what the store serves.
struct Encoded {
    std::vector<Plane> source;                    // per band, the stored image
    std::vector<std::vector<Plane>> coefficients; // per band, its subbands as coded
};

// The range is the spec's override when set, else the header range. Band b is seeded seed * 31 +
// b, so bands of one image differ while a seed reproduces them. Each band is transformed to
// shape.levels levels on its own.
Encoded encode(const ImageSpec& shape, std::uint32_t seed = 1) {
    const auto [lo, hi] = shape.values.value_or(
        std::pair<std::int64_t, std::int64_t>{shape.rangeMin, shape.rangeMax});
    Encoded e;
    for (std::uint16_t b = 0; b < shape.bands; ++b) {
        e.source.push_back(picture(shape.width, shape.height, seed * 31 + b, lo, hi));
        e.coefficients.push_back(testenc::forward53(e.source.back(), shape.levels));
    }
    // All bands share the image size, so the subband lists of bands 0 to 2 line up index by index.
    // That lets the transform pair their samples at the same subband s and position i. The source
    // planes are left as they were.
    if (shape.transformsColour()) {
        for (std::size_t s = 0; s < e.coefficients[0].size(); ++s)
            for (std::size_t i = 0; i < e.coefficients[0][s].samples.size(); ++i) {
                const testenc::Triple rgb{e.coefficients[0][s].samples[i],
                                          e.coefficients[1][s].samples[i],
                                          e.coefficients[2][s].samples[i]};
                const testenc::Triple coded = testenc::forwardColor(rgb);
                for (std::size_t c = 0; c < 3; ++c)
                    e.coefficients[c][s].samples[i] = std::int32_t(coded[c]);
            }
    }
    return e;
}

// One image of a container held in memory, its planes in a memory store, and a decoder tool
// attached to both.
struct Opened {
    // Members are destroyed in reverse order: tool first, then store, source, container and
    // stream, so each object goes before anything it was built on.
    std::unique_ptr<PXIODynamicMemStream> stream;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> source;
    std::unique_ptr<test::MemoryPlaneStore> store;
    WX3DecoderTool tool;
    // Zero when every step succeeded, else the status of the first failing step; members after
    // that step stay null and the tool stays unattached.
    int status = 0;

    Opened(const ImageSpec& shape, const std::vector<std::vector<Plane>>& coefficients) {
        const std::array<std::uint8_t, 4> version =
            shape.wx4 ? std::array<std::uint8_t, 4>{3, 4, 0, 97}
                      : std::array<std::uint8_t, 4>{3, 0, 26, 117};
        // Writes a container holding one image, numbered 1, from the spec's header fields; the
        // source below opens that same number.
        const auto bytes = testenc::ContainerWriter(version).image(1, shape).bytes();
        stream = fixtures::memoryStreamWith(bytes);
        (void)stream->close();
        container = std::make_unique<WX3FileSimpleContainer>(*stream, false);
        if ((status = container->open()) != 0)
            return;
        source = std::make_unique<WX3FileSimpleImageSource>(*container, 1);
        if ((status = source->open()) != 0)
            return;
        // The store is sized from the opened image's own info but serves the coefficients passed
        // in, so a test can pair a header with coefficients of another shape.
        store = std::make_unique<test::MemoryPlaneStore>(source->imageInfo(), coefficients,
                                                         shape.policy);
        // Tests that count reads or hide subblocks do so through this store after the tool is
        // attached to its client.
        status = tool.attachPlaneSource(*source, store->client());
    }
};

// A decoded scene: per requested band its samples, row by row, as doubles.
struct Scene {
    // The tool's read status; bands stays empty when it is non-zero.
    int status = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::vector<double>> bands;
    // Row-major, width samples per row; the index product is taken in size_t rather than int.
    double at(std::size_t band, std::int32_t x, std::int32_t y) const {
        return bands[band][std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// Reads one T from a byte pointer through memcpy, so the position needs no particular alignment.
template <class T>
double load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return double(v);
}

// Interprets the bytes as the band's sample type and widens them to double, which holds every 8-,
// 16- and 32-bit integer and every float exactly.
double sampleAt(const std::uint8_t* p, PXSampleType type) {
    switch (type) {
    case PXSampleTypeUInt8:
        return load<std::uint8_t>(p);
    case PXSampleTypeSInt8:
        return load<std::int8_t>(p);
    case PXSampleTypeUInt16:
        return load<std::uint16_t>(p);
    case PXSampleTypeSInt16:
        return load<std::int16_t>(p);
    case PXSampleTypeUInt32:
        return load<std::uint32_t>(p);
    case PXSampleTypeSInt32:
        return load<std::int32_t>(p);
    // Float32 and any type not listed are read as a 32-bit float.
    default:
        return load<float>(p);
    }
}

// The strip height is set before each read, with its result ignored, so each call's height applies
// to its own read. On a non-zero status nothing is converted. Otherwise each band is walked row by
// row, each sample found at rowData plus x times that band's sample size.
Scene readScene(WX3DecoderTool& tool, const PXIPixel& requested, const PXISceneRect& rect,
                int stripHeight = 16) {
    Scene out;
    out.width = rect.numColumns();
    out.height = rect.numRows();
    (void)tool.setStripHeight(stripHeight);
    PXIBandBuffer buffer(requested, std::uint32_t(out.width), std::uint32_t(out.height));
    // Anything the decoder leaves unwritten shows as this.
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        std::memset(buffer.bandData(b), 0xA5,
                    std::size_t(buffer.rowStride()) * buffer.height() * buffer.sampleBytes(b));
    out.status = tool.read(rect, buffer);
    if (out.status != 0)
        return out;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        const PXSampleType type = requested.sample(b).sampleType();
        std::vector<double> values;
        for (std::int32_t y = 0; y < out.height; ++y)
            for (std::int32_t x = 0; x < out.width; ++x)
                values.push_back(sampleAt(buffer.rowData(b, std::uint32_t(y)) +
                                              std::size_t(x) * buffer.sampleBytes(b),
                                          type));
        out.bands.push_back(std::move(values));
    }
    return out;
}

// Requests every band the tool decodes, in its own order.
PXIPixel allBands(const WX3DecoderTool& tool) {
    return *tool.pixelProps();
}

// Keeps the listed order, and a repeated index is passed on as is; RefusedRequests relies on that.
PXIPixel someBands(const WX3DecoderTool& tool, std::vector<std::uint16_t> bands) {
    return PXIPixel(*tool.pixelProps(), bands.data(), std::uint16_t(bands.size()));
}

// The whole image at resolution r (0 the coarsest) of an image of `levels` levels.
PXISceneRect wholeAt(const WX3DecoderTool& tool, int level) {
    // Level 0 is magnification 1.0 and each level halves it, so level 2 gives ldexp(1, -2) = 0.25.
    // The size comes from the tool, so the rectangle covers exactly what it reports at that scale.
    std::uint32_t w = 0, h = 0;
    const double m = std::ldexp(1.0, -level);
    EXPECT_EQ(tool.dimensionsAtMagnification(m, w, h), 0);
    return PXISceneRect(0, 0, w, h, m);
}

// The rectangle of a scene, cut out of a larger one read at the same level.
void expectCut(const Scene& whole, const Scene& part, std::int32_t x0, std::int32_t y0,
               const std::string& what) {
    // Each sample of part must equal whole at (x0 + x, y0 + y). Doubles are compared exactly since
    // both hold the same integer or float outputs, and the first mismatch ends the check.
    ASSERT_EQ(part.status, 0) << what;
    ASSERT_EQ(part.bands.size(), whole.bands.size()) << what;
    for (std::size_t b = 0; b < part.bands.size(); ++b)
        for (std::int32_t y = 0; y < part.height; ++y)
            for (std::int32_t x = 0; x < part.width; ++x)
                ASSERT_EQ(part.at(b, x, y), whole.at(b, x0 + x, y0 + y))
                    << what << " band " << b << " at " << x << "," << y;
}

// Intersects the header range with the type's limits: for UInt8 with a header of -1000..1000 the
// bounds are 0..255, so 600 shows as 255 and -300 as 0. UInt32 only raises the lower bound to 0,
// SInt32 and unlisted types keep the header range, and Float32 is returned untouched.
double clampTo(double v, const ImageSpec& shape, PXSampleType type) {
    double lo = shape.rangeMin;
    double hi = shape.rangeMax;
    switch (type) {
    case PXSampleTypeUInt8:
        lo = std::max(lo, 0.0), hi = std::min(hi, 255.0);
        break;
    case PXSampleTypeSInt8:
        lo = std::max(lo, -128.0), hi = std::min(hi, 127.0);
        break;
    case PXSampleTypeUInt16:
        lo = std::max(lo, 0.0), hi = std::min(hi, 65535.0);
        break;
    case PXSampleTypeSInt16:
        lo = std::max(lo, -32768.0), hi = std::min(hi, 32767.0);
        break;
    case PXSampleTypeUInt32:
        lo = std::max(lo, 0.0);
        break;
    case PXSampleTypeFloat32:
        return v;
    default:
        break;
    }
    return std::clamp(v, lo, hi);
}

// What band b shows for the integer v: floats mapped with the band's own pair, integers clamped.
double expected(const ImageSpec& shape, std::uint16_t band, PXSampleType type, std::int64_t v) {
    // Scale and offset are applied in float and only then widened, so the expected value carries
    // float rounding. Band 0 of the float test has 0.5 and 10, so -2000 maps to -990. A band past
    // perBand uses scale 1 and offset 0.
    if (type == PXSampleTypeFloat32) {
        const auto [scale, offset] =
            band < shape.perBand.size() ? shape.perBand[band] : std::pair<float, float>{1.0f, 0.0f};
        return double(float(v) * scale + offset);
    }
    return clampTo(double(v), shape, type);
}

// index is the band's position in the scene and band its number in the image; they differ when a
// request reorders or drops bands.
void expectPlane(const Scene& scene, std::size_t index, const Plane& plane, const ImageSpec& shape,
                 std::uint16_t band, PXSampleType type, const std::string& what) {
    ASSERT_EQ(scene.status, 0) << what;
    ASSERT_EQ(std::uint32_t(scene.width), plane.width) << what;
    ASSERT_EQ(std::uint32_t(scene.height), plane.height) << what;
    for (std::uint32_t y = 0; y < plane.height; ++y)
        for (std::uint32_t x = 0; x < plane.width; ++x)
            ASSERT_EQ(scene.at(index, std::int32_t(x), std::int32_t(y)),
                      expected(shape, band, type, plane.at(x, y)))
                << what << " band " << band << " at " << x << "," << y;
}

// Fields not set here keep their ImageRecord defaults.
ImageSpec shape(std::uint32_t w, std::uint32_t h, std::uint8_t levels, std::uint16_t subblock) {
    ImageSpec s;
    s.width = w;
    s.height = h;
    s.levels = levels;
    s.subblock = subblock;
    return s;
}

// p2 is set to 4 so transformsColour holds once bands is three or more.
ImageSpec colour(ImageSpec s, std::uint16_t bands, std::uint8_t code) {
    s.bands = bands;
    s.colourCode = code;
    s.p2 = 4;
    return s;
}

// The header range is both what clampTo bounds outputs by and, unless values is set, the range
// picture() spreads samples over.
ImageSpec typed(ImageSpec s, std::uint8_t code, std::int32_t lo, std::int32_t hi) {
    s.sampleCode = code;
    s.rangeMin = lo;
    s.rangeMax = hi;
    return s;
}

ImageSpec coded(ImageSpec s, testenc::PlanePolicy policy) {
    s.policy = policy;
    return s;
}

// Makes Opened write the other version array.
ImageSpec wx3(ImageSpec s) {
    s.wx4 = false;
    return s;
}

// Each case is read whole at every level, from magnification 1 down to 2^-levels. The expected
// plane is lowBand53 of the untransformed source, its last argument falling from s.levels at
// magnification 1 to 0 at the smallest scale. So a colour case passes only if the decoder undoes
// forwardColor.
TEST(WX3DecoderTool, RoundTripAtEveryLevel) {
    const ImageSpec cases[] = {
        shape(37, 29, 0, 32),
        shape(70, 53, 1, 37),
        wx3(shape(101, 67, 2, 32)),
        coded(shape(64, 64, 3, 64), testenc::PlanePolicy::AllRaw),
        coded(shape(65, 47, 2, 37), testenc::PlanePolicy::RawThenCoded),
        coded(shape(47, 65, 1, 32), testenc::PlanePolicy::AllCoded),
        shape(131, 99, 4, 37),
        shape(200, 193, 6, 32),
        colour(shape(75, 61, 2, 32), 3, 10),
        wx3(colour(shape(66, 70, 3, 37), 4, 5)),
        typed(shape(45, 39, 2, 32), 6, -128, 127),
        typed(shape(45, 39, 2, 37), 7, 0, 65535),
        typed(shape(45, 39, 2, 32), 8, -32768, 32767),
        typed(shape(45, 39, 2, 32), 9, 0, 1 << 28),
        typed(shape(45, 39, 1, 32), 10, -(1 << 27), 1 << 27),
        typed(colour(shape(50, 41, 2, 32), 3, 10), 7, 0, 4095),
    };
    for (const ImageSpec& s : cases) {
        const Encoded e = encode(s);
        Opened o(s, e.coefficients);
        ASSERT_EQ(o.status, 0) << s.name();
        // Read back rather than derived from sampleCode, so expected() follows whatever type the
        // tool reports.
        const PXSampleType type = o.tool.pixelProps()->sampleType();
        for (int level = 0; level <= s.levels; ++level) {
            const Scene scene = readScene(o.tool, allBands(o.tool), wholeAt(o.tool, level));
            for (std::uint16_t b = 0; b < s.bands; ++b) {
                const Plane low = testenc::lowBand53(e.source[b], s.levels, s.levels - level);
                expectPlane(scene, b, low, s, b, type,
                            s.name() + " level " + std::to_string(level));
            }
        }
    }
}

// The band caches hold what lies in the subband: subblocks far larger than a small image (the
// size is a 16-bit field) must not cost their whole square per component.
TEST(WX3DecoderTool, SubblocksLargerThanTheImageCostOnlyTheImage) {
    // Subblock sizes of 4096 and 65535 on images no larger than 37 x 29. For scale, one 65535
    // square of 4-byte values is about 17 GB, against the 1 MiB bound below.
    for (const ImageSpec& s : {shape(37, 29, 2, 4096), colour(shape(30, 20, 1, 65535), 3, 10)}) {
        const Encoded e = encode(s);
        Opened o(s, e.coefficients);
        ASSERT_EQ(o.status, 0) << s.name();
        const PXSampleType type = o.tool.pixelProps()->sampleType();
        for (int level = 0; level <= s.levels; ++level) {
            // Reset before each read so the bound covers that read alone.
            fixtures::resetAllocationProbe();
            const Scene scene = readScene(o.tool, allBands(o.tool), wholeAt(o.tool, level));
            EXPECT_LT(fixtures::largestAllocation(), std::size_t(1) << 20) << s.name();
            for (std::uint16_t b = 0; b < s.bands; ++b)
                expectPlane(scene, b, testenc::lowBand53(e.source[b], s.levels, s.levels - level),
                            s, b, type, s.name() + " level " + std::to_string(level));
        }
    }
}

TEST(WX3DecoderTool, OutputsAreConvertedToTheirType) {
    // Header ranges wider than the type, or narrower than the coded values: every output is
    // clamped to both, and 32-bit integers are written at all.
    struct Case {
        const char* what;
        ImageSpec shape;
        std::pair<std::int64_t, std::int64_t> values;
    };
    // In the unsigned 32-bit case, if the tool reports UInt32, clampTo bounds by 100 and 2^20, so
    // -5000 shows as 100 and 2^21 as 1048576.
    const Case cases[] = {
        {"8-bit, header range beyond the type",
         typed(shape(40, 33, 2, 32), 5, -1000, 1000),
         {-300, 600}},
        {"signed 8-bit, header range beyond the type",
         typed(shape(40, 33, 2, 32), 6, -1000, 1000),
         {-300, 300}},
        {"16-bit, header range beyond the type",
         typed(shape(40, 33, 1, 32), 7, -100000, 100000),
         {-70000, 140000}},
        {"signed 16-bit, header range beyond the type",
         typed(shape(40, 33, 1, 32), 8, -100000, 100000),
         {-70000, 70000}},
        {"unsigned 32-bit, values beyond the header range",
         typed(shape(40, 33, 2, 32), 9, 100, 1 << 20),
         {-5000, 1 << 21}},
        {"signed 32-bit, values beyond the header range",
         typed(shape(40, 33, 2, 32), 10, -1000, 1000),
         {-4000, 4000}},
    };
    for (const Case& c : cases) {
        ImageSpec s = c.shape;
        // Overrides the range picture() uses, so the coded values can pass the header range or the
        // type; only band 0 at magnification 1 is checked.
        s.values = c.values;
        const Encoded e = encode(s);
        Opened o(s, e.coefficients);
        ASSERT_EQ(o.status, 0) << c.what;
        const PXSampleType type = o.tool.pixelProps()->sampleType();
        const Scene scene = readScene(o.tool, allBands(o.tool), wholeAt(o.tool, 0));
        expectPlane(scene, 0, e.source[0], s, 0, type, c.what);
    }
}

TEST(WX3DecoderTool, FloatsUseEachBandsOwnScaleAndOffset) {
    // Three float bands, each given its own scale and offset below; the -2000 header minimum is
    // what the dynamic range check maps.
    ImageSpec s = typed(shape(40, 35, 2, 32), 13, -2000, 2000);
    s.bands = 3;
    s.colourCode = 5;
    s.perBand = {{0.5f, 10.0f}, {2.0f, -3.0f}, {-0.25f, 7.5f}};
    const Encoded e = encode(s);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    // The dynamic range follows band 0's pair.
    EXPECT_EQ(o.tool.minDynamicRange()->sample(0).float32Value(), -2000.0f * 0.5f + 10.0f);
    // Subsets and reorderings: position i of each scene must match source band request[i] under
    // that band's pair, so request {2, 0} puts band 2 first.
    const std::vector<std::vector<std::uint16_t>> requests = {{0, 1, 2}, {1}, {2, 0}, {2, 1, 0}};
    for (const auto& request : requests) {
        const Scene scene = readScene(o.tool, someBands(o.tool, request), wholeAt(o.tool, 0));
        for (std::size_t i = 0; i < request.size(); ++i)
            expectPlane(scene, i, e.source[request[i]], s, request[i], PXSampleTypeFloat32,
                        "request of " + std::to_string(request.size()) + " bands, position " +
                            std::to_string(i));
    }
}

TEST(WX3DecoderTool, ScenesAreCutsOfTheWholeLevel) {
    const ImageSpec images[] = {shape(97, 83, 3, 32), colour(shape(90, 77, 2, 37), 3, 10)};
    struct Part {
        std::int32_t x, y, w, h;
    };
    // Sizes are cut back to the level's edge below, so a part at x 10 asking 14 columns of a level
    // 20 columns wide keeps 10.
    const Part parts[] = {{0, 0, 5, 4},   {1, 1, 9, 13}, {6, 3, 20, 17},
                          {7, 10, 31, 5}, {2, 9, 1, 1},  {10, 20, 14, 9}};
    for (const ImageSpec& s : images) {
        const Encoded e = encode(s, 7);
        Opened o(s, e.coefficients);
        ASSERT_EQ(o.status, 0) << s.name();
        for (int level = 0; level <= 1; ++level) {
            const PXISceneRect whole = wholeAt(o.tool, level);
            const Scene reference = readScene(o.tool, allBands(o.tool), whole);
            for (const Part& p : parts) {
                const std::int32_t w = std::min<std::int32_t>(p.w, whole.numColumns() - p.x);
                const std::int32_t h = std::min<std::int32_t>(p.h, whole.numRows() - p.y);
                // Strip heights of 1, 7 and 64 put strip boundaries on different rows; 64 exceeds
                // every part's height.
                for (const int strip : {1, 7, 64}) {
                    const PXISceneRect rect(p.x, p.y, w, h, whole.magnification());
                    expectCut(reference, readScene(o.tool, allBands(o.tool), rect, strip), p.x, p.y,
                              s.name() + " level " + std::to_string(level) + " scene at " +
                                  std::to_string(p.x) + "," + std::to_string(p.y) + " strip " +
                                  std::to_string(strip));
                }
            }
        }
    }
}

TEST(WX3DecoderTool, MagnificationTwoInterpolatesTheSource) {
    const ImageSpec s = shape(45, 38, 2, 32);
    const Encoded e = encode(s, 3);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    // At magnification 2 the scene is twice the source in each direction, 90 x 76 here.
    const PXISceneRect whole(0, 0, 2 * s.width, 2 * s.height, 2.0);
    const Scene scene = readScene(o.tool, allBands(o.tool), whole);
    ASSERT_EQ(scene.status, 0);
    const Plane& src = e.source[0];
    // Halves v, rounding a half to the even neighbour: 3 gives 2, 5 gives 2, 7 gives 4 and -1
    // gives 0; an even v is halved exactly.
    const auto round2 = [](std::int64_t v) { return (v >> 1) + ((v & (v >> 1)) & 1); };
    // Whole-sample symmetric extension past the last row and column.
    const auto mirror = [](std::int64_t i, std::int64_t n) { return i < n ? i : 2 * n - 2 - i; };
    // mirror is only handed n, one past the end, which maps to n - 2: with h2 = 76, row 76 reads
    // row 74, so the last odd row 75 equals row 74.
    const std::int64_t w2 = 2 * std::int64_t(s.width);
    const std::int64_t h2 = 2 * std::int64_t(s.height);
    // Samples at even coordinates copy the source at half their position.
    const auto even = [&](std::int64_t x, std::int64_t y) {
        return std::int64_t(src.at(std::uint32_t(x / 2), std::uint32_t(y / 2)));
    };
    // Rows first (odd rows are the means of their neighbours), then columns.
    const auto column = [&](std::int64_t x, std::int64_t y) {
        if (y % 2 == 0)
            return even(x, y);
        return round2(even(x, mirror(y - 1, h2)) + even(x, mirror(y + 1, h2)));
    };
    for (std::int64_t y = 0; y < h2; ++y)
        for (std::int64_t x = 0; x < w2; ++x) {
            const std::int64_t want =
                x % 2 == 0 ? column(x, y)
                           : round2(column(mirror(x - 1, w2), y) + column(mirror(x + 1, w2), y));
            ASSERT_EQ(scene.at(0, std::int32_t(x), std::int32_t(y)), double(want)) << x << "," << y;
        }
    // A part of it is a cut of the whole.
    expectCut(scene, readScene(o.tool, allBands(o.tool), PXISceneRect(5, 8, 31, 23, 2.0), 7), 5, 8,
              "magnified part");
}

TEST(WX3DecoderTool, CroppedImagesAreCutsOfTheStoredLevel) {
    // The crop lies at the stored level the shift names, the cropped image's level 0.
    const ImageSpec stored = shape(130, 111, 3, 32);
    const Encoded e = encode(stored, 11);
    Opened whole(stored, e.coefficients);
    ASSERT_EQ(whole.status, 0);
    struct Case {
        std::array<std::uint32_t, 4> crop;
        std::uint8_t shift;
    };
    // crop is x0, y0, x1, y1 with inclusive ends, as the width check shows: 13..100 gives 88
    // columns. A shift s compares the cropped level L with stored level L + s, offset by the crop
    // corner shifted right by L. So crop {10, 5, 60, 50} at shift 1, level 1, is cut from stored
    // level 2 at (5, 2).
    const Case cases[] = {{{13, 9, 100, 80}, 0}, {{10, 5, 60, 50}, 1}, {{3, 8, 63, 55}, 1}};
    for (const Case& c : cases) {
        ImageSpec cropped = stored;
        cropped.crop = c.crop;
        cropped.levelShift = c.shift;
        Opened o(cropped, e.coefficients);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.tool.width(), c.crop[2] - c.crop[0] + 1);
        // Stops where level plus shift would pass the stored image's levels.
        for (int level = 0; level + c.shift <= stored.levels; ++level) {
            const std::string what =
                "crop shift " + std::to_string(c.shift) + " level " + std::to_string(level);
            const Scene reference =
                readScene(whole.tool, allBands(whole.tool), wholeAt(whole.tool, level + c.shift));
            const PXISceneRect rect = wholeAt(o.tool, level);
            const Scene scene = readScene(o.tool, allBands(o.tool), rect, 7);
            ASSERT_EQ(scene.status, 0) << what;
            expectCut(reference, scene, std::int32_t(c.crop[0] >> level),
                      std::int32_t(c.crop[1] >> level), what);
        }
    }
}

TEST(WX3DecoderTool, HiddenSubblocksAreNeverNeeded) {
    // A store holding only the subblocks the locator names for a scene decodes it to the same
    // pixels, also where a non-zero correction band is added.
    ImageSpec s = shape(150, 131, 3, 32);
    Encoded e = encode(s, 5);
    // Subband 4 * (levels - 1) + 1 of band 0, index 9 here, gets values in -20..20, since rng() %
    // 41 is 0..40. Both opened images serve the same altered coefficients.
    Plane& correction = e.coefficients[0][4 * (s.levels - 1) + 1];
    std::mt19937 rng(9);
    for (auto& v : correction.samples)
        v = std::int32_t(rng() % 41) - 20;
    Opened full(s, e.coefficients);
    Opened partial(s, e.coefficients);
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(partial.status, 0);
    struct Case {
        int level;
        IntRect rect;
    };
    const Case cases[] = {{0, {0, 0, 20, 20}},   {0, {33, 40, 70, 64}}, {0, {101, 97, 149, 130}},
                          {1, {10, 11, 40, 30}}, {1, {31, 32, 32, 33}}, {2, {5, 3, 30, 25}},
                          {3, {2, 2, 10, 8}},    {0, {63, 64, 64, 65}}};
    for (const Case& c : cases) {
        const std::string what = "level " + std::to_string(c.level) + " at " +
                                 std::to_string(c.rect.x0) + "," + std::to_string(c.rect.y0);
        // A fresh locator per case, shared with the store's predicate so it lives as long as that
        // predicate; each case replaces the predicate.
        auto locator = std::make_shared<WX3SubblockRectLocator>(partial.source->imageInfo());
        ASSERT_EQ(locator->setRect(c.rect, c.level, s.levels), 0) << what;
        partial.store->visible = [locator](std::uint8_t subband, std::uint32_t subblock) {
            return locator->isNeeded(subband, subblock);
        };
        const WX3ImageInfo& info = partial.source->imageInfo();
        // Counts the subblocks the locator leaves out over all subbands; requiring some keeps a
        // case from passing with nothing hidden.
        std::uint64_t hidden = 0;
        for (std::uint8_t band = 0; band < info.subbandCount(); ++band)
            for (std::uint32_t b = 0;
                 b < std::uint32_t(info.subbands()[band].rows) * info.subbands()[band].columns; ++b)
                hidden += locator->isNeeded(band, b) ? 0 : 1;
        EXPECT_GT(hidden, 0u) << what;
        // The partial read below uses 5-row strips, so it crosses strip boundaries while hidden
        // subblocks are withheld.
        const PXISceneRect rect(c.rect.x0, c.rect.y0, double(c.rect.width()),
                                double(c.rect.height()), std::ldexp(1.0, -c.level));
        const Scene want = readScene(full.tool, allBands(full.tool), rect);
        expectCut(want, readScene(partial.tool, allBands(partial.tool), rect, 5), 0, 0, what);
    }
}

TEST(WX3DecoderTool, EachSubblockIsDecodedOncePerScene) {
    const ImageSpec s = shape(150, 131, 2, 32);
    const Encoded e = encode(s, 2);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    for (const int strip : {1, 16}) {
        // Counts are keyed by subband and subblock and cleared per strip height. Every count at 1
        // and as many keys as subblocks means each subblock is fetched exactly once for the whole
        // image.
        o.store->reads.clear();
        ASSERT_EQ(readScene(o.tool, allBands(o.tool), wholeAt(o.tool, 0), strip).status, 0);
        for (const auto& [key, count] : o.store->reads)
            EXPECT_EQ(count, 1) << "subband " << int(key.first) << " subblock " << key.second;
        EXPECT_EQ(o.store->reads.size(), o.source->imageInfo().totalSubblocks());
    }
}

TEST(WX3DecoderTool, RefusedRequests) {
    ImageSpec s = colour(shape(70, 53, 2, 32), 3, 10);
    const Encoded e = encode(s);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    const PXIPixel all = allBands(o.tool);
    struct Case {
        const char* what;
        PXIPixel requested;
        PXISceneRect scene;
        int status;
    };
    // On this 70 x 53 image of two levels, x 70 is one past the last column. At 0.5 the level is
    // 70 / 2 = 35 wide, so x 35 is past it. At 2.0 it is 140 x 106, so y 106 is past it, and 0.125
    // asks a third level.
    const Case cases[] = {
        {"a band named twice", someBands(o.tool, {0, 2, 0}), PXISceneRect(0, 0, 10, 10, 1.0),
         Status::WX3ComponentRepeated},
        {"a level beyond the image's", all, PXISceneRect(0, 0, 4, 4, 0.125), Status::WX3NotFound},
        {"a scene beyond the image", all, PXISceneRect(70, 0, 5, 5, 1.0), Status::WX3NotFound},
        {"a scene beyond the level", all, PXISceneRect(35, 20, 10, 10, 0.5), Status::WX3NotFound},
        {"a scene beyond the magnified image", all, PXISceneRect(60, 106, 10, 10, 2.0),
         Status::WX3NotFound},
        {"a magnification whose level overflows", all,
         PXISceneRect(0, 0, 4, 4, std::ldexp(1.0, 40)), Status::WX3LevelOverflow},
    };
    for (const Case& c : cases) {
        // decodeEnd follows every decodeBegin, refused or not, so each case starts after an ended
        // decode; its status is not checked.
        EXPECT_EQ(o.tool.decodeBegin(c.requested, c.scene), c.status) << c.what;
        (void)o.tool.decodeEnd();
    }
    // The tool still reads after them.
    EXPECT_EQ(readScene(o.tool, all, wholeAt(o.tool, 1)).status, 0);
}

// The synthesis takes no level of 2 samples or less a side, though a sound file holds such
// levels: a scene that needs one is told apart from one the image does not hold, and the same
// image reads at any scale whose level is larger.
TEST(WX3DecoderTool, LevelsOfTwoSamplesOrLessAreToldApart) {
    struct Case {
        const char* what;
        ImageSpec shape;
        double magnification;
        int status;
    };
    // The size query must succeed even where the read is then refused. A 1 x 5 image reads at 4:1
    // but not at 2:1, and 70 x 6 reads at 0.5, three rows, but not at 0.25, two rows.
    const Case cases[] = {
        {"one sample wide, at 1:1", shape(1, 5, 0, 32), 1.0, Status::WX3LevelTooSmall},
        {"one sample wide, at 2:1", shape(1, 5, 0, 32), 2.0, Status::WX3LevelTooSmall},
        {"one sample wide, at 4:1", shape(1, 5, 0, 32), 4.0, Status::Ok},
        {"one sample tall, at 1:1", shape(3, 1, 0, 32), 1.0, Status::WX3LevelTooSmall},
        {"two samples tall, at 1:1", shape(40, 2, 1, 32), 1.0, Status::WX3LevelTooSmall},
        {"two samples tall, at 2:1", shape(40, 2, 1, 32), 2.0, Status::Ok},
        {"three samples a side, at 1:1", shape(3, 3, 0, 32), 1.0, Status::Ok},
        {"a level of three rows", shape(70, 6, 2, 32), 0.5, Status::Ok},
        {"a level of two rows", shape(70, 6, 2, 32), 0.25, Status::WX3LevelTooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.shape);
        Opened o(c.shape, e.coefficients);
        ASSERT_EQ(o.status, 0);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(o.tool.dimensionsAtMagnification(c.magnification, w, h), 0);
        const PXISceneRect scene(0, 0, w, h, c.magnification);
        EXPECT_EQ(readScene(o.tool, allBands(o.tool), scene).status, c.status);
    }
}

TEST(WX3DecoderTool, RefusedImages) {
    struct Case {
        const char* what;
        ImageSpec shape;
        int status;
    };
    // Each header differs from a plain 40 x 30 one in a single field. The coefficients always come
    // from that plain shape, and the status is that of whichever step of Opened fails first.
    ImageSpec p3 = shape(40, 30, 1, 32);
    p3.p3 = 1;
    ImageSpec p5 = shape(40, 30, 1, 32);
    p5.p5 = 2;
    ImageSpec scheme = shape(40, 30, 1, 32);
    scheme.colourCode = 3;
    ImageSpec sample = shape(40, 30, 1, 32);
    sample.sampleCode = 11;
    const Case cases[] = {
        {"P3 set", p3, Status::WX3NotFound},
        {"P5 set", p5, Status::WX3NotFound},
        {"a colour code without a scheme", scheme, Status::UnknownColorScheme},
        {"a 64-bit sample code", sample, Status::UnsupportedSampleSize},
    };
    for (const Case& c : cases) {
        const Encoded e = encode(shape(40, 30, 1, 32));
        Opened o(c.shape, e.coefficients);
        EXPECT_EQ(o.status, c.status) << c.what;
    }
}

TEST(WX3DecoderTool, AnInterruptedRefillEndsTheReadAndAFreshReadStartsOver) {
    const ImageSpec s = colour(shape(120, 97, 2, 32), 3, 10);
    const Encoded e = encode(s, 4);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    const PXISceneRect rect = wholeAt(o.tool, 0);
    const Scene reference = readScene(o.tool, allBands(o.tool), rect);
    ASSERT_EQ(reference.status, 0);
    // Stopped at the first question, in the middle of the first refills and late in the scene.
    for (const int from : {1, 6, 30}) {
        // The fixture takes a question number and the status 12345, which the read must return.
        // Once the delegate is removed, a read with the same strip height must equal the
        // reference, so nothing left by the stopped read changes the result.
        fixtures::InterruptFrom stop(from, 12345);
        o.tool.setInterruptDelegate(&stop);
        EXPECT_EQ(readScene(o.tool, allBands(o.tool), rect, 8).status, 12345) << from;
        o.tool.setInterruptDelegate(nullptr);
        expectCut(reference, readScene(o.tool, allBands(o.tool), rect, 8), 0, 0,
                  "after a stop at question " + std::to_string(from));
    }
}

TEST(DecodeBase, KeepsOneSubblockRowOfTheColumnsAskedFor) {
    const ImageSpec s = shape(150, 131, 2, 32);
    const Encoded e = encode(s);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    const WX3ImageInfo& info = o.source->imageInfo();
    auto client = o.store->client();
    // DecodeBase is driven directly on the same image info and store client. refills(6) rises each
    // time a step needs subblocks the band's cache lacks, as the steps below show.
    DecodeBase base(info, *client, nullptr);
    EXPECT_EQ(base.subblockSize(), 32);
    // Band 6, high across at the finest level: 75 x 66 coefficients, 3 x 3 subblocks.
    const Plane& band = e.coefficients[0][6];
    ASSERT_EQ(band.width, 75u);
    struct Step {
        std::int64_t line, first, last;
        std::uint64_t refills;
    };
    // Band 6 is cut into 32-wide subblocks: columns 0..31, 32..63 and 64..74, and rows 0..31 form
    // subblock row 0. A step refills when it leaves the cached subblock row, reaches an uncached
    // column or starts in another one: 0..40 needs columns 0 and 1 after only 0 was held, then
    // 3..20 stays inside them.
    const Step steps[] = {
        {0, 0, 10, 1},   // the first row of subblocks, one column
        {31, 5, 10, 1},  // the same row and columns
        {32, 5, 10, 2},  // the next row
        {33, 0, 40, 3},  // more columns
        {34, 3, 20, 3},  // fewer columns from the same first one
        {35, 40, 70, 4}, // another first column
        {0, 40, 70, 5},  // back up
    };
    for (const Step& step : steps) {
        const std::int32_t* pointers[1] = {};
        // pointers[0] is set at column first of that row, so index x - first reads column x.
        ASSERT_EQ(base.bandLines(6, step.line, step.first, step.last, pointers), 0);
        EXPECT_EQ(base.refills(6), step.refills) << step.line;
        for (std::int64_t x = step.first; x <= step.last; ++x)
            ASSERT_EQ(pointers[0][x - step.first],
                      band.at(std::uint32_t(x), std::uint32_t(step.line)))
                << step.line << "," << x;
    }
    const std::int32_t sentinel = 0;
    const std::int32_t* pointers[1] = {&sentinel};
    // Row 66 and column 75 are one past the band's last, and a first column above the last is
    // refused too.
    EXPECT_EQ(base.bandLines(6, 66, 0, 0, pointers), Status::WX3NotFound);
    EXPECT_EQ(base.bandLines(6, 0, 0, 75, pointers), Status::WX3NotFound);
    EXPECT_EQ(base.bandLines(6, 0, 5, 4, pointers), Status::WX3NotFound);
    // A band beyond the image leaves the caller's rows.
    EXPECT_EQ(base.bandLines(int(info.subbandCount()), 0, 0, 0, pointers), 0);
    EXPECT_EQ(pointers[0], &sentinel);
    base.clearCaches();
    // clearCaches empties the cache without resetting the count, so the same columns cost a sixth
    // refill.
    ASSERT_EQ(base.bandLines(6, 0, 40, 70, pointers), 0);
    EXPECT_EQ(base.refills(6), 6u);
}

TEST(WX3DecoderTool, PropertiesOfTheImage) {
    // Over three levels the minimum magnification is 2^-3 = 0.125. At 0.25 the 75 x 61 image is 19
    // x 16: 18.75 and 15.25 rounded up.
    ImageSpec s = typed(colour(shape(75, 61, 3, 32), 3, 10), 7, 10, 4000);
    const Encoded e = encode(s);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.tool.width(), 75u);
    EXPECT_EQ(o.tool.height(), 61u);
    EXPECT_EQ(o.tool.numBands(), 3);
    EXPECT_EQ(o.tool.sampleType(), PXSampleTypeUInt16);
    EXPECT_EQ(o.tool.minMagnification(), 0.125);
    EXPECT_EQ(o.tool.minDynamicRange()->sample(1).uint16Value(), 10);
    EXPECT_EQ(o.tool.maxDynamicRange()->sample(2).uint16Value(), 4000);
    // The strip height a fresh tool reports.
    EXPECT_EQ(o.tool.stripHeight(), 16);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(o.tool.dimensionsAtMagnification(0.25, w, h), 0);
    EXPECT_EQ(w, 19u);
    EXPECT_EQ(h, 16u);
    EXPECT_EQ(o.tool.dimensionsAtMagnification(2.0, w, h), 0);
    EXPECT_EQ(w, 150u);
}

// Counts each visited plane and its bytes.
struct PlaneTally : WX3PlaneInfoTool::PlaneVisitor {
    // Accepted planes are kept in visiting order for the order check; bytes adds a record's length
    // only when the record is present.
    std::vector<WX3PlaneDesc> planes;
    std::uint64_t bytes = 0;
    // When set to n, the visit that finds n planes already kept returns 77 without keeping its
    // plane, so exactly n are kept.
    int failAt = -1;
    int visitPlane(const WX3PlaneDesc& plane, const WX3PlaneRecord& record) override {
        if (int(planes.size()) == failAt)
            return 77;
        planes.push_back(plane);
        bytes += record.isPresent() ? record.length : 0;
        return 0;
    }
};

TEST(WX3PlaneInfoTool, VisitsEveryPlaneOfTheSelectedBandsInTheImagesOrder) {
    const ImageSpec s = colour(shape(70, 53, 2, 32), 3, 10);
    const Encoded e = encode(s);
    Opened o(s, e.coefficients);
    ASSERT_EQ(o.status, 0);
    std::uint64_t coded = 0;
    // Each ordering kind is set on a copy of the image info; the stored data stays the same and
    // only the walk order differs.
    for (const std::uint8_t kind : {kOrderingSubband, kOrderingPipe}) {
        WX3ImageInfo info = o.source->imageInfo();
        info.orderingKind = kind;
        auto client = o.store->client();
        // Only bands 0 and 2 are selected, so each subblock yields 2 x 32 planes.
        client->bandSelection().clearAll();
        client->bandSelection().set(0);
        client->bandSelection().set(2);
        WX3PlaneInfoTool tool;
        tool.setSource(info, *client);
        PlaneTally tally;
        ASSERT_EQ(tool.visitPlanes(tally, true), 0);
        ASSERT_EQ(tally.planes.size(), info.totalSubblocks() * 2 * 32);
        // The walk follows the image's subblock iterator, band by band, plane 0 to 31.
        auto iter = createSubblockIter(kind);
        ASSERT_TRUE(iter->init(info));
        iter->start();
        // Entry i is band 0 when i / 32 is even and band 2 when odd, plane i % 32, and the
        // iterator moves on after every 64th entry. Entry 100 is band 2, plane 4, of the second
        // subblock.
        for (std::size_t i = 0; i < tally.planes.size(); ++i) {
            const WX3PlaneDesc& p = tally.planes[i];
            ASSERT_EQ(p.subband, iter->current.subband) << i;
            ASSERT_EQ(p.subblock, iter->current.subblock) << i;
            ASSERT_EQ(p.band, i / 32 % 2 == 0 ? 0 : 2) << i;
            ASSERT_EQ(p.plane, i % 32) << i;
            if (i % 64 == 63)
                iter->advance(1);
        }
        EXPECT_GT(tally.bytes, 0u);
        // The first pass only records its total; the second must match it, so both orders visit
        // the same coded bytes.
        if (coded != 0) {
            EXPECT_EQ(tally.bytes, coded);
        }
        coded = tally.bytes;

        PlaneTally failing;
        failing.failAt = 100;
        // The visitor's non-zero status ends the walk and is returned as is.
        EXPECT_EQ(tool.visitPlanes(failing, true), 77);
        EXPECT_EQ(failing.planes.size(), 100u);
    }
    WX3ImageInfo unknown = o.source->imageInfo();
    unknown.orderingKind = 9;
    auto client = o.store->client();
    WX3PlaneInfoTool tool;
    tool.setSource(unknown, *client);
    PlaneTally tally;
    EXPECT_EQ(tool.visitPlanes(tally, false), Status::WX3NotFound);
}

} // namespace
} // namespace Parvix
