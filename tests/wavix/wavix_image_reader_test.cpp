/*
 * Tests that the Wavix reader classifies a file by its eight-byte header and routes it to the
 * right reader: a second-generation file goes to a WX2 reader, a container with one image to a WX4
 * or WX3 single-image reader, and several placed images to a mosaic. The stage manager holds the
 * entries and keeps any contents image apart from them. Fixtures write encoded bytes into a
 * temporary directory and compare the pixels read through the reader with those from a direct
 * reader or from an unlocked copy of the same file. Other cases bound the memory that opening
 * padded or packet-laden files may take, check the default memory option for large images, and
 * check how passwords are accepted or refused before any read.
 */
#include "WX2Decode.h"
#include "WavixReaderFiles.h"
#include "core/StageRef.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"
#include "testenc/LockEncoder.h"
#include "testenc/WX3Samples.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "wavix/reader/WX3SingleImageReader.h"
#include "wavix/reader/WX4SingleImageReader.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/reader/WavixImageStageManager.h"
#include "wavix/reader/WavixProbe.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <gtest/gtest.h>

namespace Parvix {
namespace {

using test::readWhole;
using test::ScenePixels;

// Wraps a UTF-8 std::string as a path; every file opened in these tests passes through it.
PXFilePath pathOf(const std::string& path) {
    return PXFilePath(path.c_str(), PXPathUtf8);
}

TEST(WavixProbeTest, HeadersClassifyByTheirVersionBytes) {
    // One row per header: the expected status, and the generation and raster flag the probe should
    // report, which are compared only when the status is Ok.
    struct Case {
        WavixHeader header;
        int status;
        int generation;
        bool raster;
    };
    // Byte 4 picks the generation and byte 5 refines it. 3 then 3 is generation 3, and 3 then 4 is
    // generation 4. Bytes 1 and 2 both give generation 2, and a lone 4 is a generation 4 file
    // without raster. 0 and 5 are unknown, and a wrong fourth letter is reported as a short
    // stream.
    const Case cases[] = {
        {{'w', 'a', 'v', 'x', 3, 3, 0, 0}, Status::Ok, 3, true},
        {{'w', 'a', 'v', 'x', 3, 4, 0, 97}, Status::Ok, 4, true},
        {{'w', 'a', 'v', 'x', 2, 0, 0, 0}, Status::Ok, 2, true},
        {{'w', 'a', 'v', 'x', 1, 0, 0, 0}, Status::Ok, 2, true},
        {{'w', 'a', 'v', 'x', 4, 0, 0, 0}, Status::Ok, 4, false},
        {{'w', 'a', 'v', 'x', 5, 0, 0, 0}, Status::WavixUnknownGeneration, 0, false},
        {{'w', 'a', 'v', 'x', 0, 0, 0, 0}, Status::WavixUnknownGeneration, 0, false},
        {{'w', 'a', 'v', 'y', 3, 4, 0, 0}, Status::WavixShortStream, 0, false},
    };
    for (const Case& c : cases) {
        // Traces the last magic letter and both version bytes, so a failing row can be told apart
        // from the others.
        SCOPED_TRACE(testing::Message()
                     << int(c.header[3]) << " " << int(c.header[4]) << " " << int(c.header[5]));
        int generation = 0;
        bool raster = false;
        ASSERT_EQ(classifyWavixHeader(c.header, generation, raster), c.status);
        // A row that fails classification has no generation to compare and no stream probe to
        // make.
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(generation, c.generation);
        EXPECT_EQ(raster, c.raster);
        // A stream probes alike and is left at its start.
        const std::vector<std::uint8_t> bytes(c.header.begin(), c.header.end());
        auto stream = fixtures::memoryStreamWith(bytes);
        // Reset so the stream probe must set the generation itself rather than leave the
        // classifier's value standing.
        generation = 0;
        ASSERT_EQ(probeWavixStream(*stream, generation, raster), Status::Ok);
        EXPECT_EQ(generation, c.generation);
        // A position of zero shows the probe rewinds after reading the header, so a reader opening
        // the same stream next sees it from its first byte.
        EXPECT_EQ(stream->tell(), 0);
    }
}

TEST(WavixProbeTest, ShortStreamsAndMissingFilesAreNoWavixSource) {
    int generation = 0;
    bool raster = false;
    // Five bytes are fewer than the eight the header needs, so the probe reports a short stream.
    auto stream = fixtures::memoryStreamWith({'w', 'a', 'v', 'x', 3});
    EXPECT_EQ(probeWavixStream(*stream, generation, raster), Status::WavixShortStream);
    fixtures::TempDir dir;
    // A file that does not exist probes as a short stream, the same status as a truncated one.
    EXPECT_EQ(probeWavixFile(pathOf(dir.file("none.wx4")), generation, raster),
              Status::WavixShortStream);
    // Version bytes 4 then 0 classify as generation 4 without raster, as in the header table, so
    // the reader refuses the file even though the probe succeeds.
    const std::string lidar = dir.writeFile("points.wx4", {'w', 'a', 'v', 'x', 4, 0, 0, 0, 9});
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    EXPECT_EQ(reader->openFile(pathOf(lidar), true, 1, 3), Status::WavixNotRaster);
    StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
    // The stage manager, unlike the probe, reports a missing file as one it cannot open.
    EXPECT_EQ(manager->openFile(pathOf(dir.file("none.wx4")), 1, 3), Status::WavixFileUnopenable);
}

class WavixWX2Test : public testing::Test {
protected:
    // A 37 by 23 picture of three bands, whose samples SetUp fills.
    testenc::WX2Picture picture{37, 23, 3, {}};
    std::vector<std::uint8_t> bytes;
    fixtures::TempDir dir;

