/*
 * Exercises PXIMetadataEditor, which writes typed entries into a PXIMetadataDatabase and turns
 * pixels, lookup tables, geo coordinates, modification flags and whole stages into image tags.
 * Each test builds a fresh database, writes through the editor, then checks the stored entries'
 * value type, dimensions and values with fixture helpers, or reads them back through the editor's
 * or a PXIMetadataView's getters. Round-trip tests pair a setter with its getter so that whatever
 * one writes the other must recover. Refusal tests check the returned status and that no entry was
 * left behind. Setters replace any existing entry of the same key, so tests that reuse one
 * database across steps depend on the order of those steps.
 */
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/metadata/PXIMetadataTagTable.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/fixtures/PixelValues.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::entryDimensions;
using fixtures::entryNames;
using fixtures::entryValues;
using fixtures::entryValueType;
using fixtures::putEntry;
using fixtures::putTexts;
using fixtures::sampleBits;
using fixtures::sampleValues;
namespace Tag = MetadataTag;

// Reads a string entry through a view. EXPECT_EQ rather than ASSERT lets a missing or mistyped
// entry fail the test while still returning an empty string, so the caller's own comparison runs
// and reports the difference too.
std::string textOf(const PXIMetadataDatabase& db, int tag) {
    const char* text = nullptr;
    EXPECT_EQ(PXIMetadataView(db).stringByTag(tag, text), 0);
    return text ? text : "";
}

// Each setter family writes once to a distinct key (a numeric tag, a GeoTIFF-style name or a plain
// name), so nine entries result. The checks then show that the stored value type follows the
// setter rather than the value.
TEST(MetadataEditor, SettersReplaceWithTypeAndShape) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    const std::uint8_t bytes[] = {1, 2, 3};
    const std::uint16_t shorts[] = {4, 5};
    const double doubles[] = {0.5, -1.5};
    ASSERT_EQ(editor.setUInt8VectorByTag(2, bytes, 3), 0);
    // The name is stored as given and read back below with intByName, which widens the UInt16
    // value to int.
    ASSERT_EQ(editor.setUInt16ByName("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", 1), 0);
    ASSERT_EQ(editor.setUInt16VectorByName("A", shorts, 2), 0);
    // 4000000000 is beyond the int range, so reading it back as 4000000000.0 shows the UInt32
    // value was kept whole and not narrowed.
    ASSERT_EQ(editor.setUInt32ByTag(Tag::Width, 4000000000u), 0);
    ASSERT_EQ(editor.setFloat64ByTag(Tag::InputFileSize, 1e10), 0);
    ASSERT_EQ(editor.setFloat64VectorByTag(3, doubles, 2), 0);
    // A one-element vector stored under a name; it is the eighth of the nine distinct keys.
    ASSERT_EQ(editor.setFloat64VectorByName("B", doubles, 1), 0);
    ASSERT_EQ(editor.setStringByTag(Tag::InputFormat, "WX3"), 0);
    ASSERT_EQ(editor.setStringByName("C", "text"), 0);

    EXPECT_EQ(entryValueType(db, 2), PXMetadataUInt8);
    EXPECT_EQ(entryValues(db, 2), (std::vector<double>{1, 2, 3}));
    int value = 0;
    EXPECT_EQ(editor.intByName("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(entryValueType(db, Tag::Width), PXMetadataUInt32);
    EXPECT_EQ(entryValues(db, Tag::Width), std::vector<double>{4000000000.0});
    // A two-element float64 vector is stored with a single dimension of length 2.
    EXPECT_EQ(entryDimensions(db, 3), std::vector<int>{2});
    double size = 0;
    // inputFileSize reads back the float64 written under Tag::InputFileSize, 1e10 unchanged.
    EXPECT_EQ(editor.inputFileSize(size), 0);
    EXPECT_EQ(size, 1e10);
    EXPECT_EQ(textOf(db, Tag::InputFormat), "WX3");

    // Replacing moves the entry to the end.
    ASSERT_EQ(editor.setUInt8VectorByTag(2, bytes, 1), 0);
    // Tag 2 carries the name TEST::TestScalar, so after the replace its name is last in entry
    // order, and the one-byte value has taken the place of the three bytes.
    EXPECT_EQ(entryNames(db).back(), "TEST::TestScalar");
    EXPECT_EQ(entryValues(db, 2), std::vector<double>{1});
    // Still nine entries, so replacing removed the old entry instead of adding a second one under
    // the same key.
    EXPECT_EQ(db.count(), 9);
}

// A setter that fails does not keep the previous value: after the null call the InputName written
// just before is gone.
TEST(MetadataEditor, FailedSetterLeavesKeyEmpty) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    ASSERT_EQ(editor.setInputName("image.wx3"), 0);
    EXPECT_EQ(editor.setInputName(nullptr), Status::NullArgument);
    EXPECT_FALSE(db.hasTag(Tag::InputName));

    ASSERT_EQ(editor.setFloat64VectorByTag(Tag::XYOrigin, nullptr, 0), 0); // empty is fine
    // A negative length is refused with OutOfRange, and the empty vector written on the line
    // before is removed as well, so the tag is absent afterwards.
    EXPECT_EQ(editor.setFloat64VectorByTag(Tag::XYOrigin, nullptr, -1), Status::OutOfRange);
    EXPECT_FALSE(db.hasTag(Tag::XYOrigin));

    // Tag 136 has no name in the tag table, so the by-tag setter cannot build an entry for it and
    // reports NullArgument with nothing written.
    ASSERT_EQ(metadataTagName(136), nullptr);
    EXPECT_EQ(editor.setUInt32ByTag(136, 1), Status::NullArgument);
    EXPECT_EQ(db.count(), 0);
}

