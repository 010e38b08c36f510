/*
 * Tests how the GeoTIFF key list converts between key objects and the three TIFF tags that hold
 * keys, how it refuses damaged key directories, and whether it agrees with GDAL and listgeo on
 * real files. The unit tests build keys with key() or raw key directories with insertShorts().
 * They then call writeKeys or readKeys on a PXITiffDirectory and check the exact shorts, bytes and
 * status. GeoTiffFileTest makes small files with gdal_create, reads their tags, and compares the
 * results with listgeo's report or with EPSG codes. It skips when the tools are missing.
 */
#include "core/PXStatus.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXGeoTiffWkt.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/TiffBytes.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>

namespace Parvix {
namespace {

// Copies count times the size of one item of the TIFF type from values, so a SHORT of count 1
// takes two bytes and a DOUBLE eight; the caller must supply at least that many bytes.
std::unique_ptr<PXIGeoKey> key(std::uint16_t id, std::uint16_t type, std::uint16_t count,
                               const void* values) {
    auto made = std::make_unique<PXIGeoKey>();
    made->id = id;
    made->type = type;
    made->count = count;
    made->values.assign(static_cast<const std::uint8_t*>(values),
                        static_cast<const std::uint8_t*>(values) + count * tiffTypeSize(type));
    return made;
}

// The insert status is ignored; KeyCountIsBoundByTheDirectory relies on a second insert of the
// same tag replacing the first entry.
void insertShorts(PXITiffDirectory& directory, std::uint16_t tag,
                  std::vector<std::uint16_t> values) {
    (void)directory.insert(
        std::make_unique<PXITiffEntry>(tag, PXTiffShort, values.size(), values.data()));
}

// Copies count() two-byte values from the entry's data in host order, so it is meaningful only for
// SHORT entries.
std::vector<std::uint16_t> shortsOf(const PXITiffEntry& entry) {
    std::vector<std::uint16_t> values(entry.count());
    std::memcpy(values.data(), entry.data(), values.size() * 2);
    return values;
}

TEST(GeoKeyListTest, WritesAndReadsTheThreeKeyTypes) {
    const std::uint16_t pcs = 32633;
    const char citation[10] = "UTM 33 N!";
    const double scale = 0.9996;
    PXIGeoKeyList keys;
    keys.insert(key(3072, PXTiffShort, 1, &pcs));
    keys.insert(key(3073, PXTiffAscii, 10, citation));
    keys.insert(key(2057, PXTiffDouble, 1, &scale));

    PXITiffDirectory directory;
    ASSERT_EQ(keys.writeKeys(directory), Status::Ok);
    const PXITiffEntry* keyDirectory = directory.find(kTiffGeoKeyDirectory);
    ASSERT_NE(keyDirectory, nullptr);
    // A four-short header (version 1, revision 1, minor revision 0, three keys) is followed by
    // four shorts per key: id, location tag, count, and value or offset. Keys come out sorted by
    // id, not in insertion order: 2057 points at offset 0 of tag 34736, 3072 holds 32633 in place
    // with location 0, and 3073 points at 10 characters from offset 0 of tag 34737.
    EXPECT_EQ(shortsOf(*keyDirectory),
              (std::vector<std::uint16_t>{1, 1, 0, 3, 2057, 34736, 1, 0, 3072, 0, 1, 32633, 3073,
                                          34737, 10, 0}));
    ASSERT_EQ(directory.find(kTiffGeoDoubleParams)->count(), 1u);
    EXPECT_EQ(directory.find(kTiffGeoDoubleParams)->valueAsDouble(0), 0.9996);
    const PXITiffEntry* text = directory.find(kTiffGeoAsciiParams);
    // The citation's closing NUL becomes the '|' separator, and one more NUL ends the tag, so the
    // key's 10 characters take 11 bytes.
    ASSERT_EQ(text->count(), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data()), 11),
              std::string("UTM 33 N!|\0", 11));