    void SetUp() override {
        // The 37 * 23 * 3 = 2553 samples follow (i * 7) mod 251; for example sample 40 is 280 -
        // 251 = 29. Bands and rows therefore differ, so a misplaced pixel shows up.
        for (int i = 0; i < 37 * 23 * 3; ++i)
            picture.samples.push_back(std::uint8_t((i * 7) % 251));
        testenc::WX2EncodeOptions options;
        // Two levels, which the reader and its single entry must both report back as their level
        // count.
        options.levels = 2;
        bytes = testenc::wx2EncodeFile(picture, options);
    }
};

TEST_F(WavixWX2Test, AWX2FileIsOneEntryReadThroughTheWX2Reader) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    // No world file lies next to it: that is no error.
    ASSERT_EQ(reader->openFile(pathOf(dir.writeFile("image.wx2", bytes)), true, 1, 3), Status::Ok);
    // A WX2 file has no container, so the manager holds exactly one entry, with id 0 and kind WX2,
    // carrying the encoder's two levels.
    WavixImageStageManager& manager = *reader->stageManager();
    EXPECT_EQ(manager.container(), nullptr);
    ASSERT_EQ(manager.entryCount(), 1u);
    const std::optional<WavixImageEntry> entry = manager.imageEntry(0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->imageId, 0u);
    EXPECT_EQ(entry->kind, WavixImageEntry::KindWX2);
    EXPECT_EQ(entry->levelCount, 2);
    // The memory option 1 passed to openFile reaches both the manager and the reader unchanged for
    // this small image.
    EXPECT_EQ(manager.memoryOption(), 1);
    EXPECT_EQ(reader->memoryOption(), 1);
    EXPECT_EQ(reader->resolutionLevels(), 2);
    EXPECT_FALSE(reader->isLocked());
    // Only the WX2 sub-reader is set; the WX4 reader and the mosaic stay null.
    ASSERT_NE(reader->wx2Reader(), nullptr);
    EXPECT_EQ(reader->wx4Reader(), nullptr);
    EXPECT_EQ(reader->mosaic(), nullptr);

    // A WX2 reader opened straight from the same bytes in memory serves as the reference for the
    // pixels.
    StageRef<WX2ImageReader> direct = WX2ImageReader::create();
    ASSERT_EQ(direct->open(nullptr, fixtures::memoryStreamWith(bytes), true, nullptr, 1, 3),
              Status::Ok);
    // Full size and half size, so both of the two levels are compared.
    for (const double m : {1.0, 0.5}) {
        const ScenePixels pixels = readWhole(*reader, m);
        ASSERT_EQ(pixels.status, Status::Ok);
        EXPECT_EQ(pixels, readWhole(*direct, m)) << m;
    }
}

TEST_F(WavixWX2Test, ASecondGenerationHeaderOverOtherBytesIsABadWX2Header) {
    // A valid generation-2 header followed by 56 bytes of 0x11, filling the file to 64 bytes.
    std::vector<std::uint8_t> damaged = {'w', 'a', 'v', 'x', 2, 0, 0, 0};
    damaged.resize(64, 0x11);
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    // The probe accepts the header as generation 2, so the failure comes from the WX2 reader's own
    // header parse.
    EXPECT_EQ(reader->openFile(pathOf(dir.writeFile("bad.wx2", damaged)), true, 1, 3),
              Status::WX2BadHeader);
}

class WavixContainerTest : public testing::Test {
protected:
    fixtures::TempDir dir;