// A value or name handed out by the entry being replaced must still be whole when it is copied.
TEST(MetadataEditor, SetterTakesValueFromEntryItReplaces) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    const std::string wkt(500, 'w');
    ASSERT_EQ(editor.setStringByTag(Tag::Wkt, wkt.c_str()), 0);
    // held points into the stored entry that the next call replaces, so the setter must take its
    // copy of the 500 characters before the old entry goes away, or the new entry would read freed
    // text.
    const char* held = nullptr;
    ASSERT_EQ(editor.stringByTag(Tag::Wkt, held), 0);
    ASSERT_EQ(editor.setStringByTag(Tag::Wkt, held), 0);
    EXPECT_EQ(textOf(db, Tag::Wkt), wkt);

    const double windows[] = {256, 512, 1024};
    ASSERT_EQ(editor.setFloat64VectorByTag(Tag::DynamicRangeWindow, windows, 3), 0);
    // data and length view the stored vector itself, the vector form of the same case: the three
    // doubles must be copied before the entry holding them is replaced.
    const double* data = nullptr;
    int length = 0;
    ASSERT_EQ(editor.float64VectorByTag(Tag::DynamicRangeWindow, data, length), 0);
    ASSERT_EQ(editor.setFloat64VectorByTag(Tag::DynamicRangeWindow, data, length), 0);
    EXPECT_EQ(entryValues(db, Tag::DynamicRangeWindow), (std::vector<double>{256, 512, 1024}));

    ASSERT_EQ(editor.setStringByName("SOME::NAME", "one"), 0);
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(db.findByName("SOME::NAME", entry), 0);
    ASSERT_EQ(editor.setStringByName(entry->name(), "two"), 0); // the name views the old entry
    ASSERT_EQ(db.findByName("SOME::NAME", entry), 0);
    // Now both the name and the value are read out of the entry being replaced, so key and value
    // must both be copied before it is removed.
    const char* text = *static_cast<const char* const*>(entry->scalarData());
    ASSERT_EQ(editor.setStringByName(entry->name(), text), 0);
    // Three entries remain, the tagged ones in their first order and the by-name entry last, since
    // each replace of it moved it to the end again.
    EXPECT_EQ(entryNames(db), (std::vector<std::string>{"IMAGE::WKT", "IMAGE::DYNAMIC_RANGE_WINDOW",
                                                        "SOME::NAME"}));
    ASSERT_EQ(db.findByName("SOME::NAME", entry), 0);
    // The text is still "two", so copying the value out of the replaced entry kept it intact.
    EXPECT_STREQ(*static_cast<const char* const*>(entry->scalarData()), "two");
}

