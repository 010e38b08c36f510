/*
 * Tests the TIFF directory reader on bytes built with TiffBytes or written by the GDAL
 * command-line tools. It covers rejecting bad headers, refusing counts and offsets that the stream
 * cannot hold, and decoding values stored in the entry field or at an offset. It does this in both
 * byte orders and in classic and BigTIFF layouts. It also checks that an insert replaces the entry
 * with the same tag. Each test feeds bytes through `readInto`, then looks entries up by tag with
 * `find`, and expects the entries to be sorted by tag.
 */
#include "core/PXStatus.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/fixtures/TiffBytes.h"
#include "support/stream/PXStreamOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::TiffBytes;

// Wraps the bytes in a new memory stream and returns the status of `read`, so each call starts
// reading at the first byte.
int readInto(PXITiffDirectory& directory, const Bytes& bytes) {
    auto stream = fixtures::memoryStreamWith(bytes);
    return directory.read(*stream);
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each bad header comes from a valid little-endian classic header with no entries, with one byte
// changed. Byte 1 set to 'M' gives a mixed byte-order mark, byte 2 turns version 42 into 44,
// BigTIFF byte 4 is the offset size and BigTIFF byte 6 must stay zero.
TEST(TiffDirectoryTest, HeadersThatAreNoTiff) {
    TiffBytes little(false, false);
    const Bytes classic = little.build();
    Bytes wrongOrder = classic;
    wrongOrder[1] = 'M';
    Bytes version44 = classic;
    version44[2] = 44;
    TiffBytes bigTiff(false, true);
    Bytes offsetSize4 = bigTiff.build();
    offsetSize4[4] = 4;
    Bytes nonzeroWord = bigTiff.build();
    nonzeroWord[6] = 1;
    // Too short to hold a header, so this counts as truncated rather than as a malformed header.
    const Bytes threeBytes = {'I', 'I', 42};
    // The little-endian offset 0xFF, 0, 0, 0 is 255, which is far past these eight bytes.
    const Bytes pastEnd = {'I', 'I', 42, 0, 0xFF, 0, 0, 0};
    const struct {
        const char* name;
        const Bytes& bytes;
        int status;
    } cases[] = {
        {"IM", wrongOrder, Status::Failure},
        {"version 44", version44, Status::Failure},
        {"BigTIFF offset size 4", offsetSize4, Status::Failure},
        {"BigTIFF second word 1", nonzeroWord, Status::Failure},
        {"3 bytes", threeBytes, Status::TiffDirectoryTruncated},
        {"directory past the end", pastEnd, Status::TiffDirectoryTruncated},
        {"empty directory", classic, Status::Ok},
    };
    // Every case, failing or not, must leave the directory empty. The Ok case is empty because its
    // header has no entries.
    for (const auto& c : cases) {
        PXITiffDirectory directory;
        EXPECT_EQ(readInto(directory, c.bytes), c.status) << c.name;
        EXPECT_EQ(directory.count(), 0u) << c.name;
    }
}

// Counts and offsets from a damaged file: each must be refused before memory is spent on it.
TEST(TiffDirectoryTest, CountsAndOffsetsAreCheckedAgainstTheStream) {
    // "8 GB": 0x40000000 doubles of 8 bytes each is 2^33 bytes. "Overflows": 0x2000000000000001 ×
    // 8 wraps modulo 2^64 to just 8, so an unchecked multiply would look small. "Past 2^63": this
    // offset does not fit a signed 64-bit position.
    const struct {
        const char* name;
        bool bigTiff;
        std::uint16_t type;
        std::uint64_t count;
        std::uint64_t offset;
    } cases[] = {
        {"8 GB of doubles", false, PXTiffDouble, 0x40000000u, 30},
        {"count times size overflows 64 bits", true, PXTiffDouble, 0x2000000000000001ull, 40},
        {"offset past the end", false, PXTiffShort, 3, 0xFFFFFFF0u},
        {"values reach past the end", false, PXTiffShort, 20, 20},
        {"BigTIFF offset past 2^63", true, PXTiffLong, 5, 0x8000000000000000ull},
    };
    for (const auto& c : cases) {
        TiffBytes tiff(false, c.bigTiff);
        // The value-or-offset field is 4 bytes wide in classic TIFF and 8 bytes in BigTIFF.
        const std::size_t wide = c.bigTiff ? 8 : 4;
        // This valid entry comes first, so the test can check that entries read before a failure
        // are kept.
        tiff.add({256, PXTiffShort, 1, tiff.number(7, 2)});
        tiff.add({300, c.type, c.count, tiff.number(c.offset, wide)});
        PXITiffDirectory directory;
        EXPECT_EQ(readInto(directory, tiff.build()), Status::TiffDirectoryTruncated) << c.name;
        ASSERT_NE(directory.find(256), nullptr) << c.name << ": entries before a failure stay";
        EXPECT_EQ(directory.find(300), nullptr) << c.name;
    }

    // A BigTIFF entry count that no stream could hold.
    TiffBytes bigTiff(false, true);
    Bytes bytes = bigTiff.build();
    // Sets the eight bytes right after the 16-byte BigTIFF header to all ones, for the entry
    // count.
    for (int i = 0; i < 8; ++i)
        bytes[16 + i] = 0xFF;
    PXITiffDirectory directory;
    EXPECT_EQ(readInto(directory, bytes), Status::TiffDirectoryTruncated);
}

// Runs for all four mixes of byte order and layout. Two shorts (4 bytes) fit in the field. Three
// shorts (6 bytes) and the double (8 bytes) go to an offset in classic TIFF but fit inline in
// BigTIFF. So both storage paths are exercised.
TEST(TiffDirectoryTest, ValuesInTheFieldAndAtTheirOffsetInBothOrders) {
    for (const bool big : {false, true}) {
        for (const bool bigTiff : {false, true}) {
            TiffBytes tiff(big, bigTiff);
            Bytes two = tiff.number(5, 2);
            const Bytes six = tiff.number(6, 2);
            two.insert(two.end(), six.begin(), six.end());
            Bytes three = two;
            const Bytes seven = tiff.number(7, 2);
            three.insert(three.end(), seven.begin(), seven.end());
            Bytes rational = tiff.number(1, 4);
            const Bytes four = tiff.number(4, 4);
            rational.insert(rational.end(), four.begin(), four.end());
            // Fields are given out of tag order: the directory sorts them.
            tiff.add({33550, PXTiffDouble, 1, tiff.number(0x4000000000000000ull, 8)}); // 2.0
            tiff.add({301, PXTiffShort, 3, three});
            tiff.add({300, PXTiffShort, 2, two});
            // All bits set must read as unsigned: 4294967295, not -1.
            tiff.add({302, PXTiffLong, 1, tiff.number(0xFFFFFFFFu, 4)});
            // As a signed short, 0xFFFE is -2.
            tiff.add({303, PXTiffSShort, 1, tiff.number(0xFFFE, 2)});
            // The rational is stored as numerator 1 and denominator 4, so it reads as 0.25.
            tiff.add({304, PXTiffRational, 1, rational});
            tiff.add({305, PXTiffAscii, 3, {'a', 'b', 0}});
            PXITiffDirectory directory;
            ASSERT_EQ(readInto(directory, tiff.build()), Status::Ok) << big << bigTiff;
            ASSERT_EQ(directory.count(), 7u);
            // The check uses a strictly greater tag, so a repeated tag would also fail it.
            std::uint16_t previous = 0;
            for (const auto& entry : directory.entries()) {
                EXPECT_GT(entry->tag(), previous);
                previous = entry->tag();
            }
            const struct {
                std::uint16_t tag;
                std::uint64_t index;
                double value;
            } values[] = {
                {300, 0, 5},    {300, 1, 6},    {301, 2, 7},     {302, 0, 4294967295.0},
                {303, 0, -2.0}, {304, 0, 0.25}, {33550, 0, 2.0},
            };
            for (const auto& v : values)
                EXPECT_EQ(directory.find(v.tag)->valueAsDouble(v.index), v.value) << v.tag;
            // ASCII values do not convert to numbers, and index 5 is past the three values of tag
            // 301. Both answer NaN.
            EXPECT_TRUE(std::isnan(directory.find(305)->valueAsDouble(0)));
            EXPECT_TRUE(std::isnan(directory.find(301)->valueAsDouble(5)));
            // The ASCII data keeps its terminating zero, so it reads as the C string "ab".
            EXPECT_STREQ(reinterpret_cast<const char*>(directory.find(305)->data()), "ab");
        }
    }
}

// The third insert reuses tag 33550, so the count stays 2 and the value becomes 2.0. Tag 256 is
// inserted second but sorts first.
TEST(TiffDirectoryTest, InsertReplacesTheEntryOfItsTag) {
    PXITiffDirectory directory;
    const double first = 1;
    const double second = 2;
    (void)directory.insert(std::make_unique<PXITiffEntry>(33550, PXTiffDouble, 1, &first));
    (void)directory.insert(std::make_unique<PXITiffEntry>(256, PXTiffDouble, 1, &first));
    (void)directory.insert(std::make_unique<PXITiffEntry>(33550, PXTiffDouble, 1, &second));
    ASSERT_EQ(directory.count(), 2u);
    EXPECT_EQ(directory.entries()[0]->tag(), 256);
    EXPECT_EQ(directory.find(33550)->valueAsDouble(0), 2.0);
}

// The same GeoTIFF stored little-endian, big-endian and as BigTIFF by gdal_translate.
TEST(TiffDirectoryTest, GdalFilesInEveryLayoutReadAlike) {
    if (!fixtures::haveCommand("gdal_create") || !fixtures::haveCommand("gdal_translate"))
        GTEST_SKIP() << "gdal-bin is not installed";
    const fixtures::TempDir dir;
    const std::string source = dir.file("source.tif");
    // A 4 × 3 single-band raster in UTM zone 33N. The corners 100,200 and 108,194 give a pixel
    // size of (108 − 100) / 4 = 2 and (200 − 194) / 3 = 2, which is why the pixel scale is
    // expected to be 2.0.
    ASSERT_TRUE(fixtures::commandOutput(
        "gdal_create -q -of GTiff -outsize 4 3 -bands 1 -a_srs EPSG:32633 -a_ullr 100 200 108 "
        "194 " +
        fixtures::shellQuoted(source)));
    const struct {
        const char* name;
        const char* options;
    } layouts[] = {
        {"little.tif", "-co ENDIANNESS=LITTLE"},
        {"big.tif", "-co ENDIANNESS=BIG"},
        {"bigtiff.tif", "-co BIGTIFF=YES"},
    };
    std::vector<std::unique_ptr<PXITiffDirectory>> read;
    for (const auto& layout : layouts) {
        const std::string path = dir.file(layout.name);
        ASSERT_TRUE(fixtures::commandOutput("gdal_translate -q " + std::string(layout.options) +
                                            " " + fixtures::shellQuoted(source) + " " +
                                            fixtures::shellQuoted(path)));
        auto directory = std::make_unique<PXITiffDirectory>();
        ASSERT_EQ(readInto(*directory, fileBytes(path)), Status::Ok) << layout.name;
        ASSERT_NE(directory->find(kTiffModelPixelScale), nullptr) << layout.name;
        EXPECT_EQ(directory->find(kTiffModelPixelScale)->valueAsDouble(0), 2.0);
        // Tag 256 is the image width (4) and tag 257 the height (3).
        EXPECT_EQ(directory->find(256)->valueAsDouble(0), 4.0);
        EXPECT_EQ(directory->find(257)->valueAsDouble(0), 3.0);
        read.push_back(std::move(directory));
    }
    const auto& little = *read[0];
    // Compares each other layout with the little-endian file. The tags are width, height and bits
    // per sample, plus the GeoTIFF pixel scale, tiepoint, GeoKey directory and GeoASCII
    // parameters.
    for (std::size_t i = 1; i < read.size(); ++i) {
        for (const std::uint16_t tag : {256, 257, 258, 33550, 33922, 34735, 34737}) {
            const PXITiffEntry* a = little.find(tag);
            const PXITiffEntry* b = read[i]->find(tag);
            ASSERT_TRUE(a && b) << tag;
            ASSERT_EQ(a->count(), b->count()) << tag;
            for (std::uint64_t v = 0; v < a->count(); ++v) {
                // ASCII entries are skipped here because they answer NaN, and NaN never compares
                // equal.
                if (a->type() != PXTiffAscii) {
                    EXPECT_EQ(a->valueAsDouble(v), b->valueAsDouble(v)) << tag << " " << v;
                }
            }
            // Raw bytes are compared only when the types match. The test expects `data()` to hold
            // values in host order, whatever the file's byte order.
            if (a->type() == b->type()) {
                EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->dataSize())) << tag;
            }
        }
    }
}

} // namespace
} // namespace Parvix