    PXIGeoKeyList back;
    ASSERT_EQ(back.readKeys(directory), Status::Ok);
    ASSERT_EQ(back.count(), 3);
    // The values are compared byte for byte, so reading must turn the '|' back into a NUL.
    for (const auto& original : keys.keys()) {
        const PXIGeoKey* read = back.find(original->id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->type, original->type);
        EXPECT_EQ(read->count, original->count);
        EXPECT_EQ(read->values, original->values) << original->id;
    }
}

TEST(GeoKeyListTest, KeysThatCannotBeWritten) {
    const double value = 1;
    PXIGeoKeyList otherType;
    // A LONG key and a key of count 0 each make writeKeys fail.
    otherType.insert(key(2057, PXTiffLong, 1, &value));
    PXIGeoKeyList noValues;
    noValues.insert(key(1024, PXTiffShort, 0, &value));
    for (PXIGeoKeyList* keys : {&otherType, &noValues}) {
        PXITiffDirectory directory;
        EXPECT_EQ(keys->writeKeys(directory), Status::Failure);
    }
    PXITiffDirectory directory;
    // An empty list succeeds and adds no tag at all, not even an empty key directory.
    EXPECT_EQ(PXIGeoKeyList().writeKeys(directory), Status::Ok);
    EXPECT_EQ(directory.count(), 0u);
}

// Key lists from damaged files: every count and offset stays inside the values it names.
TEST(GeoKeyListTest, DamagedKeyListsAreRefused) {
    // The ASCII tag holds 6 bytes, so offset 3 with count 4 reaches byte 7 and fails, while offset
    // 0 with count 5 covers exactly "abcd|" and passes. An in-place key (location 0) must have
    // count 1, and the ASCII tag must exist and have ASCII type.
    const struct {
        const char* name;
        std::vector<std::uint16_t> key;
        bool asciiParams;
        std::uint16_t asciiType;
        int status;
    } cases[] = {
        {"ASCII key of count 0", {3073, 34737, 0, 0}, true, PXTiffAscii, Status::Failure},
        {"ASCII key past its text", {3073, 34737, 4, 3}, true, PXTiffAscii, Status::Failure},
        {"ASCII offset past its text", {3073, 34737, 1, 65535}, true, PXTiffAscii, Status::Failure},
        {"doubles past their values", {2057, 34736, 2, 0}, false, 0, Status::Failure},
        {"double offset near 2^16", {2057, 34736, 65535, 65535}, false, 0, Status::Failure},
        {"in-place key of count 2", {3072, 0, 2, 32633}, false, 0, Status::Failure},
        {"unknown location", {3072, 33550, 1, 0}, false, 0, Status::Failure},
        {"missing text tag", {3073, 34737, 2, 0}, false, 0, Status::Failure},
        {"text tag of another type", {3073, 34737, 2, 0}, true, PXTiffByte, Status::Failure},
        {"text that fits", {3073, 34737, 5, 0}, true, PXTiffAscii, Status::Ok},
    };
    for (const auto& c : cases) {
        PXITiffDirectory directory;
        // Each case is a header declaring one key followed by that key; the double tag always
        // holds exactly one value.
        std::vector<std::uint16_t> header = {1, 1, 0, 1};
        header.insert(header.end(), c.key.begin(), c.key.end());
        insertShorts(directory, kTiffGeoKeyDirectory, header);
        const double one = 1;
        (void)directory.insert(
            std::make_unique<PXITiffEntry>(kTiffGeoDoubleParams, PXTiffDouble, 1, &one));
        // Without asciiParams there is no ASCII tag, so in the "missing text tag" case the key
        // points at nothing.
        if (c.asciiParams)
            (void)directory.insert(
                std::make_unique<PXITiffEntry>(kTiffGeoAsciiParams, c.asciiType, 6, "abcd|"));
        PXIGeoKeyList keys;
        EXPECT_EQ(keys.readKeys(directory), c.status) << c.name;
    }
}