// Pixel properties are stored as a scheme code and a data-type code, both 0 for RGB UInt8. The
// bits tag is written when asked for, when a sample uses fewer bits than its type holds, or when
// the tag is already present.
TEST(MetadataEditor, PixelPropertyTags) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    const PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    ASSERT_EQ(editor.setPixelProperties(rgb, false), 0);
    EXPECT_EQ(entryValues(db, Tag::ColorScheme), std::vector<double>{0});
    EXPECT_EQ(entryValues(db, Tag::DataType), std::vector<double>{0});
    EXPECT_FALSE(db.hasTag(Tag::BitsPerSample));
    // Passing true writes BitsPerSample as a UInt16 scalar holding 8.
    ASSERT_EQ(editor.setPixelProperties(rgb, true), 0);
    EXPECT_EQ(entryValueType(db, Tag::BitsPerSample), PXMetadataUInt16);
    EXPECT_EQ(entryValues(db, Tag::BitsPerSample), std::vector<double>{8});

    // Once present the bits tag is always rewritten.
    ASSERT_EQ(editor.setBitsPerSample(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt16), false),
              0);
    // The gray UInt16 pixel replaced the earlier 8 with 16 although false was passed, because the
    // tag was already there.
    EXPECT_EQ(entryValues(db, Tag::BitsPerSample), std::vector<double>{16});

    // Twelve bits in a 16-bit type differ from the full width, so a fresh database gets the bits
    // tag even with false.
    PXIPixel twelve(PXColorSchemeGray, 1, PXSampleTypeUInt16);
    twelve.sample(0).setBits(12);
    PXIMetadataDatabase fresh;
    ASSERT_EQ(PXIMetadataEditor(fresh).setPixelProperties(twelve, false), 0);
    EXPECT_EQ(entryValues(fresh, Tag::BitsPerSample), std::vector<double>{12});

    // Schemes and mixed types without a code write no tag.
    PXIMetadataDatabase none;
    const PXISample samples[] = {{0, PXChannelBand, PXSampleTypeUInt8},
                                 {1, PXChannelBand, PXSampleTypeUInt16}};
    ASSERT_EQ(PXIMetadataEditor(none).setPixelProperties(
                  PXIPixel(PXColorSchemePalette, 2, 0, samples), false),
              0);
    // Success with nothing stored: a palette scheme and bands of mixed types have no code, and the
    // editor skips them rather than reporting an error.
    EXPECT_EQ(none.count(), 0);
}

// Each case writes a pixel's properties and reads them into a pixel that starts as multispectral
// UInt8, so any scheme, type or bit depth that matches must have come from the stored tags.
TEST(MetadataEditor, PixelPropertiesRoundTrip) {
    struct Case {
        PXColorScheme scheme;
        std::uint16_t bands;
        PXSampleType type;
        std::uint32_t bits;
    };
    // Raw scheme codes are compared as plain numbers. Bit depths below the full width (12, 20, 1,
    // 10, 40) must come back exactly, as must the full 32 for float32.
    const Case cases[] = {
        {PXColorSchemeRGB, 3, PXSampleTypeUInt8, 8},
        {PXColorSchemeCMYK, 4, PXSampleTypeSInt8, 8},
        {PXColorSchemeGray, 1, PXSampleTypeUInt16, 12},
        {PXColorSchemeMultispectral, 7, PXSampleTypeSInt16, 16},
        {0x10101, 2, PXSampleTypeUInt32, 20},
        {0x30101, 2, PXSampleTypeSInt32, 32},
        {0x10301, 4, PXSampleTypeFloat64, 64},
        {0x30301, 4, PXSampleTypeUInt8, 1},
        {0x10402, 5, PXSampleTypeUInt16, 10},
        {0x30402, 5, PXSampleTypeFloat64, 40},
        {PXColorSchemeGray, 1, PXSampleTypeFloat32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scheme) + " type " +
                     ::testing::PrintToString(c.type));
        PXIPixel written(c.scheme, c.bands, c.type);
        // Every band gets the same bit count so that sampleBits compares whole per-band vectors.
        for (std::uint16_t b = 0; b < c.bands; ++b)
            written.sample(b).setBits(c.bits);
        PXIMetadataDatabase db;
        ASSERT_EQ(PXIMetadataEditor(db).setPixelProperties(written, false), 0);
        // The reading pixel is given the case's band count, because the scheme code read back must
        // agree with the number of bands.
        PXIPixel read(PXColorSchemeMultispectral, c.bands, PXSampleTypeUInt8);
        ASSERT_EQ(PXIMetadataView(db).pixelProperties(read), 0);
        EXPECT_EQ(read.colorScheme(), c.scheme);
        EXPECT_EQ(read.sampleType(), c.type);
        EXPECT_EQ(sampleBits(read), sampleBits(written));
    }
}