    // A 30 x 20 picture of `seed`, locked by `password` when one is given.
    static testenc::ContainerImage image(std::uint32_t seed,
                                         std::optional<testenc::InfoHeader> info = {},
                                         const std::optional<std::string>& password = {}) {
        testenc::EncodeOptions options;
        // A subblock of 16, which the contents test reads back from the manager's entry.
        options.subblock = 16;
        // A lock is added only when a password is given: one key with index 1, whose key bytes
        // come from seededBytes and whose password is the one given, with a key index one byte
        // wide.
        if (password) {
            options.lock = testenc::LockRecipe{
                1, 0, 0, {}, {testenc::LockKey{1, testenc::seededBytes(3, 24), *password}}, false};
            options.keyIndexWidth = 1;
        }
        // The encoded 30 x 20 three-band image with samples from 0 to 255, its optional info
        // header, and an empty last member.
        return {testenc::encodeImage(testenc::generatedImage(30, 20, 3, seed, 0, 255), options),
                info,
                {}};
    }

    // A file of its own: a reader reads its file at every decode.
    StageRef<WavixImageReader> openBytes(const std::vector<std::uint8_t>& bytes) {
        // The counter gives each call its own name, for example image1.wvx then image2.wvx, so a
        // later file never overwrites one an earlier reader still reads from.
        const std::string name = "image" + std::to_string(++m_files) + ".wvx";
        StageRef<WavixImageReader> reader = WavixImageReader::create();
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; a failed open still fails the test.
        EXPECT_EQ(reader->openFile(pathOf(dir.writeFile(name, bytes)), true, 1, 3), Status::Ok);
        return reader;
    }

