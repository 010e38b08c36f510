#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "formats/tiff/TIFFImageReader.h"
#include "image/pixel/PXISample.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;

// One directory entry: tag, TIFF type and its values' bytes (little-endian).
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes value;
};

template <class T>
Entry entry(std::uint16_t tag, std::uint16_t type, std::vector<T> values) {
    Bytes bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return {tag, type, std::uint32_t(values.size()), bytes};
}
Entry shorts(std::uint16_t tag, std::vector<std::uint16_t> v) {
    return entry(tag, 3, std::move(v));
}
Entry longs(std::uint16_t tag, std::vector<std::uint32_t> v) {
    return entry(tag, 4, std::move(v));
}
Entry doubles(std::uint16_t tag, std::vector<double> v) {
    return entry(tag, 12, std::move(v));
}

void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A classic little-endian TIFF: the header, `pixels` at offset 8, then one directory of the
// entries (sorted by the caller), values that do not fit in four bytes behind it.
Bytes tinyTiff(std::vector<Entry> entries, const Bytes& pixels) {
    Bytes out = {'I', 'I', 42, 0};
    std::uint32_t ifd = 8 + std::uint32_t(pixels.size());
    ifd += ifd & 1;
    put(out, ifd, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (out.size() & 1)
        out.push_back(0);
    std::uint32_t extra = ifd + 2 + 12 * std::uint32_t(entries.size()) + 4;
    Bytes tail;
    put(out, entries.size(), 2);
    for (const Entry& e : entries) {
        put(out, e.tag, 2);
        put(out, e.type, 2);
        put(out, e.count, 4);
        if (e.value.size() <= 4) {
            Bytes inline4 = e.value;
            inline4.resize(4);
            out.insert(out.end(), inline4.begin(), inline4.end());
        } else {
            put(out, extra + tail.size(), 4);
            tail.insert(tail.end(), e.value.begin(), e.value.end());
        }
    }
    put(out, 0, 4);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A w x h picture of one 8-bit (or `bits`) sample per pixel in one uncompressed strip, with the
// entries given replacing the defaults of the same tag.
Bytes greyTiff(std::uint32_t w, std::uint32_t h, std::vector<Entry> changes, Bytes pixels = {}) {
    if (pixels.empty())
        pixels.assign(std::size_t(w) * h, 7);
    std::vector<Entry> entries = {
        longs(256, {w}),  longs(257, {h}),  shorts(258, {8}),
        shorts(259, {1}), shorts(262, {1}), longs(273, {8}),
        shorts(277, {1}), longs(278, {h}),  longs(279, {std::uint32_t(pixels.size())}),
    };
    for (Entry& change : changes) {
        bool replaced = false;
        for (Entry& e : entries)
            if (e.tag == change.tag) {
                e = change;
                replaced = true;
            }
        if (!replaced)
            entries.push_back(change);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return tinyTiff(entries, pixels);
}

struct DamagedCase {
    const char* name;
    Bytes file;
    int openStatus;
    int readStatus; // of a read of the whole picture, when it opens
};

std::vector<DamagedCase> damagedCases() {
    Bytes garbage(64, 0x5A);
    Bytes badLzw(16, 0xFF);
    return {
        // Sizes and byte counts the file cannot hold are refused before any block is made.
        {"byte-count-past-end",
         greyTiff(4, 4, {longs(273, {8, 16}), longs(278, {2}), longs(279, {8, 1000})}),
         Status::TiffLibraryError, 0},
        {"offset-past-end", greyTiff(4, 4, {longs(273, {5000})}), Status::TiffLibraryError, 0},
        {"uncompressed-strip-larger-than-file",
         greyTiff(0x10000, 0x10000, {longs(279, {16})}, Bytes(16, 1)), Status::TiffLibraryError, 0},
        {"deflate-strip-beyond-any-ratio",
         greyTiff(60000, 60000, {shorts(259, {8}), longs(279, {16})}, Bytes(16, 1)),
         Status::TiffLibraryError, 0},
        {"not-a-tiff", garbage, Status::TiffLibraryError, 0},
        // libtiff takes an 8-bit palette without its map for grey, and refuses a smaller one.
        {"palette-without-colour-map",
         greyTiff(4, 4, {shorts(262, {3}), shorts(258, {4})}, Bytes(8, 1)),
         Status::TiffLibraryError, 0},
        {"ycbcr-without-jpeg", greyTiff(4, 4, {shorts(262, {6}), shorts(277, {3})}, Bytes(48, 1)),
         Status::TiffPhotometricUnsupported, 0},
        {"planar-configuration-3", greyTiff(4, 4, {shorts(284, {3})}), Status::TiffLibraryError, 0},
        {"integers-of-64-bits", greyTiff(1, 1, {shorts(258, {64})}, Bytes(8, 1)),
         Status::TiffTooManyBits, 0},
        {"void-samples", greyTiff(4, 4, {shorts(339, {4})}), Status::TiffSampleUnsupported, 0},
        {"floats-of-16-bits", greyTiff(2, 2, {shorts(258, {16}), shorts(339, {3})}, Bytes(8, 1)),
         Status::TiffSampleUnsupported, 0},
        // Damage found only while decoding answers the read.
        {"broken-lzw", greyTiff(4, 4, {shorts(259, {5})}, badLzw), 0, Status::TiffLibraryError},
        {"white-is-zero-32-bit",
         greyTiff(2, 2, {shorts(258, {32}), shorts(262, {0})}, Bytes(16, 1)), 0,
         Status::TiffSampleUnsupported},
    };
}

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedTiff : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTiff, AnswersItsStatus) {
    const DamagedCase& c = GetParam();
    fixtures::TempDir dir;
    const std::string path = dir.writeFile("d.tif", c.file);
    auto reader = TIFFImageReader::create();
    ASSERT_EQ(reader->initialize(PXFilePath(path.c_str(), PXPathUtf8), false), c.openStatus);
    if (c.openStatus)
        return;
    fixtures::GdalSamples samples;
    EXPECT_EQ(fixtures::stageSamples(*reader, 2, samples), c.readStatus);

    // The same from memory.
    auto fromMemory = TIFFImageReader::create();
    ASSERT_EQ(fromMemory->initializeStream(fixtures::memoryStreamWith(c.file), "m"), 0);
    EXPECT_EQ(fixtures::stageSamples(*fromMemory, 2, samples), c.readStatus);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTiff, testing::ValuesIn(damagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// libtiff's own words for its failure stay with the reader after its status was answered, for
// a person to be shown beside it; a failure of the reader's own checks brings none.
TEST(TiffErrors, LibtiffsOwnWordsStayWithTheReader) {
    struct Case {
        const char* name;
        Bytes file;
        bool atRead; // the failure shows only when the pixels are read
        const char* words;
    };
    const Case cases[] = {
        {"no-strip-offsets", tinyTiff({longs(256, {4})}, {}), false,
         "TIFF directory is missing required \"StripOffsets\" field"},
        {"planar-configuration-3", greyTiff(4, 4, {shorts(284, {3})}), false,
         "Bad value 3 for \"PlanarConfiguration\" tag"},
        {"palette-without-colour-map",
         greyTiff(4, 4, {shorts(262, {3}), shorts(258, {4})}, Bytes(8, 1)), false,
         "missing required \"Colormap\" field"},
        {"broken-lzw", greyTiff(4, 4, {shorts(259, {5})}, Bytes(16, 0xFF)), true,
         "Using code not yet in table"},
        {"offset-past-end", greyTiff(4, 4, {longs(273, {5000})}), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = TIFFImageReader::create();
        const int opened = reader->initializeStream(fixtures::memoryStreamWith(c.file), "m");
        if (c.atRead) {
            ASSERT_EQ(opened, Status::Ok);
            EXPECT_TRUE(reader->libraryMessage().empty());
            fixtures::GdalSamples samples;
            EXPECT_EQ(fixtures::stageSamples(*reader, 4, samples), Status::TiffLibraryError);
        } else {
            EXPECT_EQ(opened, Status::TiffLibraryError);
        }
        if (*c.words == '\0')
            EXPECT_EQ(reader->libraryMessage(), "");
        else
            EXPECT_NE(reader->libraryMessage().find(c.words), std::string::npos)
                << reader->libraryMessage();
    }
}

int globalErrors = 0;
void countGlobalError(const char*, const char*, va_list) {
    ++globalErrors;
}

// libtiff's errors reach the reader that met them through its own file's handler, whatever
// process-wide handler another part of the program installed meanwhile (a TIFF writer does).
TEST(TiffErrors, ReachTheReaderWhateverTheProcessWideHandler) {
    const TIFFErrorHandler before = TIFFSetErrorHandler(&countGlobalError);
    globalErrors = 0;
    const Bytes broken = greyTiff(4, 4, {shorts(259, {5})}, Bytes(16, 0xFF));
    auto reader = TIFFImageReader::create();
    ASSERT_EQ(reader->initializeStream(fixtures::memoryStreamWith(broken), "m"), 0);
    fixtures::GdalSamples samples;
    EXPECT_EQ(fixtures::stageSamples(*reader, 4, samples), Status::TiffLibraryError);
    EXPECT_EQ(globalErrors, 0);
    TIFFSetErrorHandler(before);
}

// Without GDAL in the process libtiff knows GDAL's no-data tag only as an anonymous text. A value
// no sample of the type can have is no claim about the samples: saturated onto the type, it would
// hide real samples of that value.
TEST(TiffNoData, ReadFromTheTagLibtiffDoesNotKnow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* text;
        int format; // TIFF SampleFormat: 1 unsigned, 2 signed, 3 float
        std::optional<double> noData;
    } cases[] = {
        {"-32", 2, -32},
        {"-9999", 1, std::nullopt},
        {"70000", 2, std::nullopt},
        {"nan", 2, std::nullopt},
        {"2.5", 1, std::nullopt},
        {"nan", 3, nan},
        {"-9999", 3, -9999},
        // GDAL reads no value in an empty text; one that is no number alone is none either.
        {"", 2, std::nullopt},
        {"", 3, std::nullopt},
        {"abc", 3, std::nullopt},
        {"12abc", 2, std::nullopt},
        {" 12 ", 2, 12},
        {"77.5", 3, 77.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " for format " + std::to_string(c.format));
        const Bytes text(c.text, c.text + std::strlen(c.text) + 1);
        const Entry tag{42113, 2, std::uint32_t(text.size()), text};
        const std::uint16_t bits = c.format == 3 ? 32 : 16;
        const Bytes file = greyTiff(
            1, 1, {shorts(258, {bits}), shorts(339, {std::uint16_t(c.format)}), tag}, Bytes(4, 0));
        auto reader = TIFFImageReader::create();
        ASSERT_EQ(reader->initializeStream(fixtures::memoryStreamWith(file), "m"), 0);
        const PXIPixel* noData = reader->noDataPixel();
        ASSERT_EQ(noData != nullptr, c.noData.has_value());
        if (!c.noData)
            continue;
        const double got = noData->sample(0).valueAsDouble();
        EXPECT_TRUE(std::isnan(*c.noData) ? std::isnan(got) : got == *c.noData) << got;
    }
}

// The stage's first band at 1:1 as the display's range filter maps it onto bytes.
std::vector<std::uint8_t> displayBytes(PXIImageStage& stage) {
    auto filter = StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
    EXPECT_EQ(filter->initialize(&stage, nullptr, nullptr, PXSampleTypeUInt8), Status::Ok);
    fixtures::GdalSamples shown;
    if (fixtures::stageSamples(*filter, 7, shown) != Status::Ok)
        return {};
    const std::size_t count = std::size_t(shown.width) * std::size_t(shown.height);
    return std::vector<std::uint8_t>(shown.samples.begin(),
                                     shown.samples.begin() + std::ptrdiff_t(count));
}

// GDAL's metadata tag: an XML text with its zero byte.
Entry gdalMetadata(const std::string& xml) {
    Bytes text(xml.begin(), xml.end());
    text.push_back(0);
    return {42112, 2, std::uint32_t(text.size()), text};
}

const char* const kElevationStats = "<GDALMetadata>\n"
                                    "  <Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">2900</Item>\n"
                                    "  <Item name=\"STATISTICS_MEAN\" sample=\"0\">1500.5</Item>\n"
                                    "  <Item name=\"STATISTICS_MINIMUM\" sample=\"0\">100</Item>\n"
                                    "</GDALMetadata>\n";

TEST(TiffSampleRange, TakesTheStoredValuesAtTheSamplesOwnType) {
    struct Case {
        const char* name;
        Bytes file;
        double minimum;
        double maximum;
    };
    const Case cases[] = {
        {"float",
         greyTiff(
             2, 1,
             {shorts(258, {32}), shorts(339, {3}), doubles(340, {-1.5}), doubles(341, {1000.25})},
             Bytes(8, 0)),
         -1.5, 1000.25},
        {"uint32",
         greyTiff(2, 1, {shorts(258, {32}), doubles(340, {5}), doubles(341, {4000000000.0})},
                  Bytes(8, 0)),
         5, 4000000000.0},
        {"uint16-short-tags",
         greyTiff(2, 1, {shorts(258, {16}), shorts(280, {100}), shorts(281, {60000})}, Bytes(4, 0)),
         100, 60000},
        {"gdal-statistics",
         greyTiff(2, 1, {shorts(258, {16}), gdalMetadata(kElevationStats)}, Bytes(4, 0)), 100,
         2900},
        {"tags-over-statistics",
         greyTiff(2, 1,
                  {shorts(258, {16}), doubles(340, {7}), doubles(341, {900}),
                   gdalMetadata(kElevationStats)},
                  Bytes(4, 0)),
         7, 900},
        {"rgb-statistics",
         greyTiff(2, 1,
                  {shorts(258, {8, 8, 8}), shorts(262, {2}), shorts(277, {3}),
                   gdalMetadata("<GDALMetadata>"
                                "<Item name=\"STATISTICS_MINIMUM\" sample=\"0\"> 3 </Item>"
                                "<Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">250</Item>"
                                "<Item name=\"STATISTICS_MINIMUM\" sample=\"1\">4</Item>"
                                "<Item name=\"STATISTICS_MAXIMUM\" sample=\"1\">9</Item>"
                                "<Item name=\"STATISTICS_MINIMUM\" sample=\"2\">0</Item>"
                                "<Item name=\"STATISTICS_MAXIMUM\" sample=\"2\">1</Item>"
                                "</GDALMetadata>")},
                  Bytes(6, 0)),
         3, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = TIFFImageReader::create();
        ASSERT_EQ(reader->initializeStream(fixtures::memoryStreamWith(c.file), "m"), 0);
        ASSERT_NE(reader->minDynamicRange(), nullptr);
        EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), c.minimum);
        EXPECT_EQ(reader->maxDynamicRange()->sample(0).valueAsDouble(), c.maximum);
    }
}

// Statistics that do not give every band a numeric minimum and maximum give no range; nothing in
// the text makes the reader fail, hang or grow.
TEST(TiffSampleRange, StatisticsThatCannotBeReadAreIgnored) {
    const std::string item = "<Item name=\"STATISTICS_MINIMUM\" sample=\"0\">100</Item>";
    const std::string maximum = "<Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">2900</Item>";
    const std::string entities =
        "<!DOCTYPE d [<!ENTITY a \"1234567890\"><!ENTITY b \"&a;&a;&a;\">]>";
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"unclosed", "<GDALMetadata>" + item + maximum},
        {"no-maximum", "<GDALMetadata>" + item + "</GDALMetadata>"},
        {"band-past-the-last",
         "<GDALMetadata>" + item +
             "<Item name=\"STATISTICS_MAXIMUM\" sample=\"1\">2900</Item></GDALMetadata>"},
        {"not-a-number",
         "<GDALMetadata>" + item +
             "<Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">29OO</Item></GDALMetadata>"},
        {"other-domain",
         "<GDALMetadata>" + item +
             "<Item name=\"STATISTICS_MAXIMUM\" sample=\"0\" domain=\"x\">2900</Item>"
             "</GDALMetadata>"},
        {"entities", entities + "<GDALMetadata>" + item + maximum + "<a>&b;</a></GDALMetadata>"},
        {"long-value", "<GDALMetadata>" + item + "<Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">" +
                           std::string(100000, '9') + "</Item></GDALMetadata>"},
    };
    // The range of the same file without the tag.
    const auto rangeOf = [](std::vector<Entry> tags) {
        tags.insert(tags.begin(), shorts(258, {16}));
        auto reader = TIFFImageReader::create();
        EXPECT_EQ(reader->initializeStream(
                      fixtures::memoryStreamWith(greyTiff(2, 1, tags, Bytes(4, 0))), "m"),
                  0);
        const PXIPixel* low = reader->minDynamicRange();
        const PXIPixel* high = reader->maxDynamicRange();
        return std::pair(low ? low->sample(0).valueAsDouble() : -1.0,
                         high ? high->sample(0).valueAsDouble() : -1.0);
    };
    const auto plain = rangeOf({});
    ASSERT_NE(plain, std::pair(100.0, 2900.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeOf({gdalMetadata(c.xml)}), plain);
    }
}

// The samples of a float TIFF row: `samples(i)` of pixel i, row after row.
Bytes floatPixels(std::size_t count, const std::function<float(std::size_t)>& samples) {
    Bytes out(count * sizeof(float));
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples(i);
        std::memcpy(out.data() + i * sizeof v, &v, sizeof v);
    }
    return out;
}

// GDAL's statistics of band 0 as its metadata tag writes them.
Entry statistics(const std::string& minimum, const std::string& maximum) {
    return gdalMetadata("<GDALMetadata><Item name=\"STATISTICS_MINIMUM\" sample=\"0\">" + minimum +
                        "</Item><Item name=\"STATISTICS_MAXIMUM\" sample=\"0\">" + maximum +
                        "</Item></GDALMetadata>");
}

Entry noDataText(const char* text) {
    const Bytes bytes(text, text + std::strlen(text) + 1);
    return {42113, 2, std::uint32_t(bytes.size()), bytes};
}

// A float image is shown over its file's range where that range holds some of its samples, and
// over the range of its samples themselves where the file gives none (as GDAL writes a DEM
// without statistics) or one that holds none of them: inverted, NaN or infinite statistics or
// sample value tags, statistics far beside the samples. NaN, the infinities and the no-data value
// are no samples of that range; samples near 1e-39 keep their relief; a flat image shows black,
// as GDAL's scaling shows it. Look-alikes keep their range: sound statistics, a merely narrow
// claim among the samples, an image truly of 0 to 1. Each row: the range the reader reports and
// the display bytes of its lowest and highest samples.
TEST(TiffSampleRange, AFloatImageShowsOverItsSamplesWhereItsFileClaimsNoRangeThatHoldsThem) {
    constexpr std::uint32_t w = 16;
    constexpr std::uint32_t h = 8;
    constexpr std::size_t n = std::size_t(w) * h;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Heights 1000 to 1996 in an uneven order, the lowest at pixel 37 and the highest at 90.
    const auto heights = [](std::size_t i) {
        return i == 37 ? 1000.0f : i == 90 ? 1996.0f : 1001.0f + float((i * 53) % 127) * 7.8f;
    };
    const auto floats = [](std::vector<Entry> tags) {
        tags.insert(tags.begin(), {shorts(258, {32}), shorts(339, {3})});
        return tags;
    };
    const struct {
        const char* name;
        std::vector<Entry> tags;
        std::function<float(std::size_t)> samples;
        // The range the reader reports.
        double minimum, maximum;
        // The display bytes of pixels 37 and 90, and of every pixel when `flat`.
        int low, high;
        bool flat = false;
    } cases[] = {
        {"DEM without statistics", floats({}), heights, 1000, 1996, 0, 255},
        {"negative heights", floats({}), [&](std::size_t i) { return heights(i) - 1400.0f; }, -400,
         596, 0, 255},
        {"sound statistics", floats({statistics("1000", "1996")}), heights, 1000, 1996, 0, 255},
        {"narrow statistics among the samples", floats({statistics("1500", "1600")}), heights, 1500,
         1600, 0, 255},
        {"statistics far above the samples", floats({statistics("5000", "6000")}), heights, 1000,
         1996, 0, 255},
        {"statistics just below the samples", floats({statistics("0", "999.5")}), heights, 1000,
         1996, 0, 255},
        {"inverted statistics", floats({statistics("1996", "1000")}), heights, 1000, 1996, 0, 255},
        {"NaN statistics", floats({statistics("nan", "nan")}), heights, 1000, 1996, 0, 255},
        {"infinite statistics", floats({statistics("-inf", "inf")}), heights, 1000, 1996, 0, 255},
        {"infinite sample value tags",
         floats({doubles(340, {-HUGE_VAL}), doubles(341, {HUGE_VAL})}), heights, 1000, 1996, 0,
         255},
        {"NaN no-data among the samples", floats({noDataText("nan")}),
         [&](std::size_t i) { return i % 5 == 1 ? float(nan) : heights(i); }, 1000, 1996, 0, 255},
        {"-9999 no-data among the samples", floats({noDataText("-9999")}),
         [&](std::size_t i) { return i % 5 == 1 ? -9999.0f : heights(i); }, 1000, 1996, 0, 255},
        {"infinities among the samples", floats({}),
         [&](std::size_t i) { return i % 7 == 4   ? inf
                                     : i % 7 == 5 ? -inf
                                                  : heights(i); }, 1000,
         1996, 0, 255},
        {"samples near 1e-39", floats({}),
         [](std::size_t i) {
             return i == 37 ? 1e-39f : i == 90 ? 2e-39f : 1.01e-39f + float((i * 53) % 97) * 1e-42f;
         },
         double(1e-39f), double(2e-39f), 0, 255},
        {"a flat image", floats({}), [](std::size_t) { return 1500.0f; }, 1500, 3000, 0, 0, true},
        {"an image truly of 0 to 1", floats({}),
         [](std::size_t i) { return i == 37   ? 0.0f
                                    : i == 90 ? 1.0f
                                              : float(i) / 200.0f; }, 0, 1, 0,
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = TIFFImageReader::create();
        ASSERT_EQ(
            reader->initializeStream(
                fixtures::memoryStreamWith(greyTiff(w, h, c.tags, floatPixels(n, c.samples))), "m"),
            0);
        ASSERT_NE(reader->minDynamicRange(), nullptr);
        ASSERT_NE(reader->maxDynamicRange(), nullptr);
        EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), c.minimum);
        EXPECT_EQ(reader->maxDynamicRange()->sample(0).valueAsDouble(), c.maximum);
        const std::vector<std::uint8_t> bytes = displayBytes(*reader);
        ASSERT_EQ(bytes.size(), n);
        EXPECT_EQ(bytes[37], c.low);
        EXPECT_EQ(bytes[90], c.high);
        if (c.flat)
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), c.low), std::ptrdiff_t(n));
        else
            EXPECT_GT(std::set(bytes.begin(), bytes.end()).size(), 10u) << "grey levels";
    }
}

