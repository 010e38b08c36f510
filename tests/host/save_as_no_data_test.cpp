// The no-data value tellura-view's Save As writes beside the 8-bit picture of a TIFF: one that only
// the pixels the source marks as no-data take, or none. GDAL reads both files, as a GIS would: a
// pixel of the picture holds the written no-data value exactly where GDAL finds the source's
// no-data value.

#include "HostRun.h"
#include "support/fixtures/GdalReference.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr ttag_t kNoDataTag = 42113;

using Dataset = std::unique_ptr<void, void (*)(GDALDatasetH)>;

// A grey TIFF's samples of the pixel numbered i (row by row) and what it claims of them.
struct Source {
    const char* name;
    GDALDataType type;
    std::function<double(int i)> sample;
    // GDAL's band statistics, when the source claims a range.
    std::optional<std::pair<double, double>> statistics;
    // A no-data value that real pixels of the picture have too.
    const char* sharedValue;
};

// Each type's samples run over its range, so that the display maps many of them onto every byte;
// the uint16 image with statistics maps 1000 to 1255 one to one onto the bytes.
std::vector<Source> sources() {
    return {
        {"float32, -1 to 1", GDT_Float32,
         [](int i) { return -1.0 + 2.0 * i / (kWidth * kHeight - 1); }, std::nullopt, "0.5"},
        {"uint8", GDT_Byte, [](int i) { return double(i % 256); }, std::nullopt, "7"},
        {"uint16", GDT_UInt16, [](int i) { return double(i * 10); }, std::nullopt, "1100"},
        {"int16", GDT_Int16, [](int i) { return -32768.0 + i * 10; }, std::nullopt, "-100"},
        {"uint16 with statistics of 1000 to 1255", GDT_UInt16,
         [](int i) { return double(900 + i % 456); }, std::pair{1000.0, 1255.0}, "1100"},
    };
}

// Writes the GDAL_NODATA tag's text as it stands, an empty one too.
bool setNoDataText(const std::string& path, const std::string& text) {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r+"), &TIFFClose);
    if (!tiff)
        return false;
    static char name[] = "GDALNoDataValue";
    static TIFFFieldInfo info[] = {{kNoDataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, name}};
    if (!TIFFFindField(tiff.get(), kNoDataTag, TIFF_ANY))
        TIFFMergeFieldInfo(tiff.get(), info, 1);
    const TIFFField* field = TIFFFindField(tiff.get(), kNoDataTag, TIFF_ANY);
    const int set =
        field && TIFFFieldPassCount(field)
            ? TIFFSetField(tiff.get(), kNoDataTag, std::uint32_t(text.size() + 1), text.c_str())
            : TIFFSetField(tiff.get(), kNoDataTag, text.c_str());
    return set && TIFFRewriteDirectory(tiff.get());
}

bool holds(GDALDataType type, double value) {
    if (std::isnan(value))
        return GDALDataTypeIsFloating(type);
    int clamped = 0;
    int rounded = 0;
    GDALAdjustValueToDataType(type, value, &clamped, &rounded);
    return !clamped && !rounded;
}

// The source as a GeoTIFF whose block of 16 x 8 pixels at its corner holds the no-data value
// (those of a type that holds it), with the no-data text when given.
std::string makeSource(fixtures::GdalFiles& files, const std::string& name, const Source& source,
                       const std::optional<std::string>& noData) {
    const std::string path = files.path(name);
    GDALAllRegister();
    {
        const Dataset dataset(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth,
                                         kHeight, 1, source.type, nullptr),
                              &GDALClose);
        if (!dataset)
            return "";
        std::vector<double> samples(std::size_t(kWidth) * kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i)
            samples[std::size_t(i)] = source.sample(i);
        if (noData && !noData->empty() && holds(source.type, std::stod(*noData)))
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    samples[std::size_t(y) * kWidth + x] = std::stod(*noData);
        GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
        if (GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, samples.data(), kWidth, kHeight,
                         GDT_Float64, 0, 0) != CE_None)
            return "";
        if (source.statistics) {
            GDALSetMetadataItem(band, "STATISTICS_MINIMUM",
                                std::to_string(source.statistics->first).c_str(), nullptr);
            GDALSetMetadataItem(band, "STATISTICS_MAXIMUM",
                                std::to_string(source.statistics->second).c_str(), nullptr);
        }
    }
    if (noData && !setNoDataText(path, *noData))
        return "";
    return path;
}