    // Side by side: A, then B and C to its right.
    static testenc::InfoHeader placedAt(double x) {
        testenc::InfoHeader info;
        // Geo origin x and 100, with unit pixel sizes. With 30-pixel-wide images, origins at 0, 30
        // and 60 make the images abut with no gap.
        info.geo = std::array<double, 6>{x, 100.0, 0.0, 0.0, 1.0, 1.0};
        return info;
    }

private:
    // Counts the files openBytes has written; it starts at zero in each test.
    int m_files = 0;
};

TEST_F(WavixContainerTest, TheImageTheContentsPacketNamesIsKeptApartAndReadByItsOwnKind) {
    // Three images with the contents flag set: image 1 becomes the contents image, and images 2
    // and 3 become the listed entries.
    const std::string path = dir.writeFile(
        "contents.wx4",
        testenc::writeContainer(testenc::kWX3Version, {image(1), image(2), image(3)}, true));
    StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
    ASSERT_EQ(manager->openFile(pathOf(path), 1, 3), Status::Ok);
    // The contents image is left out of both the entry count and the stage count.
    EXPECT_EQ(manager->entryCount(), 2u);
    EXPECT_EQ(manager->numStages(), 2u);
    EXPECT_EQ(manager->imageEntry(0)->imageId, 2u);
    EXPECT_EQ(manager->imageEntry(1)->imageId, 3u);
    // Index 2 is past the two entries, so no entry is returned.
    EXPECT_FALSE(manager->imageEntry(2));
    ASSERT_TRUE(manager->contentsEntry());
    EXPECT_EQ(manager->contentsEntry()->imageId, 1u);
    EXPECT_TRUE(manager->holdsWX3());
    EXPECT_FALSE(manager->holdsWX4());

    // A WX3 contents image gets a WX3 reader, which leaves band selection to the reader base.
    PXIImageStage* created = nullptr;
    ASSERT_EQ(manager->createContentsStage(created), Status::Ok);
    // adopt takes over the stage that createContentsStage handed back through the out-parameter,
    // so it is released when the test ends.
    StageRef<PXIImageStage> contents = StageRef<PXIImageStage>::adopt(created);
    ASSERT_NE(dynamic_cast<WX3SingleImageReader*>(contents.get()), nullptr);
    EXPECT_EQ(dynamic_cast<WX4SingleImageReader*>(contents.get()), nullptr);
    // The contents entry carries the encoder's subblock of 16 and the two levels of a 30 x 20
    // image.
    EXPECT_EQ(manager->contentsEntry()->subblockSize, 16);
    EXPECT_EQ(manager->contentsEntry()->levelCount, 2);

    // Only indices 0 and 1 exist; on OutOfRange the out-parameter is left null.
    EXPECT_EQ(manager->createStage(2, created), Status::OutOfRange);
    EXPECT_EQ(created, nullptr);
}

TEST_F(WavixContainerTest, TheDefaultMemoryOptionTurnsPartialForLargeImagesTogether) {
    // Header-only images whose planesets claim many records: each record counts 3.4 bytes of
    // the full model, 2^63 of them more than 64 bits hold.
    constexpr std::uint64_t Saturating = std::uint64_t(1) << 63;
    // At 3.4 bytes per record, 47,370,000 records make about 161 million bytes, and two such
    // images together make about 322 million. The cases show that the limit lies between these two
    // amounts.
    constexpr std::uint64_t AboutSixTenths = 47'370'000;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> records;
        int memoryOption;
        int expected;
    };
    const Case cases[] = {
        {"small", {0}, 1, 1},
        {"one beyond 64 bits", {Saturating}, 1, 2},
        {"beyond 64 bits beside a small one", {Saturating, 0}, 1, 2},
        {"each below, together above", {AboutSixTenths, AboutSixTenths}, 1, 2},
        {"one of them", {AboutSixTenths}, 1, 1},
        {"a full option stays", {Saturating}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenc::ContainerWriter writer(testenc::kWX4Version);
        // Image ids start at 1, and each image gets one planeset whose record count comes from the
        // row.
        for (std::uint32_t id = 1; id <= c.records.size(); ++id) {
            writer.image(id, testenc::ImageRecord{});
            writer.planeset(id, testenc::kSubbandOrder, testenc::kLayoutInterleaved,
                            c.records[id - 1], {});
        }
        StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
        ASSERT_EQ(manager->openFile(pathOf(dir.writeFile("large.wx4", writer.bytes())),
                                    c.memoryOption, 3),
                  Status::Ok);
        // Option 1 rises to 2 once the total across images is too large, including when one image
        // alone overflows 64 bits next to a small one. Option 3 is kept as asked.
        EXPECT_EQ(manager->memoryOption(), c.expected);
    }
}

TEST_F(WavixContainerTest, AnyLockedImageLocksTheReader) {
    // Two images 30 pixels apart, so they open as a mosaic.
    testenc::InfoHeader a, b;
    a.geo = std::array<double, 6>{0.0, 100.0, 0.0, 0.0, 1.0, 1.0};
    b.geo = std::array<double, 6>{30.0, 100.0, 0.0, 0.0, 1.0, 1.0};
    testenc::ContainerImage second = image(8, b);
    // Only the record's locked flag is set; no lock recipe is encoded.
    second.image.record.locked = true;
    const std::string path = dir.writeFile(
        "locked.wx4", testenc::writeContainer(testenc::kWX4Version, {image(7, a), second}, false));
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    ASSERT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::Ok);
    // One locked image is enough to mark the whole reader locked, while each entry keeps its own
    // flag.
    EXPECT_TRUE(reader->isLocked());
    EXPECT_FALSE(reader->stageManager()->imageEntry(0)->locked);
    EXPECT_TRUE(reader->stageManager()->imageEntry(1)->locked);
    EXPECT_EQ(reader->resolutionLevels(), 2);
}

TEST_F(WavixContainerTest, AnOnlyImageTheContentsPacketNamesIsShown) {
    const std::string path = dir.writeFile(
        "indexed.wx4", testenc::writeContainer(testenc::kWX4Version, {image(9)}, true));
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    ASSERT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::Ok);
    // When the single image is the one the contents packet names, no regular entries remain. The
    // reader still shows that image through its WX4 reader.
    EXPECT_EQ(reader->stageManager()->entryCount(), 0u);
    ASSERT_NE(reader->wx4Reader(), nullptr);
    EXPECT_EQ(reader->resolutionLevels(), 2);
    // Reading through the reader and reading straight through its WX4 reader give the same pixels.
    EXPECT_EQ(readWhole(*reader), readWhole(*reader->wx4Reader()));
}

// A file with no image to show is one cut short or damaged, whatever its header says.
TEST_F(WavixContainerTest, AContainerWithoutImagesIsToldAsTruncatedOrDamaged) {
    const std::string path =
        dir.writeFile("empty.wx4", testenc::writeContainer(testenc::kWX4Version, {}, false));
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    // An empty container reports WX3ShortRead, the status of a truncated file.
    EXPECT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::WX3ShortRead);
}