// Reading is bounded by the shorts actually present. A claim of 40 keys with only one present
// gives one key and success. A header of two shorts gives no keys and still succeeds.
TEST(GeoKeyListTest, KeyCountIsBoundByTheDirectory) {
    PXITiffDirectory directory;
    // Claims 40 keys, holds one; then a header cut short.
    insertShorts(directory, kTiffGeoKeyDirectory, {1, 1, 0, 40, 1024, 0, 1, 1});
    PXIGeoKeyList keys;
    ASSERT_EQ(keys.readKeys(directory), Status::Ok);
    EXPECT_EQ(keys.count(), 1);
    insertShorts(directory, kTiffGeoKeyDirectory, {1, 1});
    PXIGeoKeyList none;
    EXPECT_EQ(none.readKeys(directory), Status::Ok);
    EXPECT_EQ(none.count(), 0);
}

class GeoTiffFileTest : public ::testing::Test {
protected:
    // Either a missing library setup or a missing tool skips the test instead of failing it.
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
        if (!fixtures::haveCommand("gdal_create") || !fixtures::haveCommand("listgeo"))
            GTEST_SKIP() << "gdal-bin or geotiff-bin is not installed";
    }
    // A 4 x 3 GeoTIFF by gdal_create with the system and options given.
    std::string make(const std::string& name, const std::string& srs,
                     const std::string& options = "") {
        // Bounds 100..108 by 194..200 over 4 x 3 pixels give pixels 2 units wide and 2 high. The
        // path is returned even if the command failed, since EXPECT_TRUE records only a non-fatal
        // failure.
        const std::string path = m_dir.file(name);
        EXPECT_TRUE(fixtures::commandOutput(
            "gdal_create -q -of GTiff -outsize 4 3 -bands 1 -a_ullr 100 200 108 194 -a_srs " +
            fixtures::shellQuoted(srs) + " " + options + " " + fixtures::shellQuoted(path)));
        return path;
    }
    // An ASSERT_ here only returns from this helper; the calling test goes on with whatever the
    // directory holds.
    static void read(const std::string& path, PXITiffDirectory& directory) {
        auto stream = openFileStream(PXFilePath(path.c_str(), 1), "rb");
        ASSERT_TRUE(stream);
        ASSERT_EQ(directory.read(*stream), Status::Ok);
    }

    fixtures::TempDir m_dir;
};

// A transverse Mercator given as a PROJ string rather than an EPSG code;
// KeyEntriesAgreeWithListgeo expects at least 15 keys from a file made with it.
const char* kCustomTm =
    "+proj=tmerc +lat_0=0 +lon_0=15.5 +k=0.9996 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m";

// The part of listgeo's report that lists the keys.
std::string keysListed(const std::string& path) {
    const auto listing = fixtures::commandOutput("listgeo -no_norm " + fixtures::shellQuoted(path));
    if (!listing)
        return "listgeo failed";
    // The section runs from "Keyed_Information" up to, but not including, "End_Of_Keys"; if either
    // marker is missing, the whole report is returned so that a failed comparison shows it.
    const std::size_t from = listing->find("Keyed_Information");
    const std::size_t to = listing->find("End_Of_Keys");
    return from == std::string::npos || to == std::string::npos ? *listing
                                                                : listing->substr(from, to - from);
}

// A one-pixel TIFF carrying the directory's GeoTIFF tags (host order: little-endian).
fixtures::Bytes tiffWithGeoTags(const PXITiffDirectory& directory) {
    // Every baseline tag is a SHORT of value 1 except 258, which gets 8. The GeoTIFF entries are
    // then copied as raw bytes, which are in host order.
    fixtures::TiffBytes tiff(false, false);
    for (const std::uint16_t tag : {256, 257, 258, 259, 262, 273, 277, 278, 279})
        tiff.add({tag, PXTiffShort, 1,
                  tiff.number(tag == 259 || tag == 262 || tag == 273 ? 1
                              : tag == 258                           ? 8
                                                                     : 1,
                              2)});
    for (const auto& entry : directory.entries())
        tiff.add({entry->tag(), entry->type(), entry->count(),
                  fixtures::Bytes(entry->data(), entry->data() + entry->dataSize())});
    return tiff.build();
}

