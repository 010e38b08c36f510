/*
 * Tests the WX2 image reader by encoding small synthetic pictures with the test encoder, opening
 * them from an in-memory stream, and checking the reader's output against a direct decode of the
 * same bytes through the test decoder helpers. The cases cover plain decoding across band counts,
 * levels and open options, valid-region cropping, magnification bounds, metadata blocks and
 * dither, corrupted headers that must fail at open, oversized headers read through a
 * multi-resolution filter, and locked images unlocked by password delegates and key providers. The
 * byte-patching helpers depend on the fixed header layout the encoder writes.
 */
#include "WX2Decode.h"

#include "core/StageRef.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "wavix/lock/WavixPasswordDelegate.h"
#include "wavix/reader/WavixMetadataTags.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Parvix::test {
namespace {

using fixtures::ClassicalMetadataWriter;
using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// Small blocks (40 x 24) and code blocks (16 x 5) make even pictures a few tens of pixels wide
// span several blocks per subband. The three levels set here are what the decode suite expects
// from resolutionLevels().
WX2EncodeOptions smallOptions() {
    WX2EncodeOptions o;
    o.levels = 3;
    o.step = 1.0f;
    o.blockWidth = 40;
    o.blockHeight = 24;
    o.codeBlockWidth = 16;
    o.codeBlockHeight = 5;
    return o;
}

// Keeps the reader alongside its open status, so failure cases can check the status without
// asserting that open succeeded.
struct Opened {
    StageRef<WX2ImageReader> reader;
    int status = Status::Ok;
};

// Each call creates a fresh reader over its own memory stream. memoryOption and streamOption go to
// open unchanged and default to 1.
Opened openReader(const std::vector<std::uint8_t>& bytes, int memoryOption = 1,
                  int streamOption = 1) {
    Opened out;
    out.reader = WX2ImageReader::create();
    out.status = out.reader->open(nullptr, fixtures::memoryStreamWith(bytes), true, nullptr,
                                  memoryOption, streamOption);
    return out;
}

// One parameter row. The same level goes to both the reader's read and the reference decode, so
// they are compared at matching resolution.
struct DecodeCase {
    int bands;
    int width;
    int height;
    int level;
    int memoryOption;
    int streamOption;
};

class WX2ReaderDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WX2ReaderDecode, GivesTheDecodersPixels) {
    const DecodeCase c = GetParam();
    // The reference is a direct decode of the very bytes the reader opens. The test therefore
    // checks that the reader passes on the decoder's pixels, not that the codec reproduces the
    // picture.
    const auto bytes = wx2EncodeFile(wx2Picture(c.width, c.height, c.bands), smallOptions());
    Opened opened = openReader(bytes, c.memoryOption, c.streamOption);
    ASSERT_EQ(opened.status, Status::Ok);
    WX2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.pixelProps()->colorScheme(), wx2Scheme(c.bands));
    EXPECT_EQ(reader.width(), std::uint32_t(c.width));
    EXPECT_EQ(reader.height(), std::uint32_t(c.height));
    EXPECT_EQ(reader.resolutionLevels(), 3);
    EXPECT_FALSE(reader.isLocked());

    const auto db = wx2Database(bytes);
    const WX2Pixels expected = wx2DecodeAll(*db, c.level);
    ASSERT_EQ(expected.status, Status::Ok);
    // Twice: the decoder made by the first read serves the next.
    for (int i = 0; i < 2; ++i) {
        // The second pass reuses the decoder built by the first. A result that differs between
        // passes would show state left over from the earlier read.
        const WX2Pixels got = readAll(reader, c.level);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.samples, expected.samples);
    }
}

// Band counts 1, 3 and 4 are used with sizes that are not multiples of the 40 x 24 block. Levels
// 0, 1 and -1 are combined with different memory and stream options.
INSTANTIATE_TEST_SUITE_P(Pictures, WX2ReaderDecode,
                         ::testing::Values(DecodeCase{1, 123, 77, 0, 1, 1},
                                           DecodeCase{3, 97, 150, 0, 4, 2},
                                           DecodeCase{4, 71, 53, 0, 1, 2},
                                           DecodeCase{3, 97, 61, 1, 1, 1},
                                           DecodeCase{1, 90, 70, -1, 4, 1}));