// A DEM as GDAL writes it, without statistics, in strips and in tiles whose last ones reach past
// the image: shown over the range of GDAL's own reading of its samples.
TEST(TiffSampleRange, ADemGdalWroteShowsOverTheRangeGdalReads) {
    fixtures::GdalFiles files;
    fixtures::GdalPicture dem;
    dem.image = {100, 70, 1, GDT_Float32, {}};
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x)
            dem.image.samples.push_back(1000.0 + std::fmod(x * 13.7 + y * 29.3, 996.0));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{},
          std::vector<std::string>{"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}}) {
        SCOPED_TRACE(options.empty() ? "strips" : "tiles");
        const std::string path =
            files.make(options.empty() ? "s.tif" : "t.tif", "GTiff", dem, options);
        const fixtures::GdalSamples read = fixtures::gdalRead(path);
        ASSERT_EQ(read.samples.size(), 7000u);
        const auto [low, high] = std::minmax_element(read.samples.begin(), read.samples.end());
        auto reader = TIFFImageReader::create();
        ASSERT_EQ(reader->initialize(PXFilePath(path.c_str(), PXPathUtf8), false), 0);
        ASSERT_NE(reader->minDynamicRange(), nullptr);
        EXPECT_EQ(reader->minDynamicRange()->sample(0).valueAsDouble(), *low);
        EXPECT_EQ(reader->maxDynamicRange()->sample(0).valueAsDouble(), *high);
        const std::vector<std::uint8_t> bytes = displayBytes(*reader);
        ASSERT_EQ(bytes.size(), 7000u);
        EXPECT_EQ(bytes[std::size_t(low - read.samples.begin())], 0);
        EXPECT_EQ(bytes[std::size_t(high - read.samples.begin())], 255);
    }
}

// A key directory that promises more keys than it holds, beside a tie point: the file still opens.
TEST(TiffGeoKeys, ADamagedKeyDirectoryStillOpens) {
    const Bytes file = greyTiff(2, 1,
                                {doubles(33550, {2, 2, 0}), doubles(33922, {0, 0, 0, 100, 200, 0}),
                                 shorts(34735, {1, 1, 0, 50, 1025, 0, 1, 1})},
                                Bytes(2, 0));
    auto reader = TIFFImageReader::create();
    EXPECT_EQ(reader->initializeStream(fixtures::memoryStreamWith(file), "m"), 0);
    ASSERT_NE(reader->geoCoordinates(), nullptr);
}

} // namespace
} // namespace Parvix