// Window and level encode each band's range. The expected numbers fit window = max - min + 1 and
// level = (min + max) / 2, so 0..255 gives 256 and 127.5.
TEST(MetadataEditor, DynamicRangeStorageAndRoundTrip) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    PXIPixel minimum(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    PXIPixel maximum(minimum);
    maximum.setAllValues(255);
    ASSERT_EQ(editor.setDynamicRange(minimum, maximum), 0);
    // Bands that are all equal collapse to scalars, stored with a single dimension of length 1.
    EXPECT_EQ(entryDimensions(db, Tag::DynamicRangeWindow), std::vector<int>{1});
    EXPECT_EQ(entryValues(db, Tag::DynamicRangeWindow), std::vector<double>{256});
    EXPECT_EQ(entryValues(db, Tag::DynamicRangeLevel), std::vector<double>{127.5});
    PXIPixel readMin(minimum), readMax(minimum);
    // readMin is seeded with 9 so that the zeros below prove the getter overwrote every band.
    readMin.setAllValues(9);
    ASSERT_EQ(editor.dynamicRange(readMin, readMax), 0);
    EXPECT_EQ(sampleValues(readMin), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(sampleValues(readMax), (std::vector<double>{255, 255, 255}));

    // Bands that differ are written as vectors, which replace the scalars.
    PXIPixel min2(PXColorSchemeMultispectral, 2, PXSampleTypeUInt8);
    PXIPixel max2(min2);
    // Band 0 spans 0..255 and band 1 spans 10..200, giving windows 256 and 191 (200 - 10 + 1) and
    // levels 127.5 and 105 ((10 + 200) / 2).
    min2.sample(1).setValueFromDouble(10);
    max2.sample(0).setValueFromDouble(255);
    max2.sample(1).setValueFromDouble(200);
    ASSERT_EQ(editor.setDynamicRange(min2, max2), 0);
    EXPECT_EQ(entryValues(db, Tag::DynamicRangeWindow), (std::vector<double>{256, 191}));
    EXPECT_EQ(entryValues(db, Tag::DynamicRangeLevel), (std::vector<double>{127.5, 105}));

    struct Case {
        PXSampleType type;
        double min;
        double max;
    };
    // Each type's extreme values must read back exactly, including the full UInt32 and SInt32
    // ranges whose window of 4294967296 does not fit in 32 bits; the float bounds must come back
    // without rounding to integers.
    const Case cases[] = {
        {PXSampleTypeSInt8, -128, 127},
        {PXSampleTypeSInt16, -1000, 3000},
        {PXSampleTypeUInt16, 0, 4095},
        {PXSampleTypeUInt32, 0, 4294967295.0},
        {PXSampleTypeSInt32, -2147483648.0, 2147483647.0},
        {PXSampleTypeFloat32, -0.5, 1.5},
        {PXSampleTypeFloat64, 0.125, 0.875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A single gray band, and a fresh database per case so nothing carries over between sample
        // types.
        PXIPixel low(PXColorSchemeGray, 1, c.type), high(low);
        low.setAllValues(c.min);
        high.setAllValues(c.max);
        PXIMetadataDatabase trip;
        ASSERT_EQ(PXIMetadataEditor(trip).setDynamicRange(low, high), 0);
        PXIPixel readLow(PXColorSchemeGray, 1, c.type), readHigh(readLow);
        ASSERT_EQ(PXIMetadataView(trip).dynamicRange(readLow, readHigh), 0);
        EXPECT_EQ(readLow.sample(0).valueAsDouble(), c.min);
        EXPECT_EQ(readHigh.sample(0).valueAsDouble(), c.max);
    }
}

// Both pixels need the same band count and per-band types and at least one band to compare; every
// refusal writes nothing, as the final count of 0 shows.
TEST(MetadataEditor, DynamicRangeRefusals) {
    const PXIPixel rgb(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    const PXIPixel grey(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    const PXIPixel rgb16(PXColorSchemeRGB, 3, PXSampleTypeUInt16);
    const PXIPixel unknown(PXColorSchemeGray, 1, 12);
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    EXPECT_EQ(editor.setDynamicRange(rgb, grey), Status::OutOfRange); // maximum too short
    EXPECT_EQ(editor.setDynamicRange(rgb, rgb16), Status::OutOfRange);
    // Two default-constructed pixels are refused with OutOfRange as well.
    EXPECT_EQ(editor.setDynamicRange(PXIPixel(), PXIPixel()), Status::OutOfRange);
    // A sample type code with no known size is refused with UnsupportedSampleSize rather than
    // OutOfRange.
    EXPECT_EQ(editor.setDynamicRange(unknown, unknown), Status::UnsupportedSampleSize);
    EXPECT_EQ(db.count(), 0);
}

TEST(MetadataEditor, SpecialPixelsRoundTrip) {
    // Raw sample type codes 1 through 8, each tried for both background and no-data.
    const PXSampleType types[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const PXSampleType type : types) {
        SCOPED_TRACE(type);
        PXIPixel background(PXColorSchemeRGB, 3, type);
        PXIPixel noData(background);
        // Signed types get -100 in band 0 to carry a negative value. The 0.5 in band 2 goes
        // through the sample's own conversion, so the read-back is compared with whatever the
        // sample holds, not with 0.5.
        const double signedValue = isSignedSampleType(type) ? -100 : 100;
        background.sample(0).setValueFromDouble(signedValue);
        background.sample(1).setValueFromDouble(1);
        background.sample(2).setValueFromDouble(0.5);
        // UInt32 no-data uses its largest value to test the top of the range; every other type
        // uses 3.
        noData.setAllValues(type == PXSampleTypeUInt32 ? 4294967295.0 : 3);

        PXIMetadataDatabase db;
        PXIMetadataEditor editor(db);
        ASSERT_EQ(editor.setBackgroundPixel(background), 0);
        ASSERT_EQ(editor.setNoDataPixel(noData), 0);
        // UInt8 backgrounds go to their own tag and all other types share Tag::Background. Either
        // way the entry's value type matches the sample type, with one dimension of one value per
        // band.
        const int tag = type == PXSampleTypeUInt8 ? Tag::BackgroundUInt8 : Tag::Background;
        EXPECT_TRUE(db.hasTag(tag));
        EXPECT_EQ(entryValueType(db, tag), valueTypeOfSampleType(type));
        EXPECT_EQ(entryDimensions(db, tag), std::vector<int>{3});

        PXIPixel read(PXColorSchemeRGB, 3, type);
        ASSERT_EQ(editor.backgroundPixel(read), 0);
        EXPECT_EQ(sampleValues(read), sampleValues(background));
        ASSERT_EQ(editor.noDataPixel(read), 0);
        EXPECT_EQ(sampleValues(read), sampleValues(noData));
    }

    // No value type holds bands of mixed types.
    const PXISample samples[] = {{0, PXChannelBand, PXSampleTypeUInt8},
                                 {1, PXChannelBand, PXSampleTypeUInt16}};
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    // A valid UInt16 background is written first so that the refused calls can be shown to leave
    // it alone.
    ASSERT_EQ(editor.setBackgroundPixel(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16)), 0);
    EXPECT_EQ(editor.setBackgroundPixel(PXIPixel(PXColorSchemeMultispectral, 2, 0, samples)),
              Status::UnsupportedSampleSize);
    // A default pixel is refused by the no-data setter with the same status.
    EXPECT_EQ(editor.setNoDataPixel(PXIPixel()), Status::UnsupportedSampleSize);
    EXPECT_EQ(entryValues(db, Tag::Background), (std::vector<double>{0, 0, 0}));
    // Only the first background remains: the refusals neither replaced it nor added a no-data
    // entry.
    EXPECT_EQ(db.count(), 1);
}

// Only an RGB UInt8 table is stored, as a UInt8 array of 3 bands by entry count. Reading it back
// with a palette pixel yields an RGB table holding the same bytes.
TEST(MetadataEditor, LookupTableRoundTrip) {
    PXIPixelLookupTable palette(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), 256);
    for (std::size_t i = 0; i < palette.entriesSizeBytes(); ++i)
        palette.entries()[i] = std::uint8_t(i * 13 + i / 256);
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    ASSERT_EQ(editor.setLookupTable(palette), 0);
    EXPECT_EQ(entryDimensions(db, Tag::LookupTable), (std::vector<int>{3, 256}));
    EXPECT_EQ(entryValueType(db, Tag::LookupTable), PXMetadataUInt8);

    std::unique_ptr<PXIPixelLookupTable> read;
    ASSERT_EQ(editor.lookupTable(PXIPixel(PXColorSchemePalette, 1, PXSampleTypeUInt8), read), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->colorScheme(), PXColorSchemeRGB);
    EXPECT_EQ(read->entryCount(), 256u);
    ASSERT_EQ(read->entriesSizeBytes(), palette.entriesSizeBytes());
    EXPECT_EQ(std::memcmp(read->entries(), palette.entries(), palette.entriesSizeBytes()), 0);

    const PXIPixelLookupTable grey(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8), 256);
    const PXIPixelLookupTable wide(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt16), 16);
    const PXIPixelLookupTable empty(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), 0);
    // Gray, 16-bit and zero-entry tables are each refused with UnsupportedValue, and the earlier 3
    // x 256 table is still in place afterwards.
    EXPECT_EQ(editor.setLookupTable(grey), Status::UnsupportedValue);
    EXPECT_EQ(editor.setLookupTable(wide), Status::UnsupportedValue);
    EXPECT_EQ(editor.setLookupTable(empty), Status::UnsupportedValue);
    EXPECT_EQ(entryDimensions(db, Tag::LookupTable), (std::vector<int>{3, 256}));
}