TEST(WX2Reader, ValidRegionAndShiftDecodeFromTheStoredLevel) {
    WX2EncodeOptions o = smallOptions();
    // The reported size of 38 x 29 matches inclusive bounds: columns 3 through 40 and rows 2
    // through 30. With the last field set to 1, the reader reports 2 levels instead of the 3
    // encoded.
    o.validRegion = testenc::WX2ValidRegion{3, 2, 40, 30, 1};
    const auto bytes = wx2EncodeFile(wx2Picture(100, 80, 1), o);
    Opened opened = openReader(bytes);
    ASSERT_EQ(opened.status, Status::Ok);
    WX2ImageReader& reader = *opened.reader;
    EXPECT_EQ(reader.resolutionLevels(), 2);
    EXPECT_EQ(reader.width(), 38u);
    EXPECT_EQ(reader.height(), 29u);

    const auto db = wx2Database(bytes);
    WX2Decoder decoder(*db);
    // The direct level-1 decode of that same rectangle is what the reader's full read must equal.
    const WX2Pixels expected = wx2DecodeRect(decoder, *db, {3, 2, 40, 30}, 1, 16);
    ASSERT_EQ(expected.status, Status::Ok);
    const WX2Pixels got = readAll(reader);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.samples, expected.samples);
}

TEST(WX2Reader, MagnificationsOutsideTheRangeHaveNoSize) {
    Opened opened = openReader(wx2EncodeFile(wx2Picture(100, 80, 1), smallOptions()));
    ASSERT_EQ(opened.status, Status::Ok);
    const WX2ImageReader& reader = *opened.reader;
    std::uint32_t w = 0, h = 0;
    // Magnification 1.0 gives the full 100-pixel width, which shows the call works before the
    // invalid values are tried.
    ASSERT_EQ(reader.dimensionsAtMagnification(1.0, w, h), Status::Ok);
    EXPECT_EQ(w, 100u);
    // NaN, both infinities, zero and half the reported minimum must all be refused with
    // OutOfRange, not return a size.
    for (const double m : {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, reader.minMagnification() / 2})
        EXPECT_EQ(reader.dimensionsAtMagnification(m, w, h), Status::OutOfRange) << m;
}

TEST(WX2Reader, MetadataOfAFileWithoutABlock) {
    Opened opened = openReader(wx2EncodeFile(wx2Picture(40, 30, 1), smallOptions()));
    ASSERT_EQ(opened.status, Status::Ok);
    const PXIMetadataDatabase& metadata = *opened.reader->metadata();
    // With no metadata block in the file, the database holds exactly two tags: the input name and
    // the input file size.
    EXPECT_EQ(metadata.count(), 2);
    EXPECT_TRUE(metadata.hasTag(MetadataTag::InputName));
    EXPECT_TRUE(metadata.hasTag(MetadataTag::InputFileSize));
    EXPECT_STREQ(opened.reader->sourceName(), "px_dynamicmemstream:");
}

TEST(WX2Reader, MetadataBlockTagsAreKept) {
    WX2EncodeOptions o = smallOptions();
    o.dither = false;
    // The block is built with the fixture writer: a NO_DITHER flag record and an INPUT_FILE_SIZE
    // record of 12345, framed by header() and end().
    o.metadata =
        ClassicalMetadataWriter()
            .header()
            .record<std::uint8_t>("IMAGE::NO_DITHER", ClassicalMetadataWriter::UInt8, {1})
            .record<double>("IMAGE::INPUT_FILE_SIZE", ClassicalMetadataWriter::Float64, {12345.0})
            .end()
            .bytes();
    const auto picture = wx2Picture(50, 40, 1);
    const auto bytes = wx2EncodeFile(picture, o);
    Opened opened = openReader(bytes);
    ASSERT_EQ(opened.status, Status::Ok);
    const PXIMetadataDatabase& metadata = *opened.reader->metadata();
    EXPECT_TRUE(metadata.hasTag(MetadataTag::NoDither));
    double size = 0;
    // The size is read back through the view, so the record must have reached the reader's
    // database as a usable tag.
    ASSERT_EQ(PXIMetadataView(metadata).inputFileSize(size), Status::Ok);
    EXPECT_EQ(size, 12345.0);
    // Without dither in the file the reader must not subtract any.
    const WX2Pixels got = readAll(*opened.reader);
    // The reference database is opened with false as its second argument, alongside the encode's
    // dither = false.
    const WX2Pixels expected = wx2DecodeAll(*wx2Database(bytes, false), 0);
    EXPECT_EQ(got.samples, expected.samples);
}

