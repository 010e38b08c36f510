/*
 * Tests PXIBandSelectFilter, which builds its output bands from a map of source band indices.
 * Every test chains a synthetic source, a RecordingStage that logs each call with its bands, and
 * the filter. Reads can then be checked both for the samples delivered and for which source bands
 * were asked for. The cases cover duplicated, reordered and dropped bands, subset reads,
 * properties and metadata derived through the map, replacing the map after initialize, and errors
 * from the source passing through the filter's read.
 */
#include "core/PXStatus.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/fixtures/RecordingStage.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::bufferSample;
using fixtures::RecordingStage;
using fixtures::SyntheticStage;
using Bands = std::vector<std::uint16_t>;

// A synthetic source seen through a recorder, so a test sees which bands the filter asks for.
struct Chain {
    StageRef<SyntheticStage> source;
    // Wraps the source; every successful initialize in these tests is given the recorder, never
    // the source directly, so all source reads are logged.
    StageRef<RecordingStage> recorder;
    StageRef<PXIBandSelectFilter> filter;
};

// Builds the chain but leaves the filter uninitialized; each test supplies its own map and scheme
// through initialize.
Chain makeChain(PXColorScheme scheme, std::uint16_t bands, PXSampleType type) {
    SyntheticStage::Options options;
    options.scheme = scheme;
    options.bands = bands;
    options.type = type;
    Chain chain;
    chain.source = SyntheticStage::create(options);
    chain.recorder = RecordingStage::create(chain.source.get());
    chain.filter = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
    return chain;
}

// Reads the output bands into a buffer wider than the scene, so each strip is a window with a
// row stride above its width.
const PXISceneRect kScene{1, 2, 13, 15, 1.0};

// Builds a request of the given output bands from the filter's props, sizes the buffer 20 by 16 to
// exceed the 13 by 15 scene, and returns the read status; the buffer is handed back so callers can
// inspect it.
int readBands(PXIBandSelectFilter& filter, const Bands& outputs,
              std::unique_ptr<PXIBandBuffer>& buffer) {
    const PXIPixel requested(*filter.pixelProps(), outputs.data(),
                             static_cast<std::uint16_t>(outputs.size()));
    buffer = std::make_unique<PXIBandBuffer>(requested, 20, 16);
    return filter.read(kScene, *buffer);
}

// Band i of the buffer holds source band `sources[i]` everywhere in the scene.
void expectSourceBands(const PXIBandBuffer& buffer, const Bands& sources) {
    // Only the 13 by 15 scene area is compared; the extra columns and rows of the 20 by 16 buffer
    // are not checked.
    for (std::uint16_t i = 0; i < sources.size(); ++i)
        for (std::uint32_t r = 0; r < 15; ++r)
            for (std::uint32_t c = 0; c < 13; ++c)
                ASSERT_EQ(bufferSample(buffer, i, c, r),
                          SyntheticStage::value(1 + c, 2 + r, sources[i], 0))
                    << "band " << i << " at " << c << "," << r;
}

// Every read call the recorder logged asked for exactly these source bands.
void expectBandsAskedFor(const RecordingStage& recorder, const Bands& expected) {
    ASSERT_FALSE(recorder.calls().empty());
    for (const auto& call : recorder.calls()) {
        // Calls of kind "end" are skipped; every other logged call must list exactly the expected
        // source bands.
        if (call.kind != "end") {
            EXPECT_EQ(call.bands, expected) << call.kind;
        }
    }
}

