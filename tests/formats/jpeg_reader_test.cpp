/*
 * Tests JpegImageReader against GDAL's own JPEG decode, which serves as the reference. It covers
 * 8-bit and 12-bit grey, RGB and CMYK images at several strip heights and windows, Adobe-inverted
 * CMYK, damaged and truncated files, world-file geo coordinates, input that disappears between
 * reads, and a synthetic stream that puts the frame past 2 GiB. The GdalFiles fixture writes the
 * images into a temporary directory, and the helpers from ReaderScenes drive the reads.
 */
#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg/Jpeg12Decoder_internal.h"
#include "formats/jpeg/JpegImageReader.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::GdalSamples;
using formats_test::fileBytes;
using formats_test::pathOf;
using formats_test::readScene;
using formats_test::readWhole;

// GDAL turns CMYK into RGB unless told not to; our reader keeps the stored components. (Told so
// for every file, GDAL would deliver RGB files as YCbCr.)
GdalSamples gdalReadKeepingCmyk(const std::string& path, bool cmyk) {
    CPLSetThreadLocalConfigOption("GDAL_JPEG_TO_RGB", cmyk ? "NO" : nullptr);
    GdalSamples samples = fixtures::gdalRead(path);
    // The option is thread-local and is reset right away, so later GDAL reads in this thread
    // convert CMYK to RGB again.
    CPLSetThreadLocalConfigOption("GDAL_JPEG_TO_RGB", nullptr);
    return samples;
}

class JpegReader : public ::testing::Test {
protected:
    // The reader is returned even when initialization fails, so callers that only check the status
    // can discard it.
    StageRef<JpegImageReader> open(const std::string& path, int expected = Status::Ok,
                                   bool useWorldFile = true) {
        auto reader = JpegImageReader::create();
        EXPECT_EQ(reader->initialize(pathOf(path), useWorldFile), expected) << path;
        return reader;
    }

    // Creates the test images through GDAL and owns the directory they are written to.
    GdalFiles files;
};

struct JpegCase {
    const char* name;
    int bands;
    int bits;
    PXColorScheme scheme;
};