TEST(WX2Reader, AFileCodedWithoutDitherSaysSo) {
    WX2EncodeOptions o = smallOptions();
    o.dither = false;
    const auto bytes = wx2EncodeFile(wx2Picture(50, 40, 1), o);
    Opened opened = openReader(bytes);
    ASSERT_EQ(opened.status, Status::Ok);
    // No metadata block is written here, yet NoDither must still appear, since the encode itself
    // was made without dither.
    EXPECT_TRUE(opened.reader->metadata()->hasTag(MetadataTag::NoDither));
    const WX2Pixels got = readAll(*opened.reader);
    EXPECT_EQ(got.samples, wx2DecodeAll(*wx2Database(bytes, false), 0).samples);
}

// Takes the bytes by value and returns the patched copy, so the caller's encoded file stays intact
// for other cases.
std::vector<std::uint8_t> withBands(std::vector<std::uint8_t> bytes, std::uint8_t bands) {
    bytes.at(10) = bands; // the low byte of the big-endian band count after "wavx" and version
    return bytes;
}

// The header's width and height replaced; the subbands keep the blocks of the size encoded.
std::vector<std::uint8_t> withSize(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                   std::uint32_t height) {
    // Width and height follow "wavx", the version bytes, the band count and the level count.
    for (int i = 0; i < 4; ++i) {
        // Writes each value big-endian, most significant byte first: a width of 30 becomes bytes
        // 15 to 18 = 0, 0, 0, 30.
        bytes.at(std::size_t(15 + i)) = std::uint8_t(width >> (24 - 8 * i));
        bytes.at(std::size_t(19 + i)) = std::uint8_t(height >> (24 - 8 * i));
    }
    return bytes;
}

// Encodes a 30 x 20 grey picture carrying the given raw metadata block, whether or not it is well
// formed.
std::vector<std::uint8_t> withMetadata(std::vector<std::uint8_t> metadata) {
    WX2EncodeOptions o = smallOptions();
    o.metadata = std::move(metadata);
    return wx2EncodeFile(wx2Picture(30, 20, 1), o);
}

std::vector<std::uint8_t> metadataCutAfterItsFirstMarkerByte() {
    const std::vector<std::uint8_t> metadata = ClassicalMetadataWriter().header().end().bytes();
    std::vector<std::uint8_t> bytes = withMetadata(metadata);
    // Drops the last metadata.size() + 1 bytes. When the block ends the file, that removes the
    // whole block and one byte in front of it.
    bytes.resize(bytes.size() - metadata.size() - 1);
    return bytes;
}

// One open case: a trace label, the file bytes and the status open must return.
struct OpenFailure {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int status;
};

TEST(WX2Reader, OpenFailures) {
    const auto grey = wx2EncodeFile(wx2Picture(30, 20, 1), smallOptions());
    // The base file is 30 x 20 grey. Widths or heights one past what its blocks hold give
    // BadHeader, one short gives BadSection. Band counts 0, 2, 5 and 255 are refused, while 1, 3
    // and 4 decode in the suite above.
    const OpenFailure cases[] = {
        {"no band", withBands(grey, 0), Status::WavixBadBandCount},
        {"two bands", withBands(grey, 2), Status::WavixBadBandCount},
        {"five bands", withBands(grey, 5), Status::WavixBadBandCount},
        {"255 bands", withBands(grey, 255), Status::WavixBadBandCount},
        {"seven bytes", {'w', 'a', 'v', 'x', 2, 0, 0}, Status::WavixShortStream},
        // The blocks of each subband tile it: a header whose size they do not reach claims an
        // image its data do not hold.
        {"2^31 - 1 rows over the blocks of 20", withSize(grey, 30, 0x7FFFFFFF),
         Status::WX2BadHeader},
        {"a row more than the blocks hold", withSize(grey, 30, 21), Status::WX2BadHeader},
        {"a column more than the blocks hold", withSize(grey, 31, 20), Status::WX2BadHeader},
        {"blocks beyond the header's size", withSize(grey, 30, 19), Status::WX2BadSection},
        {"metadata out of reach", metadataCutAfterItsFirstMarkerByte(),
         Status::WavixMetadataUnreachable},
        // A record that claims more values than the block holds.
        {"metadata that does not parse",
         withMetadata(ClassicalMetadataWriter()
                          .header()
                          .recordHead("IMAGE::FILE_IS_LOCKED", ClassicalMetadataWriter::UInt8, 9)
                          .bytes()),
         Status::MetadataMalformed},
    };
    // SCOPED_TRACE labels any failed expectation with the case's name, because all cases share a
    // single test body.
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openReader(c.bytes).status, c.status);
    }
}

