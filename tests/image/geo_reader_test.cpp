/*
 * Tests how PXIGeoImageReader reads world files, the six numbers beside an image that set its
 * georeferencing, using a minimal GeoReader whose decode steps do nothing. initialize sets whether
 * world files are in use. readSiblingWorldFile and readWorldFileStream report through `found`
 * whether they read one, and when their last argument is true they do nothing unless world files
 * are in use. A successful read replaces the six numbers and clears the implicit state but keeps
 * the WKT already held; a failed read leaves the coordinates as they were.
 */
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/stage/PXIGeoImageReader.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::TempDir;

class GeoReader : public PXIGeoImageReader {
public:
    // StageRef::adopt takes ownership of the new reader, and because the constructor is private,
    // instances come only through here.
    static StageRef<GeoReader> create() { return StageRef<GeoReader>::adopt(new GeoReader); }
    const char* sourceName() const override { return "geo"; }
    int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    int decodeStrip(PXIBandBuffer&, const PXISceneRect&) override { return 0; }
    int decodeEnd() override { return 0; }

private:
    // The reader has fixed dimensions of 100 by 50 pixels.
    GeoReader() : PXIGeoImageReader(false) { setDimensions(100, 50); }
};

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

// The coordinates carry a WKT, so the tests can check whether a read keeps it.
const PXIGeoCoordinates kWithWkt(5, 6, 0.5, -0.5, 0, 0, "GEOGCS[\"kept\"]");

TEST(GeoImageReader, InitializeKeepsTheFlag) {
    auto reader = GeoReader::create();
    // Before initialize is called, the flag reads true.
    EXPECT_TRUE(reader->useWorldFile());
    ASSERT_EQ(reader->initialize(false), 0);
    EXPECT_FALSE(reader->useWorldFile());
    // Metadata is available once initialize has succeeded.
    EXPECT_NE(reader->metadata(), nullptr);
}

TEST(GeoImageReader, SiblingWorldFile) {
    TempDir dir;
    const std::string image = dir.file("scan.png");
    const std::string other = dir.file("other.png");
    // World file order is x resolution, two rotation terms, y resolution, then the x and y origin,
    // so this file gives origin (300, 400) and resolutions 2 and -2, as checked further down.
    dir.writeFile("scan.pgw", bytesOf("2\n0\n0\n-2\n300\n400\n"));
    // Malformed: reading it would leave it out and name it, so a call that names nothing did not
    // read it.
    dir.writeFile("broken.pgw", bytesOf("2\n0\n0\n"));

    auto reader = GeoReader::create();
    ASSERT_EQ(reader->initialize(false), 0);
    ASSERT_EQ(reader->setGeoCoordinates(kWithWkt), 0);
    bool found = true;
    // The reader was initialized with world files off and this call passes true, so nothing is
    // read: found comes back false and leftOutSideFile stays 0.
    EXPECT_EQ(reader->readSiblingWorldFile(pathOf(dir.file("broken.png")), found, true), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(reader->leftOutSideFile(), 0);
    EXPECT_EQ(reader->readSiblingWorldFile(pathOf(image), found, true), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(*reader->geoCoordinates(), kWithWkt);

    // Disabled only gates the only-if-enabled calls.
    found = true;
    // other.png has no .pgw beside it, so nothing is found even with the gate off.
    EXPECT_EQ(reader->readSiblingWorldFile(pathOf(other), found, false), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(*reader->geoCoordinates(), kWithWkt);
    // One that cannot be read is left out and named: the image opens without it.
    EXPECT_EQ(reader->readSiblingWorldFile(pathOf(dir.file("broken.png")), found, false), 0);
    EXPECT_FALSE(found);
    // The failed read still returns 0 but records its status here.
    EXPECT_EQ(reader->leftOutSideFile(), Status::WorldFileNotRead);
    EXPECT_EQ(*reader->geoCoordinates(), kWithWkt);

    // Found: the six numbers of the file, the WKT the reader had, no longer implicit.
    auto enabled = GeoReader::create();
    ASSERT_EQ(enabled->initialize(true), 0);
    // Passing the reader itself takes the defaults from its dimensions, and they are marked
    // implicit.
    ASSERT_EQ(enabled->setDefaultGeoCoordinates(*enabled), 0);
    ASSERT_TRUE(enabled->isGeoCoordinatesImplicit());
    EXPECT_EQ(enabled->readSiblingWorldFile(pathOf(image), found, true), 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(enabled->isGeoCoordinatesImplicit());
    EXPECT_EQ(*enabled->geoCoordinates(), PXIGeoCoordinates(300, 400, 2, -2, 0, 0));

    // With coordinates set explicitly together with a WKT, a second read of the same file swaps in
    // the six numbers and leaves the WKT in place.
    ASSERT_EQ(enabled->setGeoCoordinates(kWithWkt), 0);
    EXPECT_EQ(enabled->readSiblingWorldFile(pathOf(image), found, true), 0);
    EXPECT_EQ(*enabled->geoCoordinates(),
              PXIGeoCoordinates(300, 400, 2, -2, 0, 0, "GEOGCS[\"kept\"]"));
}

TEST(GeoImageReader, WorldFileStream) {
    auto reader = GeoReader::create();
    ASSERT_EQ(reader->initialize(false), 0);
    ASSERT_EQ(reader->setGeoCoordinates(kWithWkt), 0);
    auto stream = fixtures::memoryStreamWith(bytesOf("1 0 0 -1 10 20"));
    bool found = true;
    // The call is gated off again, so the stream is left unread, which is why the same stream can
    // be read in full further down.
    EXPECT_EQ(reader->readWorldFileStream(*stream, found, true), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(*reader->geoCoordinates(), kWithWkt);

    auto broken = fixtures::memoryStreamWith(bytesOf("1 0 0 -1 10"));
    // Five numbers are too few; unlike readSiblingWorldFile, the stream form returns
    // WorldFileNotRead itself.
    EXPECT_EQ(reader->readWorldFileStream(*broken, found, false), Status::WorldFileNotRead);
    EXPECT_FALSE(found);
    EXPECT_EQ(*reader->geoCoordinates(), kWithWkt);

    // This is the same stream as before, untouched by the gated call, and now it is read.
    EXPECT_EQ(reader->readWorldFileStream(*stream, found, false), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(*reader->geoCoordinates(),
              PXIGeoCoordinates(10, 20, 1, -1, 0, 0, "GEOGCS[\"kept\"]"));
}

} // namespace
} // namespace Parvix