// GDAL's files are read, written again and read by listgeo: the same keys. Written keys read back
// and written again are the same bytes.
TEST_F(GeoTiffFileTest, KeyListsRoundTripByteForByte) {
    // Entry bytes are copied as they sit in memory, so the built file is valid little-endian TIFF
    // only on a little-endian host.
    TELLURA_SKIP_IN_THIS_BUILD(std::endian::native != std::endian::little)
        << "the test TIFF is written in host order as little-endian";
    for (const char* srs : {"EPSG:32633", kCustomTm, "EPSG:4326"}) {
        const std::string path = make("keys.tif", srs);
        PXITiffDirectory original;
        read(path, original);
        PXIGeoKeyList keys;
        ASSERT_EQ(keys.readKeys(original), Status::Ok) << srs;
        PXITiffDirectory written;
        ASSERT_EQ(keys.writeKeys(written), Status::Ok) << srs;
        // The scale and tie point come from GDAL's file so that the copy keeps its georeferencing
        // beside the rewritten keys; find() must return both, since gdal_create was given bounds.
        for (const std::uint16_t tag : {kTiffModelPixelScale, kTiffModelTiePoint})
            (void)written.insert(std::make_unique<PXITiffEntry>(*original.find(tag)));
        const std::string copy = m_dir.writeFile("copy.tif", tiffWithGeoTags(written));
        // The key sections match only if the rewritten tags say to listgeo what GDAL's tags say.
        EXPECT_EQ(keysListed(copy), keysListed(path)) << srs;

        PXIGeoKeyList again;
        ASSERT_EQ(again.readKeys(written), Status::Ok);
        ASSERT_EQ(again.count(), keys.count());
        // Keys are compared by position, so readKeys must yield the same order from both
        // directories.
        for (std::size_t k = 0; k < keys.count(); ++k)
            EXPECT_EQ(again.keys()[k]->values, keys.keys()[k]->values) << srs;
        PXITiffDirectory rewritten;
        ASSERT_EQ(again.writeKeys(rewritten), Status::Ok);
        for (const std::uint16_t tag :
             {kTiffGeoKeyDirectory, kTiffGeoDoubleParams, kTiffGeoAsciiParams}) {
            const PXITiffEntry* a = written.find(tag);
            const PXITiffEntry* b = rewritten.find(tag);
            // A tag missing from one directory must be missing from the other; sizes and bytes are
            // compared only when both have it.
            ASSERT_EQ(a == nullptr, b == nullptr) << srs << " tag " << tag;
            if (!a)
                continue;
            ASSERT_EQ(a->dataSize(), b->dataSize()) << srs << " tag " << tag;
            EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->dataSize())) << srs << " " << tag;
        }
    }
}

