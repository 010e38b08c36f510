// Claims a file makes about its samples (a dynamic range, a float scale and offset) that no sample
// of its type can meet, in every reader that takes such claims, shown as `tellura-view --headless
// --snapshot` shows them: the picture of the same file without the claim, never a blank one.

#include "HostRun.h"
#include "host/ViewerSession.h"
#include "platform/ui/Ui.h"
#include "plugin/PluginSources.h"
#include "support/fixtures/GdalReference.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The snapshot's pixels of the file opened and settled as the program does it; empty, with a
// test failure, when the file did not show whole.
std::vector<std::uint32_t> shown(const std::string& path, const std::string& snapshot) {
    const auto ui = platform::ui::makeUi(platform::ui::UiChoice::Headless);
    host::ViewerSession session(*ui, {320, 240});
    session.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(session.start(), 0);
    const int open = session.openFile(path);
    EXPECT_EQ(open, 0) << "the open failed";
    if (open != 0)
        return {};
    EXPECT_TRUE(session.settle());
    EXPECT_EQ(session.loadFailure(), 0) << "tiles failed";
    if (const std::string why = session.writeSnapshot(snapshot); !why.empty()) {
        ADD_FAILURE() << "no snapshot: " << why;
        return {};
    }
    return pixelsOf(snapshot);
}

// A WX3 or WX4 container of one image of a generated picture, as the encoder's options make it.
Bytes wavixFile(std::array<std::uint8_t, 4> version, std::size_t bands, std::uint8_t sampleCode,
                std::int32_t hi, const std::function<void(testenc::EncodeOptions&)>& claim) {
    testenc::EncodeOptions options;
    options.subblock = 16;
    options.levels = 3;
    options.sampleCode = sampleCode;
    if (claim)
        claim(options);
    return test::oneImageContainer(
        version, testenc::generatedImage(kWidth, kHeight, bands, 3, 0, hi), options);
}

// A one-band float GeoTIFF of samples in [0, 1] (the type's full range, which the viewer shows a
// float image over when nothing else is known), with GDAL's band statistics set to `low` and
// `high` when given.
std::string floatTiff(const std::string& path, std::optional<double> low = {},
                      std::optional<double> high = {}) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const std::unique_ptr<void, void (*)(GDALDatasetH)> dataset(
        GDALCreate(driver, path.c_str(), kWidth, kHeight, 1, GDT_Float32, nullptr), &GDALClose);
    EXPECT_NE(dataset, nullptr);
    if (!dataset)
        return path;
    std::vector<float> samples(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            samples[std::size_t(y) * kWidth + x] = float((x * 7 + y * 3) % 101) / 100.0f;
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, samples.data(), kWidth, kHeight,
                           GDT_Float32, 0, 0),
              CE_None);
    const auto text = [](double value) { return std::to_string(value); };
    if (low)
        GDALSetMetadataItem(band, "STATISTICS_MINIMUM", text(*low).c_str(), nullptr);
    if (high)
        GDALSetMetadataItem(band, "STATISTICS_MAXIMUM", text(*high).c_str(), nullptr);
    return path;
}

// The float TIFF with libtiff's SMinSampleValue and SMaxSampleValue tags set to `low` and `high`.
std::string floatTiffWithTags(const std::string& path, double low, double high) {
    floatTiff(path);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r+"), &TIFFClose);
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return path;
    EXPECT_TRUE(TIFFSetField(tiff.get(), TIFFTAG_SMINSAMPLEVALUE, low));
    EXPECT_TRUE(TIFFSetField(tiff.get(), TIFFTAG_SMAXSAMPLEVALUE, high));
    EXPECT_TRUE(TIFFRewriteDirectory(tiff.get()));
    return path;
}

struct Row {
    std::string reader;
    std::string claim;
    // The file with the claim, and the same file without it.
    std::function<std::string(const std::string& name)> make;
    std::function<std::string(const std::string& name)> without;
};

