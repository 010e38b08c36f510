/*
 * Checks how the JPEG 2000 stream source tells file kinds apart, which status each kind of bad
 * input gets, and how the source manages its underlying stream and codestreams. Readers built on
 * the source, such as JPCReader, are used to show three things: the file stream stays closed
 * between reads, readers of one codestream share one kit codestream object until the last of them
 * is released, and a world file is picked up only when asked for.
 */
#include "Jp2Wrap.h"
#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using formats_test::fileBytes;
using formats_test::pathOf;
using Bytes = std::vector<std::uint8_t>;

// The twelve-byte JP2 signature box, which the cases below reuse whole or cut short.
const Bytes kSignature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Uses EXPECT rather than ASSERT, so a failed open is reported but the caller still gets the
// stream and the case goes on.
std::unique_ptr<PXIOFileStream> openedFile(const std::string& path) {
    auto stream = std::make_unique<PXIOFileStream>();
    EXPECT_EQ(stream->setUp(pathOf(path), "rb"), Status::Ok);
    EXPECT_EQ(stream->open(), Status::Ok);
    return stream;
}

TEST(Jpeg2000Source, ClassifyNamesTheKindAndLeavesThePositionAlone) {
    fixtures::TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        Jpeg2000StreamKind kind;
    };
    Bytes signatureAndMore = kSignature;
    signatureAndMore.push_back(7);
    const Case cases[] = {
        {"signature", kSignature, Status::Ok, Jpeg2000StreamKind::Jp2Family},
        {"signature and more", signatureAndMore, Status::Ok, Jpeg2000StreamKind::Jp2Family},
        {"codestream",
         {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0, 0, 0, 0, 8},
         Status::Ok,
         Jpeg2000StreamKind::RawCodestream},
        {"other", Bytes(16, 'x'), Status::Ok, Jpeg2000StreamKind::Unknown},
        // Too short to tell: a file stream at its end names no error, which is still no kind.
        {"eleven bytes", Bytes(kSignature.begin(), kSignature.end() - 1), Status::JP2FileNotOpened,
         Jpeg2000StreamKind::Unknown},
        {"empty", {}, Status::JP2FileNotOpened, Jpeg2000StreamKind::Unknown},
    };
    for (const Case& c : cases) {
        auto stream = openedFile(dir.writeFile(std::string(c.name) + ".bin", c.bytes));
        // Starting from a kind that no case expects on failure shows that classifyJpeg2000Stream
        // overwrites the kind even when it answers an error.
        Jpeg2000StreamKind kind = Jpeg2000StreamKind::Jp2Family;
        EXPECT_EQ(classifyJpeg2000Stream(*stream, kind), c.status) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // The read position is checked only for successful classifications: the stream must be
        // rewound to 0 after the header was inspected.
        if (c.status == Status::Ok) {
            EXPECT_EQ(stream->tell(), 0) << c.name;
        }
    }
}

TEST(Jpeg2000Source, OpenAnswersWhatTheFileHolds) {
    fixtures::TempDir dir;
    const std::string raw = dir.file("c.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(16, 16, 1, 8, false), raw, "-n 2"));
    const Bytes codestream = fileBytes(raw);
    Bytes malformed = formats_test::wrapInJp2(codestream, 16, 16, 1, 17, {});
    // Appends a box header whose length field says 5, shorter than the eight header bytes
    // themselves, so the box structure is invalid.
    malformed.insert(malformed.end(), {0, 0, 0, 5, 'x', 'm', 'l', ' '});
    struct Case {
        const char* name;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"missing", dir.file("none.jp2"), Status::JP2FileMissing},
        {"folder", dir.path(), Status::JP2FileNotOpened},
        {"not JPEG 2000", dir.writeFile("x.jp2", Bytes(40, 'x')), Status::JP2NotJpeg2000},
        {"no codestream",
         dir.writeFile("n.jp2", formats_test::wrapInJp2(codestream, 16, 16, 1, 17, {}, false)),
         Status::JP2NoCodestream},
        {"signature only",
         dir.writeFile("s.jp2", {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}),
         Status::JP2NoCodestream},
        {"malformed box", dir.writeFile("m.jp2", malformed), Status::JP2NotJpeg2000},
        {"raw", raw, Status::Ok},
        {"jp2", dir.writeFile("g.jp2", formats_test::wrapInJp2(codestream, 16, 16, 1, 17, {})),
         Status::Ok},
    };
    for (const Case& c : cases) {
        Jpeg2000ReaderStreamSource source;
        EXPECT_EQ(source.openFile(pathOf(c.path), false), c.status) << c.name;
        // Only successful opens go on to the codestream checks.
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(source.codestreamCount(), 1) << c.name;
        // A single codestream means index 1 is out of range and must get its own status, not a
        // generic failure.
        EXPECT_EQ(source.openCodestream(1), Status::JP2CodestreamIndex) << c.name;
        // sourceSize must report the byte length of the file on disk, for the raw and the wrapped
        // file alike.
        EXPECT_EQ(source.sourceSize(), std::int64_t(fileBytes(c.path).size())) << c.name;
    }
}