TEST(MetadataEditor, GeoCoordinatesRoundTrip) {
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    const PXIGeoCoordinates rotated(500000.5, 4100000.25, 0.5, -0.75, 0.125, -0.0625,
                                    "PROJCS[\"UTM 33N\"]");
    // Geo coordinates map to origin, resolution, rotation and WKT tags. The y resolution is stored
    // with its sign flipped, so -0.75 is kept as 0.75 and negated back when read.
    ASSERT_EQ(editor.setGeoCoordinates(rotated), 0);
    EXPECT_EQ(entryValues(db, Tag::XYOrigin), (std::vector<double>{500000.5, 4100000.25}));
    EXPECT_EQ(entryValues(db, Tag::YResolution), std::vector<double>{0.75});
    EXPECT_EQ(textOf(db, Tag::Wkt), "PROJCS[\"UTM 33N\"]");
    PXIGeoCoordinates read;
    ASSERT_EQ(editor.geoCoordinates(read), 0);
    EXPECT_EQ(read, rotated);

    // Without rotation or WKT neither is written, and earlier ones are not removed.
    const PXIGeoCoordinates plain(10, 20, 2, -2, 0, 0);
    ASSERT_EQ(editor.setGeoCoordinates(plain), 0);
    ASSERT_EQ(editor.geoCoordinates(read), 0);
    // The rotation and WKT from the earlier call still come back, combined with plain's origin and
    // resolution. Only removing the geo tags first gives plain back exactly.
    EXPECT_EQ(read.xRotation(), 0.125);
    EXPECT_STREQ(read.wkt(), "PROJCS[\"UTM 33N\"]");
    ASSERT_EQ(editor.removeGeoTags(), 0);
    ASSERT_EQ(editor.setGeoCoordinates(plain), 0);
    EXPECT_FALSE(db.hasTag(Tag::XRotation));
    EXPECT_FALSE(db.hasTag(Tag::Wkt));
    ASSERT_EQ(editor.geoCoordinates(read), 0);
    EXPECT_EQ(read, plain);

    // A positive y resolution (rows that run north) keeps its sign.
    ASSERT_EQ(editor.setGeoCoordinates(PXIGeoCoordinates(0, 0, 1, 0.5, 0, 0)), 0);
    // Stored as -0.5 and negated back to 0.5 on reading.
    EXPECT_EQ(entryValues(db, Tag::YResolution), std::vector<double>{-0.5});
    ASSERT_EQ(editor.geoCoordinates(read), 0);
    EXPECT_EQ(read.yResolution(), 0.5);
}