// Wavix header ranges, as 32-bit words: (-1, 0) leaves a byte image the one value 0; the other
// way round the range is inverted; (300, 400) lies beyond a byte; (9, 9) is one value.
std::vector<Row> wavixRows(fixtures::GdalFiles& files) {
    std::vector<Row> rows;
    const struct {
        const char* name;
        std::array<std::uint8_t, 4> version;
    } generations[] = {{"WX3", testenc::kWX3Version}, {"WX4", testenc::kWX4Version}};
    const struct {
        const char* claim;
        std::int32_t low, high;
    } ranges[] = {{"minimum 0xFFFFFFFF, maximum 0", -1, 0},
                  {"minimum 0, maximum 0xFFFFFFFF", 0, -1},
                  {"a range beyond the type", 300, 400},
                  {"a range of one value", 9, 9}};
    for (const auto& g : generations)
        for (const auto& r : ranges) {
            const auto claimed = [&, g, r](const std::string& name) {
                return files.dir().writeFile(
                    name, wavixFile(g.version, 3, 5, 255, [&](testenc::EncodeOptions& o) {
                        o.claimedRange = std::pair{r.low, r.high};
                    }));
            };
            const auto intact = [&, g](const std::string& name) {
                return files.dir().writeFile(name, wavixFile(g.version, 3, 5, 255, {}));
            };
            rows.push_back({std::string(g.name) + " RGB bytes", r.claim, claimed, intact});
        }
    rows.push_back(
        {"WX4 grey 16-bit", "a range beyond the type",
         [&](const std::string& name) {
             return files.dir().writeFile(
                 name, wavixFile(testenc::kWX4Version, 1, 7, 65535, [](testenc::EncodeOptions& o) {
                     o.claimedRange = std::pair{70000, 80000};
                 }));
         },
         [&](const std::string& name) {
             return files.dir().writeFile(name, wavixFile(testenc::kWX4Version, 1, 7, 65535, {}));
         }});
    // A float image's integers, mapped by a scale and offset that no float can carry, or that
    // make every sample one value: shown as the integers the same file holds without the pair.
    const struct {
        const char* claim;
        float scale, offset;
    } pairs[] = {{"a scale of NaN", float(kNaN), 0.0f},
                 {"an infinite scale", float(kInfinity), 0.0f},
                 {"a scale of 0", 0.0f, 5.0f},
                 {"a scale past float's range", 1e38f, 0.0f},
                 {"an offset of NaN", 1.0f, float(kNaN)}};
    for (const auto& p : pairs)
        rows.push_back(
            {"WX4 grey float", p.claim,
             [&, p](const std::string& name) {
                 return files.dir().writeFile(name, wavixFile(testenc::kWX4Version, 1, 13, 255,
                                                              [&](testenc::EncodeOptions& o) {
                                                                  o.perBand = {{p.scale, p.offset}};
                                                              }));
             },
             [&](const std::string& name) {
                 return files.dir().writeFile(name,
                                              wavixFile(testenc::kWX4Version, 1, 13, 255, {}));
             }});
    return rows;
}

// GDAL's band statistics and libtiff's sample value tags of a float TIFF.
std::vector<Row> tiffRows(fixtures::GdalFiles& files) {
    std::vector<Row> rows;
    const auto intact = [&files](const std::string& name) {
        return floatTiff(files.path(name + ".tif"));
    };
    const struct {
        const char* claim;
        double low, high;
    } statistics[] = {{"statistics of NaN", kNaN, kNaN},
                      {"an infinite maximum", 0, kInfinity},
                      {"infinite statistics", -kInfinity, kInfinity},
                      {"a maximum past float's range", 0, 1e39},
                      {"statistics past float's range", -1e39, 1e39},
                      {"inverted statistics", 1, 0}};
    for (const auto& s : statistics) {
        rows.push_back({"TIFF float, GDAL statistics", s.claim,
                        [&files, s](const std::string& name) {
                            return floatTiff(files.path(name + ".tif"), s.low, s.high);
                        },
                        intact});
        rows.push_back({"TIFF float, sample value tags", s.claim,
                        [&files, s](const std::string& name) {
                            return floatTiffWithTags(files.path(name + ".tif"), s.low, s.high);
                        },
                        intact});
    }
    return rows;
}

TEST(ClaimedRanges, EachReaderShowsThePictureOfTheFileWithoutTheClaim) {
    fixtures::GdalFiles files;
    std::vector<Row> rows = wavixRows(files);
    for (Row& row : tiffRows(files))
        rows.push_back(std::move(row));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reader + ", " + row.claim);
        const std::string id = std::to_string(n++);
        const std::vector<std::uint32_t> expected =
            shown(row.without("without-" + id), files.path("without.png"));
        ASSERT_GT(colours(expected), 20u) << "the file without the claim shows no picture";
        const std::vector<std::uint32_t> claimed =
            shown(row.make("claimed-" + id), files.path("claimed.png"));
        EXPECT_TRUE(claimed == expected) << colours(claimed) << " colours";
    }
}

} // namespace
} // namespace Parvix
