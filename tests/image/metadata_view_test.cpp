/*
 * Exercises PXIMetadataView, the read side of the metadata, by putting raw entries of chosen value
 * types and shapes into a database and checking what each getter returns and produces.
 * Table-driven cases build each database through a Fill function, call one getter, and compare the
 * status and output. Refusal cases also check that out parameters keep their starting values. The
 * cases pin the order of checks (absent, value type, shape), how window and level give bit depths
 * and per-band ranges, how special pixels and lookup tables must match the pixel's types, how geo
 * signs and defaults apply, and how modification words are parsed.
 */
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/fixtures/PixelValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace Parvix {
namespace {

using fixtures::putEntry;
using fixtures::putTexts;
using fixtures::sampleBits;
using fixtures::sampleChannels;
using fixtures::sampleValues;
namespace Tag = MetadataTag;

// A quiet NaN fed in as a window value; since it never compares equal to itself, it is used only
// as input, never in an expected value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Fill = std::function<void(PXIMetadataDatabase&)>;

// Every typed getter: absent, then value type, then shape, in that order; the out value is
// written only on success. intByTag checks the shape first.
TEST(MetadataView, TypedGetterStatuses) {
    struct Case {
        const char* what;
        Fill fill;
        std::function<int(const PXIMetadataView&, double&)> get;
        int status;
        double value;
    };
    // Each getter is wrapped to report through one double so the case table can hold getters of
    // mixed signatures; out is written only on status 0.
    const auto uint8Get = [](const PXIMetadataView& v, double& out) {
        std::uint8_t value = 0;
        const int s = v.uint8ByTag(2, value);
        if (s == 0)
            out = value;
        return s;
    };
    const auto float64Get = [](const PXIMetadataView& v, double& out) {
        return v.float64ByTag(2, out);
    };
    // Vector results are packed as length * 1000 + last element, so 3003 means three values ending
    // in 3 and 1009 a one-value vector holding 9.
    const auto vectorGet = [](const PXIMetadataView& v, double& out) {
        const std::uint8_t* data = nullptr;
        int length = -1;
        const int s = v.uint8VectorByTag(2, data, length);
        if (s == 0)
            out = length * 1000 + data[length - 1];
        return s;
    };
    const auto float64VectorGet = [](const PXIMetadataView& v, double& out) {
        const double* data = nullptr;
        int length = -1;
        const int s = v.float64VectorByTag(2, data, length);
        if (s == 0)
            out = length * 1000 + data[length - 1];
        return s;
    };
    // A string result is reported as its length, so "abc" gives 3.
    const auto stringGet = [](const PXIMetadataView& v, double& out) {
        const char* text = nullptr;
        const int s = v.stringByTag(2, text);
        if (s == 0)
            out = double(std::strlen(text));
        return s;
    };
    // horizontalUnits reads Tag::HorizontalUnits as a UInt16 scalar; a UInt32 entry there is
    // refused.
    const auto unitsGet = [](const PXIMetadataView& v, double& out) {
        std::uint16_t value = 0;
        const int s = v.horizontalUnits(value);
        if (s == 0)
            out = value;
        return s;
    };
    const auto intGet = [](const PXIMetadataView& v, double& out) {
        int value = 0;
        const int s = v.intByTag(2, value);
        if (s == 0)
            out = value;
        return s;
    };
    // TEST::TestScalar is the name of tag 2, so this reads the same entry the put helper writes.
    const auto intByNameGet = [](const PXIMetadataView& v, double& out) {
        int value = 0;
        const int s = v.intByName("TEST::TestScalar", value);
        if (s == 0)
            out = value;
        return s;
    };
    // Builds a Fill for tag 2 with the given value type, values and optional dimensions; capturing
    // by copy lets each case own its data after the helper returns.
    const auto put = [](int type, std::vector<double> values, std::vector<int> dims = {}) -> Fill {
        return [=](PXIMetadataDatabase& db) { putEntry(db, 2, type, values, dims); };
    };
    const auto putUnits = [](int type) -> Fill {
        return [=](PXIMetadataDatabase& db) { putEntry(db, Tag::HorizontalUnits, type, {9001}); };
    };
    const Fill none = [](PXIMetadataDatabase&) {};
    const Fill text = [](PXIMetadataDatabase& db) { putTexts(db, 2, {"abc"}); };
    const Fill texts = [](PXIMetadataDatabase& db) { putTexts(db, 2, {"a", "b"}); };

    // As the case names pair them, absent entries give 50503, wrong value types 50021 and wrong
    // shapes 50029. A scalar is accepted as a one-value vector but a 2 x 2 array is not, and
    // intByTag widens every integer type, wrapping UInt32 4294967295 to -1.
    const Case cases[] = {
        {"uint8 absent", none, uint8Get, 50503, 0},
        {"uint8 of uint16", put(PXMetadataUInt16, {7}), uint8Get, 50021, 0},
        {"uint8 type before shape", put(PXMetadataUInt16, {7, 8}), uint8Get, 50021, 0},
        {"uint8 vector", put(PXMetadataUInt8, {7, 8}), uint8Get, 50029, 0},
        {"uint8", put(PXMetadataUInt8, {200}), uint8Get, 0, 200},
        {"uint8 vector of array", put(PXMetadataUInt8, {1, 2, 3, 4}, {2, 2}), vectorGet, 50029, 0},
        {"uint8 vector of int8", put(PXMetadataInt8, {1, 2}), vectorGet, 50021, 0},
        {"uint8 vector", put(PXMetadataUInt8, {1, 2, 3}), vectorGet, 0, 3003},
        {"uint8 vector of scalar", put(PXMetadataUInt8, {9}), vectorGet, 0, 1009},
        {"float64 of float32", put(PXMetadataFloat32, {2.5}), float64Get, 50021, 0},
        {"float64 vector", put(PXMetadataFloat64, {2.5, 3}), float64Get, 50029, 0},
        {"float64", put(PXMetadataFloat64, {-2.5}), float64Get, 0, -2.5},
        {"float64 vector ok", put(PXMetadataFloat64, {1, 2}), float64VectorGet, 0, 2002},
        {"float64 vector of array", put(PXMetadataFloat64, {1, 2}, {1, 2}), float64VectorGet, 50029,
         0},
        {"string of uint8", put(PXMetadataUInt8, {1}), stringGet, 50021, 0},
        {"string vector", texts, stringGet, 50029, 0},
        {"string", text, stringGet, 0, 3},
        {"units of uint32", putUnits(PXMetadataUInt32), unitsGet, 50021, 0},
        {"units", putUnits(PXMetadataUInt16), unitsGet, 0, 9001},
        {"int absent", none, intGet, 50503, 0},
        {"int shape before type", put(PXMetadataFloat64, {1, 2}), intGet, 50029, 0},
        {"int of float64", put(PXMetadataFloat64, {1}), intGet, 50021, 0},
        {"int of text", text, intGet, 50021, 0},
        {"int of uint8", put(PXMetadataUInt8, {200}), intGet, 0, 200},
        {"int of int8", put(PXMetadataInt8, {-5}), intGet, 0, -5},
        {"int of uint16", put(PXMetadataUInt16, {65535}), intGet, 0, 65535},
        {"int of int16", put(PXMetadataInt16, {-32768}), intGet, 0, -32768},
        {"int of int32", put(PXMetadataInt32, {-7}), intGet, 0, -7},
        {"int of uint32 wraps", put(PXMetadataUInt32, {4294967295.0}), intGet, 0, -1},
        {"int by name", put(PXMetadataInt16, {-3}), intByNameGet, 0, -3},
        {"int by name vector", put(PXMetadataInt16, {1, 2}), intByNameGet, 50029, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        c.fill(db);
        const PXIMetadataView view(db);
        // out starts at -12345 so that a getter writing on failure would be caught.
        double out = -12345;
        EXPECT_EQ(c.get(view, out), c.status);
        EXPECT_EQ(out, c.status == 0 ? c.value : -12345);
    }
}

// Uint32 scalars (the bits tag a uint16 scalar) and float64 scalars or vectors.
Fill tags(std::vector<std::pair<int, double>> integerTags,
          std::vector<std::pair<int, std::vector<double>>> float64Tags = {}) {
    // Integer tags become UInt32 scalars except BitsPerSample, which is put as UInt16, the types
    // the getters accept; float64 tags keep their values' length, so a vector makes a vector
    // entry.
    return [=](PXIMetadataDatabase& db) {
        for (const auto& [tag, value] : integerTags) {
            const int type = tag == Tag::BitsPerSample ? PXMetadataUInt16 : PXMetadataUInt32;
            putEntry(db, tag, type, {value});
        }
        for (const auto& [tag, values] : float64Tags)
            putEntry(db, tag, PXMetadataFloat64, values);
    };
}

Fill entry(int tag, int valueType, std::vector<double> values) {
    // Puts one entry of any value type, for cases that need a type tags() would not choose.
    return [=](PXIMetadataDatabase& db) { putEntry(db, tag, valueType, values); };
}

// The window tag with (or without) a level tag beside it.
std::vector<std::pair<int, std::vector<double>>> window(std::vector<double> w, bool level = true) {
    // The level is 0 because the bit-depth cases need only its presence; window(w, false) leaves
    // it out to show that a window alone is ignored.
    std::vector<std::pair<int, std::vector<double>>> t{{Tag::DynamicRangeWindow, w}};
    if (level)
        t.push_back({Tag::DynamicRangeLevel, {0}});
    return t;
}

// Short names for the types and scheme used throughout the case tables.
constexpr auto U8 = PXSampleTypeUInt8;
constexpr auto U16 = PXSampleTypeUInt16;
constexpr auto F32 = PXSampleTypeFloat32;
constexpr auto MS = PXColorSchemeMultispectral;

// Each case starts from a pixel and lets the tags overwrite scheme, type and per-band bits; absent
// tags leave the starting values, as the no-tags case shows, and an unused scheme code or unknown
// type code keeps the pixel's own.
TEST(MetadataView, PixelProperties) {
    struct Case {
        const char* what;
        Fill fill;
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        PXColorScheme wantScheme;
        PXSampleType wantType;
        std::vector<std::uint32_t> wantBits;
    };
    // A bits tag of 0 gives 1 and one above the type width is capped at it. Without a bits tag, a
    // window with a level gives ceil(log2(trunc(window))): 4096 gives 12, 3 gives 2, 16.5
    // truncates to 16 and gives 4. NaN, negative, huge and sub-1 windows keep full width, as does
    // a scalar window of 1, while a 1 inside a vector gives 1 bit.
    const Case cases[] = {
        {"no tags", tags({}), PXColorSchemeRGB, 3, U8, PXColorSchemeRGB, U8, {8, 8, 8}},
        {"rgb uint8", tags({{116, 0}, {133, 0}}), MS, 3, U16, PXColorSchemeRGB, U8, {8, 8, 8}},
        {"rgb premultiplied", tags({{116, 14}}), MS, 4, U8, 0x30301, U8, {8, 8, 8, 8}},
        {"cmyk alpha", tags({{116, 15}}), MS, 5, U8, 0x10402, U8, {8, 8, 8, 8, 8}},
        {"grey alpha", tags({{116, 11}}), MS, 2, U8, 0x10101, U8, {8, 8}},
        {"unused code keeps", tags({{116, 5}}), 0x0402, 4, U8, 0x0402, U8, {8, 8, 8, 8}},
        {"unknown type keeps", tags({{133, 99}}), 0x0101, 1, U16, 0x0101, U16, {16}},
        {"12 bits", tags({{133, 2}, {130, 12}}), 0x0101, 1, U8, 0x0101, U16, {12}},
        {"bits 0 is 1", tags({{130, 0}}), MS, 1, U16, MS, U16, {1}},
        {"bits above width", tags({{130, 40}}), MS, 1, U16, MS, U16, {16}},
        {"float32 bits from window", tags({{130, 5}}, window({1024})), MS, 1, F32, MS, F32, {10}},
        {"float32 ignores bits tag", tags({{130, 5}}), MS, 1, F32, MS, F32, {32}},
        {"bits tag before window", tags({{130, 5}}, window({1024})), MS, 1, U16, MS, U16, {5}},
        {"window 256", tags({}, window({256})), MS, 2, U16, MS, U16, {8, 8}},
        {"window 4096", tags({}, window({4096})), MS, 2, U16, MS, U16, {12, 12}},
        {"window 3", tags({}, window({3})), MS, 1, U16, MS, U16, {2}},
        {"scalar window 1 full", tags({}, window({1})), MS, 2, U16, MS, U16, {16, 16}},
        {"window without level", tags({}, window({256}, false)), MS, 1, U16, MS, U16, {16}},
        {"vector window", tags({}, window({1, 256})), MS, 2, U16, MS, U16, {1, 8}},
        {"vector truncated", tags({}, window({2.9, 16.5})), MS, 2, U16, MS, U16, {1, 4}},
        {"hostile windows",
         tags({}, window({NaN, -5, 1e300, 0.5})),
         MS,
         4,
         U16,
         MS,
         U16,
         {16, 16, 16, 16}},
        {"huge negative window", tags({}, window({-1e300})), MS, 1, U8, MS, U8, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        c.fill(db);
        PXIPixel pixel(c.scheme, c.bands, c.type);
        ASSERT_EQ(PXIMetadataView(db).pixelProperties(pixel), 0);
        EXPECT_EQ(pixel.colorScheme(), c.wantScheme);
        EXPECT_EQ(pixel.sampleType(), c.wantType);
        EXPECT_EQ(sampleBits(pixel), c.wantBits);
    }
}

// Refusals leave the pixel as it was.
TEST(MetadataView, PixelPropertiesRefusals) {
    struct Case {
        const char* what;
        Fill fill;
        std::uint16_t bands;
        PXSampleType type;
        int status;
    };
    // A window vector needs one value per band. A window without a level is ignored whatever its
    // type, but with a level present it must be Float64. Scheme and type tags must be UInt32
    // scalars and the bits tag a UInt16 scalar, and a scheme code meant for a different band count
    // is a shape refusal.
    const Case cases[] = {
        {"window vector short", tags({}, window({256, 256})), 3, U16, 50029},
        {"window alone is ignored", entry(107, PXMetadataFloat32, {256}), 1, U16, 0},
        {"window float32 with level",
         [](PXIMetadataDatabase& db) {
             putEntry(db, 107, PXMetadataFloat32, {256});
             putEntry(db, 108, PXMetadataFloat64, {0});
         },
         1, U16, 50021},
        {"scheme tag uint16", entry(116, PXMetadataUInt16, {0}), 3, U8, 50021},
        {"scheme tag vector", entry(116, PXMetadataUInt32, {0, 0}), 3, U8, 50029},
        {"type tag float64", entry(133, PXMetadataFloat64, {0}), 1, U8, 50021},
        {"bits tag uint32", entry(130, PXMetadataUInt32, {8}), 1, U16, 50021},
        {"rgba scheme on 3 bands", tags({{116, 13}}), 3, U8, 50029},
        {"grey alpha on 1 band", tags({{116, 12}}), 1, U8, 50029},
        {"cmyk on 3 bands", tags({{116, 2}}), 3, U8, 50029},
        {"no bands", tags({{133, 0}}), 0, U8, 50001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        c.fill(db);
        // Every case starts from multispectral, and the copy in before is what the refusal checks
        // compare against.
        PXIPixel pixel(MS, c.bands, c.type);
        const PXIPixel before(pixel);
        EXPECT_EQ(PXIMetadataView(db).pixelProperties(pixel), c.status);
        // Cases expecting 0 may change the pixel, so only refusals are compared.
        if (c.status != 0) {
            EXPECT_EQ(pixel.colorScheme(), before.colorScheme());
            EXPECT_EQ(pixel.sampleType(), before.sampleType());
            EXPECT_EQ(sampleBits(pixel), sampleBits(before));
        }
    }
}

TEST(MetadataView, PixelPropertiesRebuildsChannels) {
    PXIMetadataDatabase db;
    // A scheme code rebuilds each sample's channel; code 14 on four bands gives red, green, blue
    // and premultiplied alpha.
    putEntry(db, Tag::ColorScheme, PXMetadataUInt32, {14});
    PXIPixel pixel(PXColorSchemeMultispectral, 4, PXSampleTypeUInt8);
    ASSERT_EQ(PXIMetadataView(db).pixelProperties(pixel), 0);
    EXPECT_EQ(sampleChannels(pixel),
              (std::vector<PXSampleChannel>{PXChannelRed, PXChannelGreen, PXChannelBlue,
                                            PXChannelPremultipliedAlpha}));

    // Bands of mixed types cannot be rebuilt without a data-type tag.
    const PXISample samples[] = {{0, PXChannelBand, PXSampleTypeUInt8},
                                 {1, PXChannelBand, PXSampleTypeUInt16}};
    PXIPixel mixed(PXColorSchemeMultispectral, 2, 0, samples);
    ASSERT_EQ(db.removeAll(), 0);
    // With no tags the mixed pixel is refused and band 1 keeps its UInt16; adding scheme and
    // data-type tags gives every band one type, so the pixel can be rebuilt as SInt16.
    EXPECT_EQ(PXIMetadataView(db).pixelProperties(mixed), Status::UnsupportedSampleSize);
    EXPECT_EQ(mixed.sample(1).sampleType(), PXSampleTypeUInt16);
    putEntry(db, Tag::ColorScheme, PXMetadataUInt32, {10});
    putEntry(db, Tag::DataType, PXMetadataUInt32, {11});
    ASSERT_EQ(PXIMetadataView(db).pixelProperties(mixed), 0);
    EXPECT_EQ(mixed.sampleType(), PXSampleTypeSInt16);
}

// One scalar window and level, and the min and max expected in every band.
struct RangeCase {
    const char* what;
    PXSampleType type;
    double window;
    double level;
    double min;
    double max;
};

// Window and level become each band's range, truncated toward zero and saturated to the type.
TEST(MetadataView, DynamicRangeSignRules) {
    // The expectations fit min = level - (window - 1) / 2 and max = min + window - 1, before
    // truncation toward zero and saturation to the type: window 256 at level 0 gives -127.5 and
    // 127.5, stored as -127 and 127 in SInt8.
    const RangeCase cases[] = {
        {"uint8 full", PXSampleTypeUInt8, 256, 127.5, 0, 255},
        {"sint8 truncates toward zero", PXSampleTypeSInt8, 256, 0, -127, 127},
        {"uint8 negative saturates", PXSampleTypeUInt8, 100, -100, 0, 0},
        {"uint16 above saturates", PXSampleTypeUInt16, 1000, 70000, 65535, 65535},
        {"sint16", PXSampleTypeSInt16, 201, 0, -100, 100},
        {"uint32 full", PXSampleTypeUInt32, 4294967296.0, 2147483647.5, 0, 4294967295.0},
        {"uint32 huge", PXSampleTypeUInt32, 1e12, 0, 0, 4294967295.0},
        {"sint32 huge", PXSampleTypeSInt32, 1e300, 0, -2147483648.0, 2147483647.0},
        {"sint32 infinite", PXSampleTypeSInt32, std::numeric_limits<double>::infinity(), 0,
         -2147483648.0, 0}, // max = inf + -inf - 1 is NaN, stored as 0
        {"NaN stores 0", PXSampleTypeUInt16, NaN, 5, 0, 0},
        {"float32 rounds", PXSampleTypeFloat32, 1, 0.1, double(0.1f), double(0.1f)},
        {"float64 exact", PXSampleTypeFloat64, 2, 0.25, -0.25, 0.75},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        // Both entries are Float64 scalars, so the same range is applied to both bands.
        putEntry(db, Tag::DynamicRangeWindow, PXMetadataFloat64, {c.window});
        putEntry(db, Tag::DynamicRangeLevel, PXMetadataFloat64, {c.level});
        PXIPixel minimum(PXColorSchemeMultispectral, 2, c.type);
        PXIPixel maximum(minimum);
        ASSERT_EQ(PXIMetadataView(db).dynamicRange(minimum, maximum), 0);
        EXPECT_EQ(sampleValues(minimum), std::vector<double>(2, c.min));
        EXPECT_EQ(sampleValues(maximum), std::vector<double>(2, c.max));
    }
}

TEST(MetadataView, DynamicRangeRefusals) {
    struct Case {
        const char* what;
        Fill fill;
        PXIPixel minimum;
        PXIPixel maximum;
        int status;
    };
    const PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    const PXIPixel grey(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    const PXIPixel rgb16(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    const PXIPixel unknown(PXColorSchemeGray, 1, 9);
    const Fill scalars = tags({}, {{107, {256}}, {108, {127.5}}});
    // The pixels are checked before the tags: both must agree in band count and type, and a type
    // of unknown size is refused. Window and level must both be present, and an absent one is
    // reported before any vector's wrong length. Vectors must hold one value per band, and a
    // one-by-one array is refused even for one band.
    const Case cases[] = {
        {"band counts differ", scalars, rgb, grey, 3},
        {"types differ", scalars, rgb, rgb16, 3},
        {"unknown type", scalars, unknown, unknown, 50001},
        {"window absent", tags({}, {{108, {127.5}}}), rgb, rgb, 50503},
        {"level absent", tags({}, {{107, {256}}}), rgb, rgb, 50503},
        {"window uint32", tags({{107, 256}}, {{108, {127.5}}}), rgb, rgb, 50021},
        {"level vector short", tags({}, {{107, {256, 256, 256}}, {108, {1, 2}}}), rgb, rgb, 50029},
        {"window vector long", tags({}, {{107, {256, 256, 256, 1}}, {108, {1, 2, 3}}}), rgb, rgb,
         50029},
        {"scalar and vector", tags({}, {{107, {256}}, {108, {1, 2, 3}}}), rgb, rgb, 50029},
        {"absent and vector", tags({}, {{108, {1, 2, 3}}}), rgb, rgb, 50503},
        {"array window",
         [](PXIMetadataDatabase& db) {
             putEntry(db, 107, PXMetadataFloat64, {256}, {1, 1});
             putEntry(db, 108, PXMetadataFloat64, {1});
         },
         grey, grey, 50029},
    };
    // Cases are copied because the loop overwrites each pair's values before the call.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        c.fill(db);
        c.minimum.setAllValues(7);
        c.maximum.setAllValues(9);
        EXPECT_EQ(PXIMetadataView(db).dynamicRange(c.minimum, c.maximum), c.status);
        // Only bands whose type has a size are checked, and only in the minimum pixel; a refusal
        // must leave each at 7.
        for (std::uint16_t b = 0; b < c.minimum.numBands(); ++b) {
            if (sampleTypeBytes(c.minimum.sample(b).sampleType()) != 0) {
                EXPECT_EQ(c.minimum.sample(b).valueAsDouble(), 7);
            }
        }
    }
}

// The vectors from the editor's mixed case read back per band: for band 1, 105 - (191 - 1) / 2 =
// 10 and 10 + 191 - 1 = 200.
TEST(MetadataView, DynamicRangePerBandVectors) {
    PXIMetadataDatabase db;
    putEntry(db, Tag::DynamicRangeWindow, PXMetadataFloat64, {256, 191});
    putEntry(db, Tag::DynamicRangeLevel, PXMetadataFloat64, {127.5, 105});
    PXIPixel minimum(PXColorSchemeMultispectral, 2, PXSampleTypeUInt8);
    PXIPixel maximum(minimum);
    ASSERT_EQ(PXIMetadataView(db).dynamicRange(minimum, maximum), 0);
    EXPECT_EQ(sampleValues(minimum), (std::vector<double>{0, 10}));
    EXPECT_EQ(sampleValues(maximum), (std::vector<double>{255, 200}));
}

// Special pixels are read only from entries of the pixel's own value type, so that the packed
// bytes line up with the bands.
TEST(MetadataView, BackgroundAndNoData) {
    PXIMetadataDatabase db;
    putEntry(db, Tag::BackgroundUInt8, PXMetadataUInt8, {1, 2, 3});
    PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    ASSERT_EQ(PXIMetadataView(db).backgroundPixel(rgb), 0);
    EXPECT_EQ(sampleValues(rgb), (std::vector<double>{1, 2, 3}));

    putEntry(db, Tag::Background, PXMetadataUInt8, {7, 8});
    // Reset to 50 so the untouched third band shows that a two-value entry fills only two bands.
    rgb.setAllValues(50);
    ASSERT_EQ(PXIMetadataView(db).backgroundPixel(rgb), 0); // 119 wins; two values, two bands
    EXPECT_EQ(sampleValues(rgb), (std::vector<double>{7, 8, 50}));

    // The Background entry is replaced with four Int16 values; three bands take the first three,
    // and Int16 matches the SInt16 pixel.
    putEntry(db, Tag::Background, PXMetadataInt16, {-300, 5, 6, 7});
    PXIPixel signed16(PXColorSchemeRGB, 3, PXSampleTypeSInt16);
    ASSERT_EQ(PXIMetadataView(db).backgroundPixel(signed16), 0);
    EXPECT_EQ(sampleValues(signed16), (std::vector<double>{-300, 5, 6}));

    // A Float64 no-data scalar fills a one-band Float64 pixel.
    putEntry(db, Tag::NoData, PXMetadataFloat64, {0.5});
    PXIPixel grey(PXColorSchemeGray, 1, PXSampleTypeFloat64);
    ASSERT_EQ(PXIMetadataView(db).noDataPixel(grey), 0);
    EXPECT_EQ(grey.sample(0).valueAsDouble(), 0.5);
}

TEST(MetadataView, BackgroundRefusals) {
    const PXISample mixedSamples[] = {{0, PXChannelBand, PXSampleTypeUInt8},
                                      {1, PXChannelBand, PXSampleTypeUInt16}};
    struct Case {
        const char* what;
        Fill fill;
        PXIPixel pixel;
        int status;
    };
    // The entry's value type must equal the pixel's exactly, whether it is narrower, wider or the
    // same size, and text is refused too. A no-data entry does not stand in for a background. A
    // mixed pixel is refused by type, and an array entry gets a status of its own.
    const Case cases[] = {
        {"absent", [](PXIMetadataDatabase&) {}, PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8),
         50503},
        {"uint8 tag of uint8 image absent",
         [](PXIMetadataDatabase& db) { putEntry(db, Tag::NoData, PXMetadataUInt8, {1}); },
         PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), 50503},
        {"array",
         [](PXIMetadataDatabase& db) {
             putEntry(db, Tag::Background, PXMetadataUInt16, {1, 2}, {1, 2});
         },
         PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt16), 50507},
        {"narrower type",
         [](PXIMetadataDatabase& db) {
             putEntry(db, Tag::Background, PXMetadataUInt8, {1, 2, 3});
         },
         PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt32), 50021},
        {"wider type",
         [](PXIMetadataDatabase& db) {
             putEntry(db, Tag::BackgroundUInt8, PXMetadataFloat64, {1, 2, 3});
         },
         PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), 50021},
        {"same size other type",
         [](PXIMetadataDatabase& db) {
             putEntry(db, Tag::Background, PXMetadataInt32, {1, 2, 3});
         },
         PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeFloat32), 50021},
        {"text",
         [](PXIMetadataDatabase& db) {
             putTexts(db, Tag::Background, {"1", "2", "3"});
         },
         PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16), 50021},
        {"mixed types",
         [](PXIMetadataDatabase& db) {
             putEntry(db, Tag::Background, PXMetadataUInt8, {1, 2});
         },
         PXIPixel(PXColorSchemeMultispectral, 2, 0, mixedSamples), 50021},
    };
    // Cases are copied because the getter writes into each case's pixel.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        c.fill(db);
        const std::vector<double> before = sampleValues(c.pixel);
        EXPECT_EQ(PXIMetadataView(db).backgroundPixel(c.pixel), c.status);
        // Every refusal leaves the pixel's values unchanged.
        EXPECT_EQ(sampleValues(c.pixel), before);
    }
    PXIMetadataDatabase db;
    putEntry(db, Tag::NoData, PXMetadataUInt16, {1, 2, 3});
    PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    // The no-data getter applies the same exact-type rule: UInt16 values for a UInt8 pixel are
    // refused.
    EXPECT_EQ(PXIMetadataView(db).noDataPixel(rgb), 50021);
}