// A 0-level file of that size whose data are a 16 x 16 picture in its corner: blocks without
// band data tile the rest.
std::vector<std::uint8_t> claimingSize(std::uint32_t width, std::uint32_t height, int bands) {
    WX2EncodeOptions o = smallOptions();
    // Zero levels plus storedSize make the header claim the given size, while only a 16 x 16
    // picture is actually encoded.
    o.levels = 0;
    o.storedSize = std::array<std::uint32_t, 2>{width, height};
    return wx2EncodeFile(wx2Picture(16, 16, bands), o);
}

// One oversized-header case: claimed width and height, band count, and the status the thumbnail
// read must return.
struct ReducedViewCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int bands;
    int status;
};

// A thumbnail of a file without levels reads the reader at full resolution. A header claiming
// hundreds of millions of rows is read only where the thumbnail's rows fall, and one claiming
// tens of millions of columns is refused instead of allocating strips gigabytes wide.
TEST(WX2Reader, HeaderClaimsBehindAReducedView) {
    // Each case claims an enormous size. A one-band file 28160 columns wide must read
    // successfully, while a four-band file 33554445 columns wide must be refused with
    // SceneLevelTooLarge.
    const ReducedViewCase cases[] = {
        {"654311424 rows", 28160, 654311424, 1, Status::Ok},
        {"33554445 columns", 33554445, 16777223, 4, Status::SceneLevelTooLarge},
    };
    for (const ReducedViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened = openReader(claimingSize(c.width, c.height, c.bands));
        ASSERT_EQ(opened.status, Status::Ok);
        auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
        // m = 1/16777216. The 654311424 claimed rows scale to exactly 39 thumbnail rows, and
        // 33554445 x 16777223 scales to about 2 x 1.
        constexpr double m = 1.0 / (1 << 24);
        ASSERT_EQ(filter->initialize(opened.reader.get(), 1.0, m, 64.0), Status::Ok);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(filter->dimensionsAtMagnification(m, w, h), Status::Ok);
        // The buffer takes the filter's pixel properties and the thumbnail size it reported, so
        // the read covers the whole thumbnail.
        PXIBandBuffer buffer(*filter->pixelProps(), w, h);
        EXPECT_EQ(filter->read(PXISceneRect(0, 0, w, h, m), buffer), c.status);
    }
}

// A strip as wide as such a header claims is refused before its planes are allocated, whoever
// asks for it; one strip of a narrower scene of the same image is decoded.
TEST(WX2Reader, StripsWiderThanAStripMayBeAreRefused) {
    // Uses the decoder directly, without the reader, on the same oversized four-band header.
    const auto db = wx2Database(claimingSize(33554445, 16777223, 4));
    WX2Decoder decoder(*db);
    // A single row spanning all 33554445 columns, from 0 through 33554444, is refused with
    // WX2NoMemory. A 2048 x 16 rectangle of the same image is accepted.
    EXPECT_EQ(decoder.setScene({0, 0, 33554444, 0}, 0, 16, nullptr), Status::WX2NoMemory);
    EXPECT_EQ(decoder.setScene({0, 0, 2047, 15}, 0, 16, nullptr), Status::Ok);
    // Each accepted scene is closed with endScene before the next setScene call.
    EXPECT_EQ(decoder.endScene(), Status::Ok);
    // A viewer's cold view comes as one tile in one strip: a 1920 x 1080 window snapped to the
    // cache's 256 grid, and a 4K screen's.
    EXPECT_EQ(decoder.setScene({0, 0, 2047, 1535}, 0, 1536, nullptr), Status::Ok);
    EXPECT_EQ(decoder.endScene(), Status::Ok);
    EXPECT_EQ(decoder.setScene({0, 0, 4351, 2303}, 0, 2304, nullptr), Status::Ok);
    EXPECT_EQ(decoder.endScene(), Status::Ok);
}

// A locked image: its tables enciphered with the image key, which the password's key text
// unwraps.
constexpr const char* RightPassword = "tellura garden";

// Two encodes of the same picture, so the pixels unlocked from the locked file can be compared
// with a decode of the plain one.
struct LockedImage {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> locked;
};

