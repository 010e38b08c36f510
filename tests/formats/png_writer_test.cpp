#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/writers/PNGImageWriter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using namespace writers_test;
using fixtures::TempDir;

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// The chunks of a PNG file in order, read by hand.
std::vector<Chunk> chunks(const std::vector<std::uint8_t>& file) {
    std::vector<Chunk> out;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (at + 12 + length > file.size())
            break;
        out.push_back({std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                       {file.begin() + long(at) + 8, file.begin() + long(at + 8 + length)}});
        at += 12 + length;
    }
    return out;
}

const Chunk* findChunk(const std::vector<Chunk>& all, const std::string& type) {
    for (const Chunk& chunk : all)
        if (chunk.type == type)
            return &chunk;
    return nullptr;
}

struct Layout {
    const char* name;
    PXColorScheme scheme;
    std::uint16_t bands;
    int colorType;
};

constexpr Layout kLayouts[] = {
    {"grey", PXColorSchemeGray, 1, 0},
    {"grey alpha", PXColorSchemeGray | PXColorSchemeAlpha, 2, 4},
    {"RGB", PXColorSchemeRGB, 3, 2},
    {"RGBA", PXColorSchemeRGB | PXColorSchemeAlpha, 4, 6},
};

TEST(PngWriter, RoundTripsEveryLayoutAtBothDepthsWhateverTheStripHeight) {
    TempDir dir;
    for (const Layout& layout : kLayouts) {
        for (const PXSampleType type : {PXSampleTypeUInt8, PXSampleTypeUInt16}) {
            SCOPED_TRACE(std::string(layout.name) + " type " + std::to_string(type));
            auto stage = scene(13, 71, layout.scheme, layout.bands, type);
            const fixtures::GdalSamples source = sourceSamples(*stage);
            std::vector<std::uint8_t> first;
            for (const int stripHeight : {1, 7, 64}) {
                PNGImageWriter writer;
                ASSERT_EQ(writer.initialize(stage.get()), 0);
                const std::string path = dir.file("rt.png");
                ASSERT_EQ(writeTo(writer, path, stripHeight), 0);
                EXPECT_TRUE(sameSamples(fixtures::gdalRead(path), source)) << stripHeight;
                const auto bytes = fileBytes(path);
                if (first.empty())
                    first = bytes;
                EXPECT_EQ(bytes, first) << "strip height " << stripHeight;
            }
            const auto all = chunks(first);
            const Chunk* header = findChunk(all, "IHDR");
            ASSERT_TRUE(header);
            EXPECT_EQ(header->data[8], type == PXSampleTypeUInt8 ? 8 : 16);
            EXPECT_EQ(header->data[9], layout.colorType);
        }
    }
}

// 16-bit samples go out in network byte order whatever the host's.
TEST(PngWriter, SixteenBitSamplesAreBigEndian) {
    TempDir dir;
    auto stage = scene(2, 1, PXColorSchemeGray, 1, PXSampleTypeUInt16);
    PNGImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    ASSERT_EQ(writeTo(writer, dir.file("16.png")), 0);
    const auto samples = fixtures::gdalRead(dir.file("16.png"));
    ASSERT_EQ(samples.bands, 1);
    EXPECT_EQ(samples.at(1, 0, 0), fixtures::SyntheticStage::value(1, 0, 0, 0));
}

TEST(PngWriter, BackgroundOnlyWithABackgroundPixelAndNeverTransparency) {
    TempDir dir;
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        bool background;
        std::vector<std::uint8_t> bkgd;
    } cases[] = {
        {PXColorSchemeGray, 1, PXSampleTypeUInt8, false, {}},
        {PXColorSchemeGray, 1, PXSampleTypeUInt8, true, {0, 7}},
        {PXColorSchemeRGB, 3, PXSampleTypeUInt8, true, {0, 7, 0, 8, 0, 9}},
        {PXColorSchemeRGB | PXColorSchemeAlpha,
         4,
         PXSampleTypeUInt16,
         true,
         {0x03, 0xE8, 0x03, 0xE9, 0x03, 0xEA}},
    };
    for (const auto& c : cases) {
        auto stage = scene(4, 3, c.scheme, c.bands, c.type);
        PXIPixel background(c.scheme, c.bands, c.type);
        const double base = c.type == PXSampleTypeUInt8 ? 7 : 1000;
        for (std::uint16_t band = 0; band < c.bands; ++band)
            background.sample(band).setValueFromDouble(base + band);
        if (c.background) {
            ASSERT_EQ(stage->setBackgroundPixel(&background), 0);
        }
        PXIPixel noData(c.scheme, c.bands, c.type);
        ASSERT_EQ(stage->setNoDataPixel(&noData), 0);
        PNGImageWriter writer;
        ASSERT_EQ(writer.initialize(stage.get()), 0);
        ASSERT_EQ(writeTo(writer, dir.file("bkgd.png")), 0);
        const auto all = chunks(fileBytes(dir.file("bkgd.png")));
        const Chunk* bkgd = findChunk(all, "bKGD");
        EXPECT_EQ(bkgd != nullptr, c.background);
        if (bkgd) {
            EXPECT_EQ(bkgd->data, c.bkgd);
        }
        EXPECT_FALSE(findChunk(all, "tRNS"));
    }
}

TEST(PngWriter, RefusesWhatItCannotStore) {
    const struct {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        int status;
    } cases[] = {
        {PXColorSchemeCMYK, 4, PXSampleTypeUInt8, Status::WriterColorUnsupported},
        {PXColorSchemeGray, 1, PXSampleTypeSInt16, Status::WriterSampleUnsupported},
        {PXColorSchemeGray, 1, PXSampleTypeFloat32, Status::WriterSampleUnsupported},
    };
    for (const auto& c : cases) {
        auto stage = scene(4, 4, c.scheme, c.bands, c.type);
        PNGImageWriter writer;
        EXPECT_EQ(writer.initialize(stage.get()), c.status);
    }
}

TEST(PngWriter, AFailingOutputKeepsTheOldFiles) {
    TempDir dir;
    auto stage = scene(37, 29, PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PNGImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    writer.setWriteWorldFile(true);
    ASSERT_EQ(writer.setStripHeight(7), 0);
    expectFailuresKeepOldFiles(writer, dir.path(), dir.file("out.png"), sweep(1200, 37));
}

TEST(PngWriter, WorldFileGivesGdalTheGeotransform) {
    TempDir dir;
    auto stage = geoScene();
    PNGImageWriter writer;
    ASSERT_EQ(writer.initialize(stage.get()), 0);
    expectWorldFileGivesGdalTheGeotransform(writer, dir.file("geo.png"));
}

} // namespace
} // namespace Parvix