// Flags become blank-separated words in a fixed bit order, and LOSSLESS when no bit is set. For
// example 0x806 sets 0x2, 0x4 and 0x800 and is written as COMPRESSED CROPPED MOSAICKED.
TEST(MetadataEditor, ModificationWordsRoundTrip) {
    struct Case {
        PXModificationFlags flags;
        const char* text;
    };
    const Case cases[] = {
        {0, "LOSSLESS"},
        {0x806, "COMPRESSED CROPPED MOSAICKED"},
        {0x10001, "UNKNOWN"},
        {0x1, "UNKNOWN"},
        {0x8000, "COMPRESSED-PER-BAND"},
        {0x8003, "COMPRESSED COMPRESSED-PER-BAND UNKNOWN"},
        {-1, "COMPRESSED CROPPED EMBEDDED SCALED MASKED INTERPRETED-ALPHA REORDERED-BANDS "
             "TRANSFORMED-COLORSPACE CHANGED-DATATYPE ALTERED-COLOR MOSAICKED REPROJECTED "
             "WATERMARKED OVERLAID COMPRESSED-PER-BAND UNKNOWN"},
    };
    // One database serves every case, so each setModifications call replaces the previous text
    // instead of adding an entry.
    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(editor.setModifications(c.flags), 0);
        EXPECT_EQ(textOf(db, Tag::Modifications), c.text);
    }
    // Every combination reads back; UNKNOWN stands for bit 0x1 and every bit above 0x8000.
    for (std::int64_t flags = 0; flags < 0x10000; ++flags) {
        // extra sets a bit above 0x8000. It is written as UNKNOWN and reads back as 0x1, so the
        // expectation drops bit 0x1 and the high bit and sets 0x1: 0x20004 is written as CROPPED
        // UNKNOWN and reads back as 0x5.
        for (const PXModificationFlags extra : {0, 0x20000}) {
            const auto written = PXModificationFlags(flags) | extra;
            ASSERT_EQ(editor.setModifications(written), 0);
            // read starts at -1 so that a getter leaving it untouched would fail.
            PXModificationFlags read = -1;
            ASSERT_EQ(editor.modifications(read), 0);
            ASSERT_EQ(read, extra ? (written & 0xFFFE) | 1 : written) << written;
        }
    }
    // All 131072 writes replaced one and the same entry.
    EXPECT_EQ(db.count(), 1);
}