TEST(Jpeg2000Source, StreamIsClosedBetweenUsesAndReopenedWhereItWas) {
    fixtures::TempDir dir;
    const std::string raw = dir.file("c.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(40, 90, 1, 8, false), raw, "-n 3 -t 40,32"));
    for (const bool jp2 : {false, true}) {
        const std::string path =
            jp2 ? dir.writeFile("c.jp2", formats_test::wrapInJp2(fileBytes(raw), 40, 90, 1, 17, {}))
                : raw;
        auto stream = openedFile(path);
        Jpeg2000ReaderStreamSource source;
        // Opening from an already opened stream leaves it closed afterwards, as the next line
        // checks.
        ASSERT_EQ(source.openStream(*stream, nullptr), Status::Ok);
        EXPECT_FALSE(stream->isOpened());
        // Only the JP2-wrapped file gets a JPX source; a raw codestream has none.
        EXPECT_EQ(jp2, source.jpxSource() != nullptr);
        auto reader = JPCReader::create();
        ASSERT_EQ(reader->initialize(nullptr, source, 0, true, -1.0f, nullptr), Status::Ok);
        EXPECT_FALSE(stream->isOpened());

        // The whole image read at once is the reference that every strip is compared against.
        PXIBandBuffer whole(*reader->pixelProps(), 40, 90);
        ASSERT_EQ(reader->read(PXISceneRect(0, 0, 40, 90, 1.0), whole), Status::Ok);
        // Strip by strip, the stream is closed after every step.
        const PXISceneRect scene(0, 0, 40, 90, 1.0);
        ASSERT_EQ(reader->setStripHeight(16), Status::Ok);
        ASSERT_EQ(reader->readBegin(*reader->pixelProps(), scene), Status::Ok);
        EXPECT_FALSE(stream->isOpened());
        for (int k = 0; k < reader->numStrips(); ++k) {
            PXISceneRect strip;
            reader->stripScene(strip, k);
            // The buffer is sized from the strip's own row count, so a last strip shorter than the
            // strip height still fits.
            PXIBandBuffer buffer(*reader->pixelProps(), 40, std::uint32_t(strip.numRows()));
            ASSERT_EQ(reader->readStrip(buffer, strip), Status::Ok);
            EXPECT_FALSE(stream->isOpened()) << k;
            // Each row is 40 bytes: 40 pixels of one 8-bit band.
            for (std::uint32_t y = 0; y < std::uint32_t(strip.numRows()); ++y)
                ASSERT_EQ(std::memcmp(buffer.rowData(0, y),
                                      whole.rowData(0, std::uint32_t(strip.topRow()) + y), 40),
                          0)
                    << k;
        }
        EXPECT_EQ(reader->readEnd(), Status::Ok);
        EXPECT_FALSE(stream->isOpened());
    }
}

TEST(Jpeg2000Source, ReadersOfOneCodestreamShareItUntilTheLastCloses) {
    fixtures::TempDir dir;
    const std::string path = dir.file("c.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(24, 24, 1, 8, false), path, "-n 2"));
    Jpeg2000ReaderStreamSource source;
    ASSERT_EQ(source.openFile(pathOf(path), false), Status::Ok);
    auto first = JPCReader::create();
    auto second = JPCReader::create();
    ASSERT_EQ(first->initialize(nullptr, source, 0, true, -1.0f, nullptr), Status::Ok);
    // The raw pointer is kept only to compare identity; the test never dereferences it.
    jp2kit::Codestream* shared = source.codestream(0);
    ASSERT_EQ(second->initialize(nullptr, source, 0, true, -1.0f, nullptr), Status::Ok);
    EXPECT_EQ(source.codestream(0), shared);
    // Releasing one reader must leave the shared codestream in place, and the other reader must
    // still decode with it.
    first.reset();
    EXPECT_EQ(source.codestream(0), shared);
    PXIBandBuffer buffer(*second->pixelProps(), 24, 24);
    EXPECT_EQ(second->read(PXISceneRect(0, 0, 24, 24, 1.0), buffer), Status::Ok);
    second.reset();
    // Once the last reader is gone, the source holds no codestream for index 0.
    EXPECT_EQ(source.codestream(0), nullptr);
}

TEST(Jpeg2000Source, WorldFileBesideTheImageSetsTheGeoCoordinates) {
    fixtures::TempDir dir;
    const std::string path = dir.file("w.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(24, 24, 1, 8, false), path, "-n 2"));
    // Six lines: x pixel size 2.5, two zero rotation terms, y pixel size -2.5, then the x and y of
    // the origin.
    const std::string world = "2.5\n0\n0\n-2.5\n1000\n5000\n";
    // The world-file extension: the image extension's first and last letters and "w".
    (void)dir.writeFile("w.jkw", Bytes(world.begin(), world.end()));
    // The second argument of openFile decides whether the world file beside the image is looked
    // for.
    for (const bool look : {false, true}) {
        Jpeg2000ReaderStreamSource source;
        ASSERT_EQ(source.openFile(pathOf(path), look), Status::Ok);
        EXPECT_EQ(source.worldFileReader() != nullptr, look);
        auto reader = JPCReader::create();
        ASSERT_EQ(reader->initialize(nullptr, source, 0, true, -1.0f, nullptr), Status::Ok);
        // Without the world file the reader falls back to implicit geo coordinates; with it, they
        // come from the file.
        EXPECT_EQ(reader->isGeoCoordinatesImplicit(), !look);
        if (look) {
            EXPECT_EQ(reader->geoCoordinates()->xResolution(), 2.5);
        }
    }
}

} // namespace
} // namespace Parvix