// GDAL's reading of a file's band 1: its samples and its no-data value.
struct Read {
    std::vector<double> samples;
    std::optional<double> noData;
};

Read gdalReading(const std::string& path) {
    Read read;
    const Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly), &GDALClose);
    if (!dataset)
        return read;
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    const int width = GDALGetRasterXSize(dataset.get());
    const int height = GDALGetRasterYSize(dataset.get());
    read.samples.resize(std::size_t(width) * std::size_t(height));
    if (GDALRasterIO(band, GF_Read, 0, 0, width, height, read.samples.data(), width, height,
                     GDT_Float64, 0, 0) != CE_None)
        read.samples.clear();
    int has = 0;
    const double value = GDALGetRasterNoDataValue(band, &has);
    if (has)
        read.noData = value;
    return read;
}

bool same(double sample, double noData) {
    return sample == noData || (std::isnan(sample) && std::isnan(noData));
}

// One Save As of a source: what GDAL reads of the source, and the run that writes the file.
struct SaveAs {
    std::string what;
    Read original;
    bool kept = false;
    std::string out;
    std::future<HostRun> run;
};

TEST(SaveAsNoData, IsWrittenOnlyWhereTheSourceHasNoData) {
    fixtures::GdalFiles files;
    int n = 0;
    for (const Source& source : sources()) {
        const std::vector<std::optional<std::string>> noDataTexts = {
            "nan", "-9999", "256", "77.5", "", source.sharedValue, std::nullopt};
        // The source's rows run side by side.
        std::vector<SaveAs> saves;
        for (const std::optional<std::string>& text : noDataTexts) {
            const std::string what =
                std::string(source.name) + ", GDAL_NODATA " + (text ? "'" + *text + "'" : "none");
            const std::string input =
                makeSource(files, "source-" + std::to_string(n++) + ".tif", source, text);
            ASSERT_FALSE(input.empty()) << what;
            const Read original = gdalReading(input);
            ASSERT_EQ(original.samples.size(), std::size_t(kWidth) * kHeight) << what;
            // Only the byte image keeps its values, and only the one with statistics maps its
            // range one to one: there the value the source shares with its pixels is kept.
            const bool kept = text && *text == source.sharedValue &&
                              (source.type == GDT_Byte || source.statistics);
            // A TIFF with a world file and a PNG carry no no-data value at all: they are asked
            // for where a GeoTIFF carries one.
            const std::vector<std::string> extensions =
                kept ? std::vector<std::string>{"tif", "tiff", "png"}
                     : std::vector<std::string>{"tif"};
            for (const std::string& extension : extensions) {
                const std::string out = files.path(std::to_string(n) + "." + extension);
                saves.push_back({what + ", Save As ." + extension, original, kept, out,
                                 std::async(std::launch::async, [input, out] {
                                     return runProgram(TELLURA_VIEW_PROGRAM,
                                                       input + " --headless --save-as " + out +
                                                           " --view 0.5,0.5,1 --size 200x200");
                                 })});
            }
        }
        for (SaveAs& save : saves) {
            SCOPED_TRACE(save.what);
            const HostRun run = save.run.get();
            ASSERT_EQ(run.exitCode, 0) << run.printed;
            const Read saved = gdalReading(save.out);
            ASSERT_EQ(saved.samples.size(), save.original.samples.size());
            const bool geoTiff = save.out.ends_with(".tif");
            EXPECT_EQ(saved.noData.has_value(), save.kept && geoTiff);
            if (!saved.noData)
                continue;
            const std::optional<double>& noData = save.original.noData;
            int wrong = 0;
            for (std::size_t i = 0; i < saved.samples.size(); ++i)
                wrong += same(saved.samples[i], *saved.noData) !=
                         (noData && same(save.original.samples[i], *noData));
            EXPECT_EQ(wrong, 0) << "pixels where the written no-data value " << *saved.noData
                                << " disagrees with the source's";
        }
    }
}

} // namespace
} // namespace Parvix