// Every key listgeo prints is in the metadata with the same value.
TEST_F(GeoTiffFileTest, KeyEntriesAgreeWithListgeo) {
    const std::string path = make("listgeo.tif", kCustomTm, "-mo AREA_OR_POINT=Point");
    const auto listing = fixtures::commandOutput("listgeo -no_norm " + fixtures::shellQuoted(path));
    ASSERT_TRUE(listing);
    PXITiffDirectory directory;
    read(path, directory);
    PXIMetadataDatabase database;
    ASSERT_EQ(metadataFromGeoTiffDirectory(directory, database), Status::Ok);

    // entryAt's status is ignored, which is sound only because i stays below count(); the first
    // numeric entry whose name ends in the suffix is returned.
    const auto entryEndingIn = [&](const std::string& suffix) -> const PXIMetadataEntry* {
        for (int i = 0; i < database.count(); ++i) {
            const PXIMetadataEntry* entry = nullptr;
            (void)database.entryAt(i, entry);
            if (entry->name().starts_with("GEOTIFF_NUM::") && entry->name().ends_with(suffix))
                return entry;
        }
        return nullptr;
    };
    // Matches indented listgeo lines of the form name ending in GeoKey, type and count in
    // parentheses, a colon and the value; the lazy value group leaves trailing spaces out.
    const std::regex line(R"(^\s+(\w+GeoKey) \((Short|Ascii|Double),(\d+)\): (.*?)\s*$)");
    std::istringstream lines(*listing);
    std::string text;
    int seen = 0;
    while (std::getline(lines, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        ++seen;
        const std::string name = m[1];
        const std::string value = m[4];
        const PXIMetadataEntry* entry = entryEndingIn("::" + name);
        ASSERT_NE(entry, nullptr) << name;
        // SHORT keys are compared through their readable GEOTIFF_CHAR entry, because the listed
        // value is matched as text.
        if (m[2] == "Short") {
            const PXIMetadataEntry* readable = nullptr;
            ASSERT_EQ(database.findByName("GEOTIFF_CHAR::" + name, readable), Status::Ok);
            EXPECT_STREQ(*static_cast<const char* const*>(readable->scalarData()), value.c_str())
                << name;
        } else if (m[2] == "Ascii") {
            // listgeo's ASCII values appear in double quotes, so quotes are put around the stored
            // text before comparing.
            EXPECT_EQ("\"" + std::string(*static_cast<const char* const*>(entry->scalarData())) +
                          "\"",
                      value)
                << name;
        } else {
            // A double key must hold one value and match to a relative 1e-9, because the listed
            // decimal text need not give back the exact double.
            int length = 0;
            const auto* values = static_cast<const double*>(entry->vectorData(length));
            ASSERT_EQ(length, 1) << name;
            EXPECT_NEAR(values[0], std::stod(value), 1e-9 * std::abs(values[0])) << name;
        }
    }
    // The floor on matched lines stops the test from passing when the regex matches nothing.
    EXPECT_GE(seen, 15);
}

// EPSG:32633 must survive both directions: directory to WKT to an exact code, and WKT back to keys
// where key 3072 holds 32633.
TEST_F(GeoTiffFileTest, WktOfUtm33NorthIsEpsg32633) {
    PXITiffDirectory directory;
    read(make("utm.tif", "EPSG:32633"), directory);
    std::optional<std::string> wkt;
    ASSERT_EQ(wktFromGeoTiffDirectory(directory, wkt), Status::Ok);
    ASSERT_TRUE(wkt);
    int code = 0;
    EXPECT_EQ(exactEpsgFromWkt(wkt->c_str(), code), Status::Ok);
    EXPECT_EQ(code, 32633);

    PXITiffDirectory keysOnly;
    ASSERT_EQ(geoTiffKeysFromWkt(wkt->c_str(), keysOnly), Status::Ok);
    PXIGeoKeyList keys;
    ASSERT_EQ(keys.readKeys(keysOnly), Status::Ok);
    ASSERT_NE(keys.find(3072), nullptr);
    std::uint16_t pcs = 0;
    // The key value is read as two host-order bytes.
    std::memcpy(&pcs, keys.find(3072)->values.data(), 2);
    EXPECT_EQ(pcs, 32633);
}

TEST_F(GeoTiffFileTest, DirectoriesWithoutASystem) {
    PXITiffDirectory empty;
    std::optional<std::string> wkt;
    // With no key directory there is no system, so the call fails and leaves wkt empty.
    EXPECT_EQ(wktFromGeoTiffDirectory(empty, wkt), Status::Failure);
    EXPECT_FALSE(wkt);

    // A user-defined model with nothing else is the unnamed local system.
    PXITiffDirectory local;
    // One key, 1024, held in place with value 32767.
    insertShorts(local, kTiffGeoKeyDirectory, {1, 1, 0, 1, 1024, 0, 1, 32767});
    // wkt is preset so that the check can show that success here writes nothing into it.
    wkt = std::string("kept");
    EXPECT_EQ(wktFromGeoTiffDirectory(local, wkt), Status::Ok);
    EXPECT_EQ(wkt, "kept");
}

} // namespace
} // namespace Parvix