TEST_F(WavixContainerTest, OneWX4ImageIsTheReaderItself) {
    const std::string path =
        dir.writeFile("one.wx4", testenc::writeContainer(testenc::kWX4Version, {image(4)}, false));
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    ASSERT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::Ok);
    EXPECT_NE(reader->wx4Reader(), nullptr);
    EXPECT_EQ(reader->wx2Reader(), nullptr);
    // With a single WX4 image, the reader's previous stage is its WX4 reader, with no mosaic
    // between them.
    EXPECT_EQ(reader->previousStage(), reader->wx4Reader());
    // Identification exposes the header bytes; bytes 4 and 5 hold the 3 then 4 that classify as
    // generation 4.
    EXPECT_EQ(reader->identification()[4], 3);
    EXPECT_EQ(reader->identification()[5], 4);
}

// A file that ends in padding opens, and shows its image, within the memory its packets take,
// however the padding is spelt: empty packets with a length of one, two or four bytes, packets of
// type 0 holding a byte, zero filling of any length. Each tail is 16 MiB, and the reader opens
// it in a child that may not map 192 MiB more.
TEST_F(WavixContainerTest, APaddedFileOpensWithinTheMemoryOfItsPackets) {
    const std::vector<std::uint8_t> bytes =
        testenc::writeContainer(testenc::kWX4Version, {image(4)}, false);
    // The plain file's pixels are the reference that each padded variant must reproduce.
    const ScenePixels expected = readWhole(*openBytes(bytes));
    ASSERT_EQ(expected.status, Status::Ok);
    // spelling names each padding packet by its hex bytes, and extra adds zero bytes after the
    // last packet.
    const struct {
        const char* spelling;
        std::vector<std::uint8_t> packet;
        std::size_t extra;
    } cases[] = {
        {"00 01 00 00", {0x00, 0x01, 0x00, 0x00}, 0},
        {"00 00 01 00", {0x00, 0x00, 0x01, 0x00}, 0},
        {"00 02 00 00 00 00", {0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, 0},
        {"zeros, a byte past three", {0x00, 0x00, 0x00}, 1},
    };
    // 16 << 20 = 16,777,216 bytes of padding per case.
    constexpr std::size_t kTail = std::size_t(16) << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        std::vector<std::uint8_t> padded = bytes;
        // The reserve also covers the last packet overshooting the tail and the extra bytes, so
        // the vector is allocated once.
        padded.reserve(bytes.size() + kTail + c.packet.size() + c.extra);
        // Whole packets are appended until the tail reaches 16 MiB. With three-byte zeros that
        // takes 5,592,406 packets, or 16,777,218 bytes, before one more zero byte is added.
        while (padded.size() < bytes.size() + kTail)
            padded.insert(padded.end(), c.packet.begin(), c.packet.end());
        padded.resize(padded.size() + c.extra, 0);
        const std::string path = dir.writeFile("padded.wx4", padded);
        // Returns 0 on success, 1 if the open fails and 2 if the pixels differ, so the result
        // tells which step failed.
        const auto opens = [&path, &expected] {
            StageRef<WavixImageReader> reader = WavixImageReader::create();
            if (reader->openFile(pathOf(path), true, 1, 3) != Status::Ok)
                return 1;
            return readWhole(*reader) == expected ? 0 : 2;
        };
        // Runs opens in a child whose address space may grow by at most 192 MiB, and expects it to
        // return zero.
        fixtures::expectZeroWithinHeadroom(std::uint64_t(192) << 20, opens,
                                           "the padded file opens and reads as the plain one");
        // With the sanitized allocator, opens also runs in this process, so the allocator's checks
        // see the open and the read.
        if constexpr (fixtures::kSanitizedAllocator) {
            EXPECT_EQ(opens(), 0);
        }
    }
}