const LockedImage& lockedImage() {
    // A function-local static, built once and shared by every locked test. The plain file is
    // encoded first, because lockWX2 changes the options used for the second encode.
    static const LockedImage image = [] {
        const auto picture = wx2Picture(60, 45, 3);
        WX2EncodeOptions o = smallOptions();
        LockedImage out;
        out.plain = wx2EncodeFile(picture, o);
        lockWX2(o, RightPassword);
        out.locked = wx2EncodeFile(picture, o);
        return out;
    }();
    return image;
}

// A password delegate that counts the failures it is told of.
class CountingPasswordDelegate : public WavixPasswordDelegate {
public:
    // The password text is fixed at construction. failures counts every reportFailure call the
    // reader makes.
    explicit CountingPasswordDelegate(std::string_view password) { setPasswordText(password); }
    int reportFailure() override {
        ++failures;
        return 1;
    }
    int requestPassword() override { return 0; }
    int failures = 0;
};

TEST(WX2ReaderLocked, NoProviderGives4011) {
    Opened opened = openReader(lockedImage().locked);
    ASSERT_EQ(opened.status, Status::Ok);
    // The file opens successfully even though locked, and its metadata carries the image-key tag.
    // Only the read fails.
    EXPECT_TRUE(opened.reader->isLocked());
    EXPECT_TRUE(opened.reader->metadata()->hasTag(MetadataTag::ImageKey));
    // With no provider on the reader's scope or the process table, the read fails with
    // LockNoProvider.
    EXPECT_EQ(readAll(*opened.reader).status, Status::LockNoProvider);
}

// setPassword refuses an empty password at once; a provider that serves one anyway fails the read.
TEST(WX2ReaderLocked, EmptyPasswordGives4005UntilARightOneIsGiven) {
    Opened opened = openReader(lockedImage().locked);
    ASSERT_EQ(opened.status, Status::Ok);
    // The refused empty password registers nothing, so the next read still has no provider.
    EXPECT_EQ(opened.reader->setPassword(""), Status::LockWrongPassword);
    EXPECT_EQ(readAll(*opened.reader).status, Status::LockNoProvider);
    auto empty = std::make_shared<WavixSimplePasswordDelegate>("");
    // This provider is registered on the reader's own key scope. It serves the empty password, and
    // the read then fails with LockNoKey.
    ASSERT_EQ(opened.reader->keyScope()->registerProvider(empty->makeProvider()), Status::Ok);
    EXPECT_EQ(readAll(*opened.reader).status, Status::LockNoKey);
    // A right password given afterwards must still unlock the reader, despite the provider
    // registered before it.
    ASSERT_EQ(opened.reader->setPassword(RightPassword), Status::Ok);
    const WX2Pixels got = readAll(*opened.reader);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.samples, wx2DecodeAll(*wx2Database(lockedImage().plain), 0).samples);
}

TEST(WX2ReaderLocked, WrongPasswordGives4006AndTellsTheDelegateOncePerTry) {
    Opened opened = openReader(lockedImage().locked);
    ASSERT_EQ(opened.status, Status::Ok);
    auto delegate = std::make_shared<CountingPasswordDelegate>("not the password");
    ASSERT_EQ(opened.reader->keyScope()->registerProvider(delegate->makeProvider()), Status::Ok);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Each failed read adds exactly one failure report: 1 after the first try, 2 after the
        // second.
        EXPECT_EQ(readAll(*opened.reader).status, Status::LockWrongPassword);
        EXPECT_EQ(delegate->failures, attempt);
    }
}

TEST(WX2ReaderLocked, RightPasswordFromTheProcessTableGivesTheUnlockedPixels) {
    Opened opened = openReader(lockedImage().locked);
    ASSERT_EQ(opened.status, Status::Ok);
    auto delegate = std::make_shared<CountingPasswordDelegate>(RightPassword);
    const PXSharedRef<KeyProvider> provider = delegate->makeProvider();
    // Registered on the process-wide table, not on the reader's scope. It is unregistered before
    // any assertion can return early, so it cannot stay registered for later tests.
    ASSERT_EQ(registerProvider(provider), Status::Ok);
    const WX2Pixels got = readAll(*opened.reader);
    unregisterProvider(provider);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.samples, wx2DecodeAll(*wx2Database(lockedImage().plain), 0).samples);
    EXPECT_EQ(delegate->failures, 0);
    // Unlocked for the reader's life: the next read needs no provider.
    EXPECT_EQ(readAll(*opened.reader).status, Status::Ok);
}

} // namespace
} // namespace Parvix::test