TEST(MetadataView, LookupTableLayouts) {
    struct Case {
        const char* what;
        PXIPixel pixel;
        std::vector<int> dims;
        PXColorScheme scheme;
    };
    // The first dimension is the band count and the second the entry count. When the band count
    // equals the pixel's, the pixel's scheme is kept; otherwise the scheme follows the band count,
    // as these cases show: 1 gray, 3 RGB, 4 CMYK, 2 multispectral.
    const Case cases[] = {
        {"palette gets rgb",
         PXIPixel(PXColorSchemePalette, 1, PXSampleTypeUInt8),
         {3, 2},
         PXColorSchemeRGB},
        {"pixel's own scheme",
         PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8),
         {1, 6},
         PXColorSchemeGray},
        {"pixel's scheme with alpha", PXIPixel(0x10301, 4, PXSampleTypeUInt8), {4, 2}, 0x10301},
        {"grey", PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), {1, 6}, PXColorSchemeGray},
        {"cmyk", PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8), {4, 2}, PXColorSchemeCMYK},
        {"multispectral",
         PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8),
         {2, 3},
         PXColorSchemeMultispectral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        std::vector<std::uint8_t> bytes(std::size_t(c.dims[0]) * c.dims[1]);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7 + 1);
        // A raw two-dimensional UInt8 entry; the table built from it must hold the same bytes in
        // the same order.
        ASSERT_EQ(db.add(PXIMetadataEntry(Tag::LookupTable, PXMetadataUInt8, bytes.data(), 2,
                                          c.dims.data())),
                  0);
        std::unique_ptr<PXIPixelLookupTable> table;
        ASSERT_EQ(PXIMetadataView(db).lookupTable(c.pixel, table), 0);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->colorScheme(), c.scheme);
        EXPECT_EQ(table->numBands(), c.dims[0]);
        EXPECT_EQ(table->entryCount(), std::uint32_t(c.dims[1]));
        ASSERT_EQ(table->entriesSizeBytes(), bytes.size());
        EXPECT_EQ(std::memcmp(table->entries(), bytes.data(), bytes.size()), 0);
    }

    PXIMetadataDatabase db;
    // table starts non-null so that an absent entry is shown to reset it to null while still
    // returning 0.
    std::unique_ptr<PXIPixelLookupTable> table =
        std::make_unique<PXIPixelLookupTable>(PXIPixel(PXColorSchemeRGB, 3, 1), 1);
    EXPECT_EQ(PXIMetadataView(db).lookupTable(PXIPixel(PXColorSchemeGray, 1, 1), table), 0);
    EXPECT_EQ(table, nullptr);

    // 16-bit entries for a 16-bit image.
    const std::uint16_t wide[] = {1000, 2000, 65535, 0, 7, 9};
    const int dims[] = {3, 2};
    ASSERT_EQ(db.add(PXIMetadataEntry(Tag::LookupTable, PXMetadataUInt16, wide, 2, dims)), 0);
    // The pixel's sample type is given as a raw code, and the table takes UInt16 samples from the
    // entry.
    ASSERT_EQ(PXIMetadataView(db).lookupTable(PXIPixel(PXColorSchemeGray, 1, 3), table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->sampleType(), PXSampleTypeUInt16);
    EXPECT_EQ(std::memcmp(table->entries(), wide, sizeof wide), 0);
}