// A file that ends in packets of a header and one byte each, of every type a reader may ask for,
// opens within memory in proportion to those bytes: each 4 MiB tail in a child that may not map
// 128 MiB more. Packets nobody asks for leave the image as it was; a tail of header packets or
// embedded images names a second image whose packets are too many to tell which, and is refused.
TEST_F(WavixContainerTest, TinyPacketsOpenOrAreRefusedWithinTheMemoryOfTheirBytes) {
    const std::vector<std::uint8_t> bytes =
        testenc::writeContainer(testenc::kWX4Version, {image(5)}, false);
    const ScenePixels expected = readWhole(*openBytes(bytes));
    ASSERT_EQ(expected.status, Status::Ok);
    const struct {
        const char* packets;
        std::uint8_t type;
        int status;
    } cases[] = {
        {"planesets", 4, Status::Ok},        {"contents packets", 6, Status::Ok},
        {"metadata", 2, Status::Ok},         {"security packets", 5, Status::Ok},
        {"headers", 1, Status::WX3BadState}, {"embedded WX2 images", 7, Status::WX3NotFound},
    };
    // 1 << 20 packets of four bytes each make the 4 MiB tail.
    constexpr std::size_t kPackets = std::size_t(1) << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packets);
        std::vector<std::uint8_t> tailed = bytes;
        tailed.reserve(bytes.size() + 4 * kPackets);
        for (std::size_t i = 0; i < kPackets; ++i)
            tailed.insert(tailed.end(), {c.type, 0x00, 0x01, 0x00});
        const std::string path = dir.writeFile("tailed.wx4", tailed);
        // Returns 0 when the status matches the row's and, if the file opened, the pixels match
        // the plain file. It returns 1 for a wrong status and 2 for different pixels.
        const auto opens = [&path, &expected, &c] {
            StageRef<WavixImageReader> reader = WavixImageReader::create();
            const int status = reader->openFile(pathOf(path), true, 1, 3);
            if (status != c.status)
                return 1;
            return status != Status::Ok || readWhole(*reader) == expected ? 0 : 2;
        };
        // The child may map at most 128 MiB more.
        fixtures::expectZeroWithinHeadroom(std::uint64_t(128) << 20, opens,
                                           "the tailed file opens, or is refused, as it should");
        if constexpr (fixtures::kSanitizedAllocator) {
            EXPECT_EQ(opens(), 0);
        }
    }
}