TEST(BandSelectFilter, MapsReadEachSourceBandOnce) {
    struct Case {
        const char* name;
        PXColorScheme sourceScheme;
        std::uint16_t sourceBands;
        PXSampleType type;
        Bands map;
        PXColorScheme scheme;
        int status;
        Bands asked; // source bands of a read of every output band
        // Whether the map changes band order, which should add PXModReorderedBands to the upstream
        // modifications.
        bool reordered;
    };
    // For example, "repeats and drops" maps {2,1,2,2} yet reads only source bands 1 and 2, listed
    // ascending and each once, and "BGR" {2,1,0} asks for {0,1,2}.
    const Case cases[] = {
        {"grey as RGB",
         PXColorSchemeGray,
         1,
         PXSampleTypeUInt8,
         {0, 0, 0},
         PXColorSchemeRGB,
         Status::Ok,
         {0},
         false},
        {"grey as RGB, 16-bit",
         PXColorSchemeGray,
         1,
         PXSampleTypeUInt16,
         {0, 0, 0},
         PXColorSchemeRGB,
         Status::Ok,
         {0},
         false},
        {"BGR",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt8,
         {2, 1, 0},
         PXColorSchemeRGB,
         Status::Ok,
         {0, 1, 2},
         true},
        {"identity, float",
         PXColorSchemeRGB,
         3,
         PXSampleTypeFloat32,
         {0, 1, 2},
         PXColorSchemeRGB,
         Status::Ok,
         {0, 1, 2},
         false},
        {"repeats and drops",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt16,
         {2, 1, 2, 2},
         PXColorSchemeMultispectral,
         Status::Ok,
         {1, 2},
         true},
        {"band beyond the stage",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt8,
         {0, 1, 3},
         PXColorSchemeRGB,
         Status::BandSelectBandOutOfRange,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain = makeChain(c.sourceScheme, c.sourceBands, c.type);
        PXIBandSelectFilter& filter = *chain.filter;
        const auto count = static_cast<std::uint16_t>(c.map.size());
        // A map naming band 3 of a three-band stage fails here with BandSelectBandOutOfRange, and
        // that case stops at this step.
        ASSERT_EQ(filter.initialize(chain.recorder.get(), c.map.data(), count, c.scheme), c.status);
        if (c.status != Status::Ok)
            continue;
        // A 7-row strip over the 15-row scene gives strips of 7, 7 and 1 rows, the three strips
        // counted below.
        ASSERT_EQ(filter.setStripHeight(7), Status::Ok);
        EXPECT_EQ(filter.stripHeight(), 7);

        // Reads every output band, 0 to count-1, so buffer band i should hold source band map[i].
        Bands all(count);
        for (std::uint16_t i = 0; i < count; ++i)
            all[i] = i;
        std::unique_ptr<PXIBandBuffer> buffer;
        ASSERT_EQ(readBands(filter, all, buffer), Status::Ok);
        expectSourceBands(*buffer, c.map);
        expectBandsAskedFor(*chain.recorder, c.asked);
        EXPECT_EQ(chain.recorder->calls().size(), 2u + 3u); // begin, three strips, end

        // The filter reports the recorder's modifications plus the reordered flag only when the
        // map reorders; identity and grey-as-RGB add nothing.
        const PXModificationFlags upstream = chain.recorder->modifications(kScene);
        EXPECT_EQ(filter.modifications(kScene), upstream | (c.reordered ? PXModReorderedBands : 0));
        // Band count and scheme come from the map and the scheme given to initialize, while the
        // sample type stays the source's.
        EXPECT_EQ(filter.pixelProps()->numBands(), count);
        EXPECT_EQ(filter.pixelProps()->colorScheme(), c.scheme);
        EXPECT_EQ(filter.pixelProps()->sampleType(), c.type);
    }
}

TEST(BandSelectFilter, SubsetReadsAskOnlyForTheBandsItNeeds) {
    struct Case {
        Bands outputs;
        Bands asked;
        Bands sources; // what the read's bands hold
    };
    // With map {2,1,0}, output 0 is source 2, so {0} asks for {2}; {2,0} asks for {0,2} ascending;
    // {1,1} asks for source 1 once yet fills two buffer bands.
    const Case cases[] = {
        {{1}, {1}, {1}},
        {{0}, {2}, {2}},
        {{2, 0}, {0, 2}, {0, 2}},
        {{1, 1}, {1}, {1, 1}},
    };
    Chain chain = makeChain(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    const Bands map{2, 1, 0};
    ASSERT_EQ(chain.filter->initialize(chain.recorder.get(), map.data(), 3, PXColorSchemeRGB),
              Status::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.outputs));
        // Clears the log so each case checks only its own read.
        chain.recorder->clear();
        std::unique_ptr<PXIBandBuffer> buffer;
        ASSERT_EQ(readBands(*chain.filter, c.outputs, buffer), Status::Ok);
        expectSourceBands(*buffer, c.sources);
        expectBandsAskedFor(*chain.recorder, c.asked);
    }
}