// An APP14 "Adobe" segment (transform 0) put right after the start-of-image marker.
std::vector<std::uint8_t> withAdobeMarker(std::vector<std::uint8_t> bytes) {
    const std::uint8_t adobe[] = {0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                                  'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Inserted at offset 2, just after the two-byte start-of-image marker.
    bytes.insert(bytes.begin() + 2, std::begin(adobe), std::end(adobe));
    return bytes;
}

TEST_F(JpegReader, EveryLayoutEqualsGdalsDecodeAtEveryStripHeight) {
    const JpegCase cases[] = {
        {"grey8", 1, 8, PXColorSchemeGray}, {"rgb8", 3, 8, PXColorSchemeRGB},
        {"cmyk8", 4, 8, PXColorSchemeCMYK}, {"grey12", 1, 12, PXColorSchemeGray},
        {"rgb12", 3, 12, PXColorSchemeRGB}, {"cmyk12", 4, 12, PXColorSchemeCMYK},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve-bit samples need a 16-bit GDAL type; the reader then reports PXSampleTypeUInt16.
        const int type = c.bits == 8 ? GDT_Byte : GDT_UInt16;
        const GdalPicture picture{
            fixtures::syntheticSamples(37, 70, c.bands, type, c.bits), {}, {}};
        const std::string path = files.make(std::string(c.name) + ".jpg", "JPEG", picture);
        const GdalSamples expected = gdalReadKeepingCmyk(path, c.bands == 4);
        ASSERT_EQ(expected.bands, c.bands);
        auto reader = open(path);
        EXPECT_EQ(reader->isEightBit(), c.bits == 8);
        ASSERT_EQ(reader->numBands(), c.bands);
        EXPECT_EQ(reader->colorScheme(), c.scheme);
        EXPECT_EQ(reader->sampleType(), c.bits == 8 ? PXSampleTypeUInt8 : PXSampleTypeUInt16);
        EXPECT_EQ(reader->width(), 37u);
        EXPECT_EQ(reader->height(), 70u);
        // On the 70 rows, a strip height of 7 divides evenly, 64 leaves a last strip of 6 rows,
        // and 1 reads row by row.
        for (const int strip : {1, 7, 64}) {
            SCOPED_TRACE(strip);
            const auto got = readWhole(*reader, strip);
            ASSERT_EQ(got.status, Status::Ok);
            EXPECT_EQ(got.samples.samples, expected.samples);
        }
        // Windows above the decoder's line restart it; a left offset crops every row.
        for (const int top : {50, 3, 0}) {
            // Columns 5 to 24 of the 37 and rows top to top+10; even the lowest window, at top 50,
            // ends at row 60, inside the 70.
            const auto got = readScene(*reader, PXISceneRect(5, top, 20, 11, 1.0), 7);
            ASSERT_EQ(got.status, Status::Ok);
            for (int b = 0; b < c.bands; ++b)
                for (int y = 0; y < 11; ++y)
                    for (int x = 0; x < 20; ++x)
                        ASSERT_EQ(got.samples.at(x, y, b), expected.at(5 + x, top + y, b));
        }
    }
}

TEST_F(JpegReader, AdobeCmykIsDeliveredInverted) {
    for (const int bits : {8, 12}) {
        SCOPED_TRACE(bits);
        const int type = bits == 8 ? GDT_Byte : GDT_UInt16;
        // The largest sample value at each depth; an Adobe file's samples must come out as this
        // value minus the stored sample.
        const double top = bits == 8 ? 255 : 4095;
        const GdalPicture picture{fixtures::syntheticSamples(16, 9, 4, type, bits), {}, {}};
        const std::string plain = files.make("plain.jpg", "JPEG", picture);
        const std::string adobe =
            files.dir().writeFile("adobe.jpg", withAdobeMarker(fileBytes(plain)));
        auto stored = readWhole(*open(plain), 3);
        auto inverted = readWhole(*open(adobe), 3);
        ASSERT_EQ(inverted.status, Status::Ok);
        ASSERT_EQ(inverted.samples.samples.size(), stored.samples.samples.size());
        for (std::size_t i = 0; i < stored.samples.samples.size(); ++i)
            ASSERT_EQ(inverted.samples.samples[i], top - stored.samples.samples[i]) << i;
    }
}

TEST_F(JpegReader, DamagedFilesAnswerTheirStatus) {
    const GdalPicture picture{fixtures::syntheticSamples(64, 64, 3, GDT_Byte), {}, {}};
    const std::vector<std::uint8_t> good = fileBytes(files.make("good.jpg", "JPEG", picture));
    struct Damaged {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Damaged cases[] = {
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"start marker only", {0xFF, 0xD8}},
        {"cut in the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the decoder's failure status, from an empty file to a header cut at 100
        // bytes.
        open(files.dir().writeFile("bad.jpg", c.bytes), Status::JpegDecodeFailed);
    }
    // A missing file is told apart from a damaged one by its own status.
    open(files.path("missing.jpg"), Status::ReaderFileMissing);
}

// A file cut inside its scan ends with a fake end-of-image marker: the read succeeds, the rows
// before the cut are those of the whole file.
TEST_F(JpegReader, TruncatedScanReadsToTheEnd) {
    const GdalPicture picture{fixtures::syntheticSamples(64, 64, 1, GDT_Byte), {}, {}};
    const std::string path = files.make("whole.jpg", "JPEG", picture);
    std::vector<std::uint8_t> bytes = fileBytes(path);
    bytes.resize(bytes.size() / 2);
    auto reader = open(files.dir().writeFile("cut.jpg", bytes));
    const auto got = readWhole(*reader, 64);
    ASSERT_EQ(got.status, Status::Ok);
    const GdalSamples whole = fixtures::gdalRead(path);
    // Compares the first 512 samples, the first 8 rows of the 64-pixel-wide single-band image,
    // which lie well before the cut in the middle.
    EXPECT_TRUE(std::equal(whole.samples.begin(), whole.samples.begin() + 64 * 8,
                           got.samples.samples.begin()));
}

TEST_F(JpegReader, WorldFileGivesGdalsGeoCoordinates) {
    const GdalPicture picture{fixtures::syntheticSamples(20, 10, 1, GDT_Byte), {}, {}};
    const std::string path = files.make("geo.jpg", "JPEG", picture);
    auto plain = open(path);
    // Without a world file the reader supplies default coordinates and marks them implicit.
    EXPECT_EQ(*plain->geoCoordinates(), PXIGeoCoordinates(0, 9, 1, -1, 0, 0));
    EXPECT_TRUE(plain->isGeoCoordinatesImplicit());

    const std::string world = "2.5\n0\n0\n-0.5\n1000.25\n5000.75\n";
    files.dir().writeFile("geo.jgw", std::vector<std::uint8_t>(world.begin(), world.end()));
    const auto gt = fixtures::gdalGeoTransform(path);
    ASSERT_TRUE(gt);
    auto geo = open(path);
    const PXIGeoCoordinates* g = geo->geoCoordinates();
    // GDAL's origin is the corner of the first pixel, while the reader's x and y lie half a pixel
    // further in, at the pixel centre.
    EXPECT_EQ(g->x(), (*gt)[0] + 0.5 * (*gt)[1]);
    EXPECT_EQ(g->y(), (*gt)[3] + 0.5 * (*gt)[5]);
    EXPECT_EQ(g->xResolution(), (*gt)[1]);
    EXPECT_EQ(g->yResolution(), (*gt)[5]);
    EXPECT_FALSE(geo->isGeoCoordinatesImplicit());
    // Switched off, the world file is not read.
    EXPECT_TRUE(open(path, Status::Ok, false)->isGeoCoordinatesImplicit());
}

// The file is opened again for every 64 KiB of input. When it has gone, or is empty, a read
// fails with the decoder's status instead of looping on a suspended decoder, and a later read
// of the restored file starts a new decoder.
TEST_F(JpegReader, InputThatVanishesBetweenReadsFailsAndRecovers) {
    const GdalPicture picture{fixtures::syntheticSamples(600, 300, 3, GDT_Byte), {}, {}};
    // At quality 95 a 600 by 300 RGB image exceeds 128 KiB, so reading the bottom rows takes more
    // than one 64 KiB refill.
    const std::string path = files.make("big.jpg", "JPEG", picture, {"QUALITY=95"});
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 2u * 65536);
    const GdalSamples expected = fixtures::gdalRead(path);
    auto reader = open(path);
    const PXISceneRect top(0, 0, 600, 10, 1.0), bottom(0, 280, 600, 20, 1.0);

    ASSERT_EQ(readScene(*reader, top, 7).status, Status::Ok);
    std::remove(path.c_str());
    // The top rows were decoded from the first refills; the bottom rows need more input from the
    // file that has just been removed.
    EXPECT_EQ(readScene(*reader, bottom, 7).status, Status::JpegDecodeFailed);

    // Empty: going back to the top starts the decoder over, and libjpeg finds no input.
    files.dir().writeFile("big.jpg", {});
    EXPECT_EQ(readScene(*reader, top, 7).status, Status::JpegDecodeFailed);

    files.dir().writeFile("big.jpg", bytes);
    // With the file restored, the bottom read must start a fresh decoder and match GDAL exactly.
    const auto got = readScene(*reader, bottom, 7);
    ASSERT_EQ(got.status, Status::Ok);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 600; ++x)
                ASSERT_EQ(got.samples.at(x, y, b), expected.at(x, 280 + y, b));
}