// The samples whose headers claim the largest subblock grids (2^31 - 1 pixels a side, three
// levels) open; a view of the whole image would resample rows of its smallest level, some 2^29
// pixels wide, and is refused as an image too large to show that small, not as memory that ran
// out: what the viewer tells a person points at the file.
TEST_F(WavixContainerTest, AViewOfAGridTooLargeForItsLevelsIsRefusedAsThat) {
    // Counts the grid samples so the test fails if they go missing; three are expected.
    int seen = 0;
    for (const auto& [name, bytes] : testenc::sampleContainers()) {
        // Only samples whose names contain "grid" have headers claiming the huge grids.
        if (name.find("grid") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        ++seen;
        StageRef<WavixImageReader> reader = WavixImageReader::create();
        ASSERT_EQ(reader->openFile(pathOf(dir.writeFile(name + ".wx4", bytes)), true, 1, 3),
                  Status::Ok);
        auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
        // 2^-23 is small enough that a side of 2^31 - 1 pixels shrinks to about 256 pixels, which
        // forces a read from the smallest level.
        constexpr double m = 1.0 / (1 << 23);
        ASSERT_EQ(filter->initialize(reader.get(), 1.0, m, 64.0), Status::Ok);
        std::uint32_t w = 0, h = 0;
        // The view's size at this magnification is small enough for the buffer, so the refusal
        // must come from the read itself.
        ASSERT_EQ(filter->dimensionsAtMagnification(m, w, h), Status::Ok);
        PXIBandBuffer buffer(*filter->pixelProps(), w, h);
        // The expected status is SceneLevelTooLarge rather than an out-of-memory status.
        EXPECT_EQ(filter->read(PXISceneRect(0, 0, w, h, m), buffer), Status::SceneLevelTooLarge);
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(WavixContainerTest, AGivenWorldFilePlacesTheStreamsImage) {
    const std::vector<std::uint8_t> bytes =
        testenc::writeContainer(testenc::kWX4Version, {image(4)}, false);
    // A six-line world file whose first line gives a pixel width of 2.
    const std::string text = "2\n0\n0\n-2\n501\n699\n";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> worldFile;
        double xResolution;
    };
    // An unreadable world file leaves the x resolution at 1.0, the value the image has without
    // one.
    const Case cases[] = {
        {"readable", {text.begin(), text.end()}, 2.0},
        {"unreadable is ignored", {'x'}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = fixtures::memoryStreamWith(bytes);
        auto worldFile = fixtures::memoryStreamWith(c.worldFile);
        StageRef<WavixImageReader> reader = WavixImageReader::create();
        // openStream takes the image and its world file as two separate streams.
        ASSERT_EQ(reader->openStream(stream.get(), worldFile.get(), 1, 3), Status::Ok);
        EXPECT_EQ(reader->geoCoordinates()->xResolution(), c.xResolution);
        // In both cases the image itself still reads.
        EXPECT_EQ(readWhole(*reader).status, Status::Ok);
    }
}

TEST_F(WavixContainerTest, TwoImagesOpenAsOneMosaicPlacedByTheirGeoPositions) {
    // B lies right of A and 5 rows lower, on A's pixel grid.
    testenc::InfoHeader a, b;
    // Each geo array holds origin x, origin y, two zeros, then unit pixel sizes. B's x of 1030 is
    // A's 1000 plus its 30-pixel width, and its y of 1995 is 5 below A's 2000.
    a.geo = std::array<double, 6>{1000.0, 2000.0, 0.0, 0.0, 1.0, 1.0};
    b.geo = std::array<double, 6>{1030.0, 1995.0, 0.0, 0.0, 1.0, 1.0};
    const std::string path =
        dir.writeFile("two.wx4", testenc::writeContainer(testenc::kWX4Version,
                                                         {image(5, a), image(6, b)}, false));
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    ASSERT_EQ(reader->openFile(pathOf(path), true, 1, 3), Status::Ok);
    ASSERT_NE(reader->mosaic(), nullptr);
    EXPECT_EQ(reader->wx4Reader(), nullptr);
    EXPECT_EQ(reader->wx2Reader(), nullptr);
    // 30 + 30 columns wide and 20 + 5 rows tall.
    ASSERT_EQ(reader->width(), 60u);
    ASSERT_EQ(reader->height(), 25u);
    const ScenePixels mosaic = readWhole(*reader);
    ASSERT_EQ(mosaic.status, Status::Ok);

    for (std::uint32_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        PXIImageStage* created = nullptr;
        // Each entry opened on its own gives the reference for its part of the mosaic.
        ASSERT_EQ(reader->stageManager()->createStage(index, created), Status::Ok);
        StageRef<PXIImageStage> single = StageRef<PXIImageStage>::adopt(created);
        const ScenePixels own = readWhole(*single);
        // Offsets follow the geo positions: image 1 starts 30 columns right and 5 rows down.
        const std::uint32_t x0 = index == 0 ? 0 : 30;
        const std::uint32_t y0 = index == 0 ? 0 : 5;
        for (std::size_t band = 0; band < 3; ++band) {
            for (std::uint32_t y = 0; y < 20; ++y) {
                for (std::uint32_t x = 0; x < 30; ++x) {
                    // Row-major within 60 columns, so B's pixel at 0,0 is mosaic index 5 * 60 + 30
                    // = 330.
                    ASSERT_EQ(mosaic.bands[band][(y0 + y) * 60 + x0 + x],
                              own.bands[band][y * 30 + x])
                        << "band " << band << " at " << x << "," << y;
                }
            }
        }
    }
}

// setPassword answers before any pixel is read. A password that opens none of the file's locked
// images is refused and kept nowhere: the reader reads as it did without one, and the right
// password, after wrong ones or first, reads the images never locked. The long password is 999
// two-byte characters; its wrong ones differ only in its last character or in every accent.
TEST_F(WavixContainerTest, APasswordThatOpensNoImageIsRefusedBeforeAnyRead) {
    const auto repeated = [](std::string_view unit, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    struct Password {
        std::string right;
        std::vector<std::string> wrong;
    };
    // The wrong candidates include the empty string, a prefix, a case change, one character short,
    // and all accents dropped.
    const Password passwords[] = {
        {"open sesame", {"", "wrong", "open sesam", "Open sesame"}},
        {repeated("\u00e9", 999), {repeated("\u00e9", 998), repeated("e", 999)}},
    };
    struct File {
        const char* name;
        std::vector<std::uint8_t> locked;
        std::vector<std::uint8_t> open;
    };
    for (const Password& password : passwords) {
        // 12 bytes are six two-byte characters, so the trace never splits a character.
        SCOPED_TRACE(password.right.substr(0, 12));
        testenc::WX2EncodeOptions wx2;
        wx2.levels = 2;
        const testenc::WX2Picture picture = test::wx2Picture(37, 23, 3);
        const std::vector<std::uint8_t> wx2Open = testenc::wx2EncodeFile(picture, wx2);
        // lockWX2 changes the options after wx2Open is encoded, so only the later encode in the
        // file list is locked.
        test::lockWX2(wx2, password.right);
        // Builds a container. In mosaic mode it holds image 7 at x 0 and image 8 at x 30;
        // otherwise it holds image 8 alone with no geo. Each image is locked by the right password
        // when asked.
        const auto container = [&](std::array<std::uint8_t, 4> version, bool lockFirst,
                                   bool lockSecond, bool mosaic) {
            const std::optional<std::string> none;
            std::vector<testenc::ContainerImage> images;
            if (mosaic)
                images.push_back(image(7, placedAt(0), lockFirst ? password.right : none));
            images.push_back(image(8, mosaic ? std::optional(placedAt(30)) : std::nullopt,
                                   lockSecond ? password.right : none));
            return testenc::writeContainer(version, images, false);
        };
        // Each file pairs a locked encoding with the same content unlocked.
        const File files[] = {
            {"WX3", container(testenc::kWX3Version, false, true, false),
             container(testenc::kWX3Version, false, false, false)},
            {"WX4", container(testenc::kWX4Version, false, true, false),
             container(testenc::kWX4Version, false, false, false)},
            {"WX2", testenc::wx2EncodeFile(picture, wx2), wx2Open},
            {"mosaic, one image locked", container(testenc::kWX4Version, false, true, true),
             container(testenc::kWX4Version, false, false, true)},
            {"mosaic, both locked alike", container(testenc::kWX4Version, true, true, true),
             container(testenc::kWX4Version, false, false, true)},
        };
        for (const File& file : files) {
            SCOPED_TRACE(file.name);
            // The unlocked copy, read through its own reader, gives the expected pixels.
            const ScenePixels expected = readWhole(*openBytes(file.open));
            ASSERT_EQ(expected.status, Status::Ok);

            StageRef<WavixImageReader> reader = openBytes(file.locked);
            ASSERT_TRUE(reader->isLocked());
            // Whatever status the locked file reads with, a wrong password must leave that status
            // unchanged.
            const int unopened = readWhole(*reader).status;
            ASSERT_NE(unopened, Status::Ok);
            for (const std::string& wrong : password.wrong) {
                SCOPED_TRACE(wrong.substr(0, 12));
                EXPECT_EQ(reader->setPassword(wrong), Status::LockWrongPassword);
                EXPECT_EQ(readWhole(*reader).status, unopened);
            }
            // The right password, given after wrong ones, must still open the image.
            ASSERT_EQ(reader->setPassword(password.right), Status::Ok);
            EXPECT_EQ(readWhole(*reader), expected);

            // A fresh reader given the right password first must read the same pixels.
            StageRef<WavixImageReader> first = openBytes(file.locked);
            ASSERT_EQ(first->setPassword(password.right), Status::Ok);
            EXPECT_EQ(readWhole(*first), expected);
        }
    }
}

// A mosaic refuses only a password that opens none of its locked images; an image without a lock
// has no say. With images locked by different passwords, each password is taken in turn and
// opens its own image, until the whole mosaic reads as never locked.
TEST_F(WavixContainerTest, AMosaicTakesAPasswordThatOpensAnyOfItsLockedImages) {
    // Image 7 is locked by "first", image 8 by "second", and image 9 has no lock; the three sit
    // side by side.
    const std::vector<std::uint8_t> locked = testenc::writeContainer(
        testenc::kWX4Version,
        {image(7, placedAt(0), "first"), image(8, placedAt(30), "second"), image(9, placedAt(60))},
        false);
    const std::vector<std::uint8_t> open = testenc::writeContainer(
        testenc::kWX4Version,
        {image(7, placedAt(0)), image(8, placedAt(30)), image(9, placedAt(60))}, false);
    StageRef<WavixImageReader> expected = openBytes(open);
    // Covers only image 7, which spans x 0 to 30 in mosaic pixels.
    const PXISceneRect firstImage(0, 0, 30, 20, 1.0);

    StageRef<WavixImageReader> reader = openBytes(locked);
    // "third" opens neither locked image, so it is refused even though image 9 has no lock.
    EXPECT_EQ(reader->setPassword("third"), Status::LockWrongPassword);
    ASSERT_EQ(reader->setPassword("first"), Status::Ok);
    // "first" opens image 7 alone. Its region reads as in the unlocked file, while the whole
    // mosaic still fails on image 8.
    const ScenePixels opened = test::readScene(*reader, firstImage);
    ASSERT_EQ(opened.status, Status::Ok);
    EXPECT_EQ(opened, test::readScene(*expected, firstImage));
    EXPECT_NE(readWhole(*reader).status, Status::Ok);
    // "second" then opens image 8 while the earlier password stays in effect, so the whole mosaic
    // matches the unlocked file.
    ASSERT_EQ(reader->setPassword("second"), Status::Ok);
    EXPECT_EQ(readWhole(*reader), readWhole(*expected));
}

} // namespace
} // namespace Parvix