TEST(MetadataView, LookupTableRefusals) {
    const PXISample mixedSamples[] = {{0, PXChannelBand, PXSampleTypeUInt8},
                                      {1, PXChannelBand, PXSampleTypeUInt16}};
    struct Case {
        const char* what;
        int valueType;
        std::vector<int> dims;
        PXIPixel pixel;
    };
    const PXIPixel palette(PXColorSchemePalette, 1, PXSampleTypeUInt8);
    // Tables that are not two-dimensional, whose type differs from the pixel's, or that have zero
    // bands, more than 65535 bands or no entries, are all refused with 50028 and leave table null.
    const Case cases[] = {
        {"vector", PXMetadataUInt8, {768}, palette},
        {"three dimensions", PXMetadataUInt8, {3, 16, 16}, palette},
        {"wider type", PXMetadataUInt16, {3, 256}, palette},
        {"float32 for int32",
         PXMetadataFloat32,
         {3, 4},
         PXIPixel(PXColorSchemeGray, 1, PXSampleTypeSInt32)},
        {"mixed pixel",
         PXMetadataUInt8,
         {3, 4},
         PXIPixel(PXColorSchemeMultispectral, 2, 0, mixedSamples)},
        {"no bands", PXMetadataUInt8, {0, 256}, palette},
        {"bands beyond 65535", PXMetadataUInt8, {65536, 1}, palette},
        {"no entries", PXMetadataUInt8, {3, 0}, palette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Multiplies the dimensions to size the data.
        std::size_t count = 1;
        for (const int d : c.dims)
            count *= std::size_t(d);
        const std::vector<double> data(count, 1.0); // big enough for every value type
        PXIMetadataDatabase db;
        // The entry takes the doubles' bytes under whatever value type the case names.
        ASSERT_EQ(db.add(PXIMetadataEntry(Tag::LookupTable, c.valueType, data.data(),
                                          int(c.dims.size()), c.dims.data())),
                  0);
        std::unique_ptr<PXIPixelLookupTable> table;
        EXPECT_EQ(PXIMetadataView(db).lookupTable(c.pixel, table), 50028);
        EXPECT_EQ(table, nullptr);
    }
}

TEST(MetadataView, GeoCoordinatesSignsAndDefaults) {
    struct Case {
        const char* what;
        double xResolution;
        double yResolution;
        double wantX;
        double wantY;
    };
    // The y resolution is stored negated. Zero and negative-zero resolutions give 1 and -1. An x
    // rotation without a y rotation counts as no rotation, and with no WKT stored the starting
    // "old" is cleared.
    const Case cases[] = {
        {"stored negated", 2, 0.5, 2, -0.5},
        {"rows that run north", 2, -0.5, 2, 0.5},
        {"zero", 0, 0, 1, -1},
        {"negative zero", -0.0, -0.0, 1, -1},
        {"negative x kept", -3, 4, -3, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        putEntry(db, Tag::XYOrigin, PXMetadataFloat64, {100, 200});
        putEntry(db, Tag::XResolution, PXMetadataFloat64, {c.xResolution});
        putEntry(db, Tag::YResolution, PXMetadataFloat64, {c.yResolution});
        putEntry(db, Tag::XRotation, PXMetadataFloat64, {0.25}); // alone: no rotation
        PXIGeoCoordinates geo(1, 1, 1, 1, 9, 9, "old");
        ASSERT_EQ(PXIMetadataView(db).geoCoordinates(geo), 0);
        EXPECT_EQ(geo, PXIGeoCoordinates(100, 200, c.wantX, c.wantY, 0, 0));
    }
}

TEST(MetadataView, GeoCoordinatesRefusals) {
    // Each case spoils one entry of an otherwise complete set (value type 0: removes it).
    struct Case {
        const char* what;
        int tag;
        int valueType;
        std::vector<double> values;
        std::vector<int> dims;
        int status;
    };
    // The origin must be a Float64 vector of exactly two values, and one or three values get a
    // status of their own. The other entries are refused by type or shape, with the status pairs
    // seen elsewhere.
    const Case cases[] = {
        {"origin absent", Tag::XYOrigin, 0, {}, {}, 50503},
        {"origin float32", Tag::XYOrigin, PXMetadataFloat32, {1, 2}, {}, 50021},
        {"origin array", Tag::XYOrigin, PXMetadataFloat64, {1, 2}, {1, 2}, 50029},
        {"origin of three", Tag::XYOrigin, PXMetadataFloat64, {1, 2, 3}, {}, 50028},
        {"origin of one", Tag::XYOrigin, PXMetadataFloat64, {1}, {}, 50028},
        {"x resolution absent", Tag::XResolution, 0, {}, {}, 50503},
        {"y resolution vector", Tag::YResolution, PXMetadataFloat64, {1, 2}, {}, 50029},
        {"rotation uint32", Tag::XRotation, PXMetadataUInt32, {1}, {}, 50021},
        {"wkt uint8", Tag::Wkt, PXMetadataUInt8, {65}, {}, 50021},
    };
    const auto complete = [](PXIMetadataDatabase& db) {
        putEntry(db, Tag::XYOrigin, PXMetadataFloat64, {100, 200});
        putEntry(db, Tag::XResolution, PXMetadataFloat64, {2});
        putEntry(db, Tag::YResolution, PXMetadataFloat64, {2});
        // The complete set has only a y rotation, so a bad x rotation added to it is still checked
        // by type.
        putEntry(db, Tag::YRotation, PXMetadataFloat64, {1});
    };
    const PXIGeoCoordinates before(1, 2, 3, 4, 5, 6, "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        complete(db);
        if (c.valueType == 0) {
            ASSERT_EQ(db.removeByTag(c.tag), 0);
        } else {
            putEntry(db, c.tag, c.valueType, c.values, c.dims);
        }
        PXIGeoCoordinates geo(before);
        EXPECT_EQ(PXIMetadataView(db).geoCoordinates(geo), c.status);
        // Every refusal leaves the coordinates, WKT included, as they were.
        EXPECT_EQ(geo, before);
    }
    PXIMetadataDatabase db;
    complete(db);
    // Two WKT strings make a vector, refused by shape.
    putTexts(db, Tag::Wkt, {"a", "b"});
    PXIGeoCoordinates geo(before);
    EXPECT_EQ(PXIMetadataView(db).geoCoordinates(geo), 50029);
    EXPECT_EQ(geo, before);
}

TEST(MetadataView, ModificationWords) {
    struct Case {
        const char* text;
        PXModificationFlags flags;
    };
    // Words are separated by blanks only and matched without regard to case; each known word sets
    // its bit and any other word sets 0x1, so '  cropped   scaled  ' gives 0x4 | 0x10 = 0x14.
    // LOSSLESS gives 0 only as the exact whole text; in lowercase or with a trailing blank it
    // counts as unknown. An empty or all-blank text gives 0x1, and a repeated word sets its bit
    // once.
    const Case cases[] = {
        {"LOSSLESS", 0},
        {"  cropped   scaled  ", 0x14},
        {"CROPPED NOT-A-WORD", 0x5},
        {"", 0x1},
        {"    ", 0x1},
        {"UNKNOWN", 0x1},
        {"LOSSLESS SCALED", 0x11},
        {"lossless", 0x1},
        {"LOSSLESS ", 0x1},
        {"COMPRESSED-PER-BAND", 0x8000},
        {"Compressed-Per-Band compressed", 0x8002},
        {"COMPRESSED\tSCALED", 0x1}, // only blanks separate words
        {"COMPRESSEDX", 0x1},
        {"MASKED MASKED", 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PXIMetadataDatabase db;
        putTexts(db, Tag::Modifications, {c.text});
        PXModificationFlags flags = -7;
        ASSERT_EQ(PXIMetadataView(db).modifications(flags), 0);
        EXPECT_EQ(flags, c.flags);
    }
    PXIMetadataDatabase db;
    PXModificationFlags flags = -7;
    // An absent entry, a non-text entry and a two-string entry are refused in turn, and flags
    // keeps -7 through all three.
    EXPECT_EQ(PXIMetadataView(db).modifications(flags), 50503);
    putEntry(db, Tag::Modifications, PXMetadataUInt8, {0});
    EXPECT_EQ(PXIMetadataView(db).modifications(flags), 50021);
    putTexts(db, Tag::Modifications, {"A", "B"});
    EXPECT_EQ(PXIMetadataView(db).modifications(flags), 50029);
    EXPECT_EQ(flags, -7);
}

} // namespace
} // namespace Parvix