TEST(JpegTwelveBit, SamplesAboveTheRangeAreClampedNotPassedOn) {
    std::uint16_t row[] = {0, 4095, 4096, 0xFFFF, 17};
    // The clamp bounds every sample to 4095; the trailing flag turns inversion off here and on in
    // the second call.
    finishTwelveBitRow(row, 5, false);
    EXPECT_EQ(std::vector<std::uint16_t>(row, row + 5),
              (std::vector<std::uint16_t>{0, 4095, 4095, 4095, 17}));
    std::uint16_t inverted[] = {0, 5000, 17};
    // Inversion comes after the clamp: 5000 is clamped to 4095 and becomes 0, 0 becomes 4095, and
    // 17 becomes 4078.
    finishTwelveBitRow(inverted, 3, true);
    EXPECT_EQ(std::vector<std::uint16_t>(inverted, inverted + 3),
              (std::vector<std::uint16_t>{4095, 0, 4078}));
}

// A JPEG whose marker segments carry it past 2 GiB before its frame: SOI, then skippable
// APP15 segments of 65535 bytes, then the rest of a real file. Made on the fly, nothing stored.
class FarStream : public PXIOStreamInf {
public:
    // The padding is rounded up to whole segments. For 2^31 bytes that gives 32769 segments, so
    // the tail begins at byte 2147516417.
    FarStream(std::vector<std::uint8_t> jpeg, std::int64_t padding) : m_jpeg(std::move(jpeg)) {
        m_segments = (padding + kSegment - 1) / kSegment;
        m_tailStart = 2 + m_segments * kSegment;
    }
    // The tail skips the real file's own two-byte start marker, since the stream already wrote one
    // at offset 0.
    std::int64_t size() const { return m_tailStart + std::int64_t(m_jpeg.size()) - 2; }
    // Shared with the test, which gives the stream away.
    const std::int64_t& furthest() const { return m_furthest; }