TEST(BandSelectFilter, PropertiesFollowTheMap) {
    Chain chain = makeChain(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    SyntheticStage& source = *chain.source;
    // Per-band values are derived from the band index (background 10, 20, 30, minimum 1 to 3,
    // maximum 200 to 202), so each output sample shows which source band it came from.
    PXIPixel background(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PXIPixel minimum(background);
    PXIPixel maximum(background);
    for (std::uint16_t b = 0; b < 3; ++b) {
        background.sample(b).setUInt8Value(static_cast<std::uint8_t>(10 * (b + 1)));
        minimum.sample(b).setUInt8Value(static_cast<std::uint8_t>(1 + b));
        maximum.sample(b).setUInt8Value(static_cast<std::uint8_t>(200 + b));
    }
    ASSERT_EQ(source.setBackgroundPixel(&background), Status::Ok);
    ASSERT_EQ(source.setNoDataPixel(nullptr), Status::Ok);
    ASSERT_EQ(source.setDynamicRange(minimum, maximum), Status::Ok);
    PXIPixelLookupTable table(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), 4);
    ASSERT_EQ(source.setPixelLookupTable(&table), Status::Ok);

    // Map {2,2,0} gives expected background 30, 30, 10, minimum 3, 3, 1 and maximum 202, 202, 200.
    const Bands map{2, 2, 0};
    ASSERT_EQ(chain.filter->initialize(chain.recorder.get(), map.data(), 3, PXColorSchemeRGB),
              Status::Ok);
    const PXIBandSelectFilter& filter = *chain.filter;
    ASSERT_NE(filter.backgroundPixel(), nullptr);
    ASSERT_NE(filter.minDynamicRange(), nullptr);
    ASSERT_NE(filter.maxDynamicRange(), nullptr);
    for (std::uint16_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(filter.backgroundPixel()->sample(i).valueAsDouble(), 10.0 * (map[i] + 1));
        EXPECT_EQ(filter.minDynamicRange()->sample(i).valueAsDouble(), 1.0 + map[i]);
        EXPECT_EQ(filter.maxDynamicRange()->sample(i).valueAsDouble(), 200.0 + map[i]);
    }
    // No stage has a no-data pixel, so the filter makes none; the lookup table is the stage's.
    EXPECT_EQ(filter.noDataPixel(), nullptr);
    EXPECT_EQ(filter.pixelLookupTable(), source.pixelLookupTable());
    // Two bands of three are read: two thirds of the stage's cost.
    EXPECT_EQ(filter.sceneSizeKB(kScene), chain.recorder->sceneSizeKB(kScene) * 2 / 3);
}

TEST(BandSelectFilter, InputNameAndSizeComeFromTheStage) {
    struct Case {
        const char* name; // null: the stage's metadata has no input name
        double size;      // below 0: no input file size
        double expectedSize;
    };
    // The second case sets neither name nor size; the filter is still expected to report a size,
    // 0, but no name.
    const Case cases[] = {
        {"scan.tif", 1234.0, 1234.0},
        {nullptr, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "none");
        Chain chain = makeChain(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
        // The database is attached to the source before initialize, and the filter's metadata is
        // read back after it.
        PXIMetadataDatabase database;
        PXIMetadataEditor editor(database);
        if (c.name) {
            ASSERT_EQ(editor.setInputName(c.name), Status::Ok);
        }
        if (c.size >= 0) {
            ASSERT_EQ(editor.setInputFileSize(c.size), Status::Ok);
        }
        ASSERT_EQ(chain.source->setMetadata(&database), Status::Ok);

        const Bands map{0};
        ASSERT_EQ(chain.filter->initialize(chain.recorder.get(), map.data(), 1, PXColorSchemeGray),
                  Status::Ok);
        ASSERT_NE(chain.filter->metadata(), nullptr);
        const PXIMetadataView view(*chain.filter->metadata());
        double size = -1.0;
        ASSERT_EQ(view.inputFileSize(size), Status::Ok);
        EXPECT_EQ(size, c.expectedSize);
        const char* name = nullptr;
        if (c.name) {
            ASSERT_EQ(view.inputName(name), Status::Ok);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(view.inputName(name), Status::MetadataNotFound);
        }
    }
}

TEST(BandSelectFilter, BandMapIsReadAndReplaced) {
    Chain chain = makeChain(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PXIBandSelectFilter& filter = *chain.filter;
    const Bands map{0, 1, 2};
    ASSERT_EQ(filter.initialize(chain.recorder.get(), map.data(), 3, PXColorSchemeRGB), Status::Ok);
    // An identity map leaves the reordered flag clear; after setBandMap with {2,1,0} it is set.
    EXPECT_EQ(filter.modifications(kScene) & PXModReorderedBands, 0);

    const Bands swapped{2, 1, 0};
    ASSERT_EQ(filter.setBandMap(swapped.data()), Status::Ok);
    Bands out(3);
    ASSERT_EQ(filter.bandMap(out.data()), Status::Ok);
    EXPECT_EQ(out, swapped);
    EXPECT_NE(filter.modifications(kScene) & PXModReorderedBands, 0);
    std::unique_ptr<PXIBandBuffer> buffer;
    ASSERT_EQ(readBands(filter, {0, 1, 2}, buffer), Status::Ok);
    expectSourceBands(*buffer, swapped);

    // Band 3 is outside a three-band stage, so this map is refused just as initialize refuses it
    // in the table test.
    const Bands outside{0, 3, 1};
    EXPECT_EQ(filter.setBandMap(outside.data()), Status::BandSelectBandOutOfRange);

    // A map without a stage has no one stage to name bands of.
    auto empty = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
    // After initialize fails for want of a stage, the filter refuses to read or replace its map
    // and reports PXModUnknown modifications.
    EXPECT_EQ(empty->initialize(nullptr, map.data(), 3, PXColorSchemeRGB),
              Status::FilterNoResamplerOrStage);
    EXPECT_EQ(empty->bandMap(out.data()), Status::BandMapNotSingleStage);
    EXPECT_EQ(empty->setBandMap(map.data()), Status::BandMapNotSingleStage);
    EXPECT_EQ(empty->modifications(kScene), PXModUnknown);
}

TEST(BandSelectFilter, StageFailuresPassThrough) {
    Chain chain = makeChain(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    const Bands map{0, 0, 2};
    ASSERT_EQ(chain.filter->initialize(chain.recorder.get(), map.data(), 3, PXColorSchemeRGB),
              Status::Ok);
    // With 4-row strips the 15-row scene spans four strips; the source is then told to fail strip
    // 1 with UnsupportedValue, which the filter's read must return unchanged.
    ASSERT_EQ(chain.filter->setStripHeight(4), Status::Ok);
    chain.source->failStrip(1, Status::UnsupportedValue);
    std::unique_ptr<PXIBandBuffer> buffer;
    EXPECT_EQ(readBands(*chain.filter, {0, 1, 2}, buffer), Status::UnsupportedValue);
    // The stage's read was ended all the same, and the next read works.
    EXPECT_EQ(chain.source->decodeEndCalls(), 1);
    // failStrip with -1 and Ok comes before the second read, which must succeed.
    chain.source->failStrip(-1, Status::Ok);
    ASSERT_EQ(readBands(*chain.filter, {0, 1, 2}, buffer), Status::Ok);
    // Map {0,0,2} duplicates source band 0, checked in full after the read that succeeds.
    expectSourceBands(*buffer, map);
}

} // namespace
} // namespace Parvix