// Returns the subset of tags that have an entry, so that set equality compares exactly which ones
// survived a removal.
std::set<int> presentTags(const PXIMetadataDatabase& db, const std::vector<int>& tags) {
    std::set<int> present;
    for (const int tag : tags) {
        if (db.hasTag(tag))
            present.insert(tag);
    }
    return present;
}

// Fills every table tag from 100 to 203 plus tag 2, runs one removal group, and expects exactly
// that group gone. The image group removes the union of the geo, pixel, range, background and
// no-data groups plus 113, 114 and 104.
TEST(MetadataEditor, RemovalGroupsKeepTheRest) {
    std::vector<int> all;
    for (const PXIMetadataTagInfo& info : metadataTagTable()) {
        // Only tags the table defines are put, so numbers in that span without a table entry are
        // skipped.
        if (info.tag >= 100 && info.tag <= 203)
            all.push_back(info.tag);
    }
    const auto fill = [&](PXIMetadataDatabase& db) {
        for (const int tag : all)
            putEntry(db, tag, PXMetadataUInt8, {1});
        putEntry(db, 2, PXMetadataUInt8, {1});
    };
    using Remove = std::function<int(PXIMetadataEditor&)>;
    struct Case {
        const char* what;
        Remove remove;
        std::set<int> removed;
    };
    const Case cases[] = {
        {"geo", &PXIMetadataEditor::removeGeoTags, {124, 126, 127, 129, 135, 137}},
        {"pixel", &PXIMetadataEditor::removePixelPropertyTags, {116, 133, 130}},
        {"range", &PXIMetadataEditor::removeDynamicRangeTags, {107, 108}},
        {"background", &PXIMetadataEditor::removeBackgroundTags, {103, 119}},
        {"no data", &PXIMetadataEditor::removeNoDataTag, {120}},
        {"image",
         &PXIMetadataEditor::removeImagePropertyTags,
         {113, 114, 116, 133, 130, 107, 108, 104, 119, 103, 120, 124, 126, 127, 129, 135, 137}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PXIMetadataDatabase db;
        fill(db);
        PXIMetadataEditor editor(db);
        ASSERT_EQ(c.remove(editor), 0);
        std::set<int> kept(all.begin(), all.end());
        for (const int tag : c.removed)
            kept.erase(tag);
        EXPECT_EQ(presentTags(db, all), kept);
        // Tag 2 lies outside every group and must survive each removal.
        EXPECT_TRUE(db.hasTag(2));
        // The second call has nothing to remove and must still return 0.
        EXPECT_EQ(c.remove(editor), 0); // nothing left to remove is no failure
    }
    // What a reader keeps exposing after taking its properties.
    PXIMetadataDatabase db;
    fill(db);
    ASSERT_EQ(PXIMetadataEditor(db).removeImagePropertyTags(), 0);
    // These tags are in the filled span and all survive removeImagePropertyTags.
    for (const int tag : {100, 102, 106, 121, 122, 123, 131, 140, 201, 203})
        EXPECT_TRUE(db.hasTag(tag)) << tag;
}

// setImageProperties copies a stage's size, pixel properties, dynamic range, background, no-data
// and geo coordinates into tags; each is then checked by reading it back through the editor.
TEST(MetadataEditor, ImagePropertiesOfAStage) {
    fixtures::SyntheticStage::Options options;
    options.width = 300;
    options.height = 200;
    options.scheme = 0x10301;
    options.bands = 4;
    options.type = PXSampleTypeUInt16;
    auto stage = fixtures::SyntheticStage::create(options);
    // The special pixels and range bounds use the stage's scheme, band count and type so that the
    // stage accepts them.
    PXIPixel background(0x10301, 4, PXSampleTypeUInt16);
    background.setAllValues(1234);
    PXIPixel noData(background);
    noData.setAllValues(7);
    PXIPixel low(background), high(background);
    low.setAllValues(100);
    high.setAllValues(4000);
    const PXIGeoCoordinates geo(10, 20, 0.5, -0.5, 0, 0, "LOCAL_CS[\"x\"]");
    ASSERT_EQ(stage->setBackgroundPixel(&background), 0);
    ASSERT_EQ(stage->setNoDataPixel(&noData), 0);
    ASSERT_EQ(stage->setDynamicRange(low, high), 0);
    ASSERT_EQ(stage->setGeoCoordinates(geo), 0);

    PXIMetadataDatabase db;
    PXIMetadataEditor editor(db);
    ASSERT_EQ(editor.setImageProperties(*stage), 0);
    EXPECT_EQ(entryValues(db, Tag::Width), std::vector<double>{300});
    EXPECT_EQ(entryValues(db, Tag::Height), std::vector<double>{200});

    // props starts as multispectral UInt8 so that scheme and type must come from the written tags;
    // its four bands match the stage.
    PXIPixel props(PXColorSchemeMultispectral, 4, PXSampleTypeUInt8);
    ASSERT_EQ(editor.pixelProperties(props), 0);
    EXPECT_EQ(props.colorScheme(), 0x10301u);
    EXPECT_EQ(props.sampleType(), PXSampleTypeUInt16);
    PXIPixel readLow(props), readHigh(props), readBackground(props), readNoData(props);
    ASSERT_EQ(editor.dynamicRange(readLow, readHigh), 0);
    EXPECT_EQ(sampleValues(readLow), sampleValues(low));
    EXPECT_EQ(sampleValues(readHigh), sampleValues(high));
    ASSERT_EQ(editor.backgroundPixel(readBackground), 0);
    EXPECT_EQ(sampleValues(readBackground), sampleValues(background));
    ASSERT_EQ(editor.noDataPixel(readNoData), 0);
    EXPECT_EQ(sampleValues(readNoData), sampleValues(noData));
    PXIGeoCoordinates readGeo;
    ASSERT_EQ(editor.geoCoordinates(readGeo), 0);
    EXPECT_EQ(readGeo, geo);

    // A full range and implicit coordinates are not written; a palette only RGB UInt8 can keep
    // stops the rest.
    auto plain = fixtures::SyntheticStage::create(options);
    ASSERT_EQ(plain->setDefaultGeoCoordinates(*plain), 0);
    PXIMetadataDatabase plainDb;
    ASSERT_EQ(PXIMetadataEditor(plainDb).setImageProperties(*plain), 0);
    // A stage with no range, background or geo coordinates of its own writes none of those tags.
    EXPECT_FALSE(plainDb.hasTag(Tag::DynamicRangeWindow));
    EXPECT_FALSE(plainDb.hasTag(Tag::XYOrigin));
    EXPECT_FALSE(plainDb.hasTag(Tag::Background));

    // A gray UInt16 table is one the editor cannot store. setImageProperties stops with
    // UnsupportedValue after the range tag has been written and before the background tag, which
    // shows the order in which the properties are written.
    const PXIPixelLookupTable grey(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt16), 4);
    ASSERT_EQ(stage->setPixelLookupTable(&grey), 0);
    PXIMetadataDatabase stopped;
    EXPECT_EQ(PXIMetadataEditor(stopped).setImageProperties(*stage), Status::UnsupportedValue);
    EXPECT_TRUE(stopped.hasTag(Tag::DynamicRangeWindow));
    EXPECT_FALSE(stopped.hasTag(Tag::Background));
}

} // namespace
} // namespace Parvix