    bool atEnd() override { return m_position >= size(); }
    bool isOpened() override { return m_open; }
    int open() override {
        m_open = true;
        m_position = 0;
        return 0;
    }
    int close() override {
        m_open = false;
        return 0;
    }
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        if (!m_open || m_position >= size())
            return 0;
        // Each call yields at most the bytes left before size(); the buffer is zeroed first, and
        // only the marker bytes and the tail are then written over it.
        const auto n = std::uint32_t(std::min<std::int64_t>(count, size() - m_position));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::memset(out, 0, n);
        const std::int64_t from = m_position, to = m_position + n;
        // Writes a byte only if its stream offset falls inside the window [from, to) being
        // returned.
        auto put = [&](std::int64_t at, std::uint8_t value) {
            if (at >= from && at < to)
                out[at - from] = value;
        };
        put(0, 0xFF);
        put(1, 0xD8);
        // Starts the segment scan at least one segment before the one holding `from` and never
        // below segment 0. Headers that fall outside the window are dropped by put.
        const std::int64_t first = std::max<std::int64_t>(0, (from - 2) / kSegment - 1);
        for (std::int64_t k = first; k < m_segments && 2 + k * kSegment < to; ++k) {
            const std::int64_t at = 2 + k * kSegment;
            put(at, 0xFF);
            put(at + 1, 0xEF);
            put(at + 2, 0xFF);
            put(at + 3, 0xFD);
        }
        // Bytes at or past m_tailStart come from the real file, shifted by 2 to skip its start
        // marker.
        for (std::int64_t at = std::max(from, m_tailStart); at < to; ++at)
            out[at - from] = m_jpeg[std::size_t(at - m_tailStart + 2)];
        m_position = to;
        // Records the highest offset ever delivered, so the test can tell that decoding consumed
        // the whole stream.
        m_furthest = std::max(m_furthest, to);
        return n;
    }
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    int seek(std::int64_t offset, int origin) override {
        // An unknown origin gives a base of -1, and so does a seek before offset 0; both answer
        // Failure without moving.
        const std::int64_t base = origin == PXSeekBegin     ? 0
                                  : origin == PXSeekCurrent ? m_position
                                  : origin == PXSeekEnd     ? size()
                                                            : -1;
        if (base < 0 || base + offset < 0)
            return Status::Failure;
        m_position = base + offset;
        return 0;
    }
    std::int64_t tell() override { return m_position; }
    std::unique_ptr<PXIOStreamInf> clone() override { return nullptr; }
    int lastError() override { return 0; }
    const char* uri() override { return "far"; }

private:
    static constexpr std::int64_t kSegment = 65535;
    std::vector<std::uint8_t> m_jpeg;
    std::int64_t m_segments = 0;
    std::int64_t m_tailStart = 0;
    std::int64_t m_position = 0;
    std::int64_t m_furthest = 0;
    bool m_open = false;
};

TEST_F(JpegReader, InputPositionsPastTwoGibibytesKeepDecoding) {
    const GdalPicture picture{fixtures::syntheticSamples(24, 16, 3, GDT_Byte), {}, {}};
    const std::string path = files.make("near.jpg", "JPEG", picture);
    auto stream = std::make_unique<FarStream>(fileBytes(path), std::int64_t(1) << 31);
    const std::int64_t size = stream->size();
    // The reference points into the stream object the reader will own, so it is valid only while
    // the reader is alive.
    const std::int64_t& furthest = stream->furthest();
    ASSERT_GT(size, std::int64_t(1) << 31);
    auto reader = JpegImageReader::create();
    // The stream is handed to the reader along with its size. From here on, the stream is reached
    // only through the furthest reference.
    ASSERT_EQ(reader->initialize(std::move(stream), size), Status::Ok);
    const auto got = readWhole(*reader, 16);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.samples.samples, fixtures::gdalRead(path).samples);
    // The reader must have consumed input right up to the last byte, past the 2 GiB mark.
    EXPECT_EQ(furthest, size);
}

} // namespace
} // namespace Parvix
