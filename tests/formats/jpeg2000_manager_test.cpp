#include "GeoTransforms.h"
#include "Jp2Wrap.h"
#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000BoxIds.h"
#include "formats/jpeg2000/Jpeg2000ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXWorldFileExtension.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats_test::centred;
using formats_test::expectGeo;
using formats_test::fileBytes;
using formats_test::pathOf;

// A manager of either kind over a file, and its first codestream's reader.
struct Opened {
    StageRef<Jpeg2000ReaderManager> manager;
    StageRef<PXIImageStage> reader;
    int status = -1;
};

Opened openWith(StageRef<Jpeg2000ReaderManager> manager, const std::string& path,
                bool worldFile = true) {
    Opened o;
    o.manager = std::move(manager);
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    o.status = source->openFile(pathOf(path), worldFile);
    if (o.status != Status::Ok)
        return o;
    o.status = o.manager->initialize(std::move(source));
    if (o.status != Status::Ok)
        return o;
    PXIImageStage* stage = nullptr;
    o.status = o.manager->createStage(0, stage);
    o.reader = StageRef<PXIImageStage>::adopt(stage);
    return o;
}

Opened openGml(const std::string& path, bool worldFile = true) {
    return openWith(StageRef<Jpeg2000ReaderManager>(GMLJP2ReaderManager::create().get()), path,
                    worldFile);
}

Opened openPlain(const std::string& path) {
    return openWith(Jpeg2000ReaderManager::create(), path);
}

// Replaces every occurrence of `from` by `to`, which has the same length, so no box length moves.
void replaceAll(Bytes& bytes, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    auto at = bytes.begin();
    int count = 0;
    while ((at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end()) {
        std::copy(to.begin(), to.end(), at);
        at += std::ptrdiff_t(to.size());
        ++count;
    }
    ASSERT_GT(count, 0) << from;
}

// The whole top-level UUID box of the file that carries the identifier.
Bytes uuidBoxOf(const Bytes& file, const BoxUuid& id) {
    const auto at = std::search(file.begin(), file.end(), id.begin(), id.end());
    if (at == file.end() || at - file.begin() < 8)
        return {};
    const auto start = at - 8;
    const std::uint32_t length = std::uint32_t(start[0]) << 24 | std::uint32_t(start[1]) << 16 |
                                 std::uint32_t(start[2]) << 8 | std::uint32_t(start[3]);
    return Bytes(start, start + length);
}

Bytes uuidBox(const BoxUuid& id, const Bytes& data) {
    Bytes contents(id.begin(), id.end());
    contents.insert(contents.end(), data.begin(), data.end());
    return formats_test::jp2Box("uuid", contents);
}

class GeoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures::configureGeoLibraries());
        fixtures::GdalPicture picture;
        picture.image = fixtures::syntheticSamples(64, 48, 1, 1);
        input = files.make("in.tif", "GTiff", picture);
        ASSERT_FALSE(input.empty());
    }

    // A JP2 file GDAL writes from the picture with this reference system, corners and options.
    std::string jp2(const std::string& name, const std::string& georeferencing,
                    const std::string& options) {
        return files.run("gdal_translate -q -of JP2OpenJPEG " + georeferencing + " " + options +
                             " in.tif " + name,
                         name);
    }

    fixtures::GdalFiles files;
    std::string input;
};

const char* const kUtm = "-a_srs EPSG:32633 -a_ullr 500000 5600000 500640 5599520";
const char* const kWgs84 = "-a_srs EPSG:4326 -a_ullr 10 50 10.64 49.52";

// Every way GDAL stores georeferencing in a JP2 file reads as GDAL itself reads it back, its
// coordinate system included (a GeoJP2 box alone carries it as GeoTIFF keys).
TEST_F(GeoFiles, GeoCoordinatesEqualGdalsGeotransformAtThePixelCentre) {
    struct Case {
        const char* name;
        const char* georeferencing;
        const char* options;
        int epsg;
    };
    const Case cases[] = {
        {"geojp2_utm", kUtm, "-co GMLJP2=NO", 32633},
        {"gml_utm", kUtm, "-co GeoJP2=NO", 32633},
        {"gml_wgs84", kWgs84, "-co GeoJP2=NO", 4326},
        {"both_utm", kUtm, "", 32633},
        {"both_wgs84", kWgs84, "", 4326},
        {"geojp2_wgs84", kWgs84, "-co GMLJP2=NO", 4326},
    };
    for (const Case& c : cases) {
        const std::string path = jp2(std::string(c.name) + ".jp2", c.georeferencing, c.options);
        ASSERT_FALSE(path.empty()) << c.name;
        const auto reference = fixtures::gdalGeoTransform(path);
        ASSERT_TRUE(reference.has_value()) << c.name;
        const Opened o = openGml(path);
        ASSERT_EQ(o.status, Status::Ok) << c.name;
        expectGeo(*o.reader, centred(*reference), c.name);
        const PXIGeoCoordinates* geo = o.reader->geoCoordinates();
        ASSERT_NE(geo, nullptr) << c.name;
        ASSERT_NE(geo->wkt(), nullptr) << c.name;
        int code = 0;
        EXPECT_EQ(exactEpsgFromWkt(geo->wkt(), code), Status::Ok) << c.name;
        EXPECT_EQ(code, c.epsg) << c.name;
    }
}

// Rotated grids too, in a coverage and in a GeoJP2 box: the half pixel between the corner GDAL
// ties and the centre runs along both pixel axes.
TEST_F(GeoFiles, RotatedGridsReadAsGdalWritesThem) {
    for (const auto& grid : formats_test::kGeoTransforms) {
        fixtures::GdalPicture picture;
        picture.image = fixtures::syntheticSamples(16, 12, 1, 1);
        picture.geoTransform = grid.transform;
        const std::string name = grid.name;
        ASSERT_FALSE(files.make(name + ".tif", "GTiff", picture).empty()) << name;
        for (const bool gml : {true, false}) {
            const std::string jp2Name = name + (gml ? "_gml.jp2" : "_geojp2.jp2");
            const std::string path = files.run(
                "gdal_translate -q -of JP2OpenJPEG -a_srs EPSG:32633 -co " +
                    std::string(gml ? "GeoJP2=NO " : "GMLJP2=NO ") + name + ".tif " + jp2Name,
                jp2Name);
            ASSERT_FALSE(path.empty()) << jp2Name;
            const auto reference = fixtures::gdalGeoTransform(path);
            ASSERT_TRUE(reference.has_value()) << jp2Name;
            // GDAL's own coverage swaps the two rotation terms of a sheared grid on the way
            // back: the coverage is held to GDAL's reading of it, the box to the grid as well.
            if (!gml)
                formats_test::expectSameTerms(centred(*reference), centred(grid.transform),
                                              jp2Name);
            const Opened o = gml ? openGml(path) : openPlain(path);
            ASSERT_EQ(o.status, Status::Ok) << jp2Name;
            expectGeo(*o.reader, centred(*reference), jp2Name);
        }
    }
}

// GDAL writes EPSG:4326 with a URN srsName, latitude first; the coverage still reads 10 E, 50 N.
// An old-style "EPSG:4326" srsName is read as x, y: the same place written longitude first.
TEST_F(GeoFiles, LatitudeFirstAndOldStyleCoveragesGiveLongitudeAsX) {
    const std::string path = jp2("urn.jp2", kWgs84, "-co GeoJP2=NO");
    ASSERT_FALSE(path.empty());
    Bytes oldStyle = fileBytes(path);
    const std::string urn = "\"urn:ogc:def:crs:EPSG::4326\"";
    replaceAll(oldStyle, urn, "\"EPSG:4326\"" + std::string(urn.size() - 11, ' '));
    replaceAll(oldStyle, "<gml:pos>49.995 10.005</gml:pos>", "<gml:pos>10.005 49.995</gml:pos>");
    replaceAll(oldStyle, ">0 0.01<", ">0.01 0<");
    replaceAll(oldStyle, ">-0.00999999999999993 0<", ">0 -0.00999999999999993<");
    const std::string old = files.dir().writeFile("old.jp2", oldStyle);

    const std::array<double, 6> want = {10.005, 49.995, 0.01, -0.01, 0.0, 0.0};
    for (const std::string& file : {path, old}) {
        const Opened o = openGml(file);
        ASSERT_EQ(o.status, Status::Ok) << file;
        const PXIGeoCoordinates* geo = o.reader->geoCoordinates();
        ASSERT_NE(geo, nullptr);
        EXPECT_NEAR(geo->x(), want[0], 1e-9) << file;
        EXPECT_NEAR(geo->y(), want[1], 1e-9) << file;
        EXPECT_NEAR(geo->xResolution(), want[2], 1e-9) << file;
        EXPECT_NEAR(geo->yResolution(), want[3], 1e-9) << file;
        ASSERT_NE(geo->wkt(), nullptr);
        EXPECT_NE(std::strstr(geo->wkt(), "WGS 84"), nullptr);
        const auto reference = fixtures::gdalGeoTransform(file);
        ASSERT_TRUE(reference.has_value());
        expectGeo(*o.reader, centred(*reference), file);
    }
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GDAL imports a coverage's srsName (PROJ reads one with " +init=" as a PROJ string, whatever
// comes first) and its dictionary entries while it parses the coverage: a GML text that names a
// file is screened before, with XML's references decoded, and the coverage is not used; its text
// stays with the image, unread, for whoever shows it to tell.
TEST_F(GeoFiles, GmlThatNamesAFileOpensNothingAndIsNotUsed) {
    const std::string gml = jp2("gml.jp2", kUtm, "-co GeoJP2=NO");
    const std::string plain = jp2("plain.jp2", kUtm, "-co GeoJP2=NO -co GMLJP2=NO");
    ASSERT_FALSE(gml.empty());
    ASSERT_FALSE(plain.empty());
    // GDAL's own coverage, taken out of its box (it nests another collection).
    const Bytes written = fileBytes(gml);
    const std::string all(written.begin(), written.end());
    const std::string open = "<gml:FeatureCollection", close = "</gml:FeatureCollection>";
    const std::size_t from = all.find(open), to = all.rfind(close);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string coverage = all.substr(from, to + close.size() - from);
    const std::string srs = "\"urn:ogc:def:crs:EPSG::32633\"";
    ASSERT_NE(coverage.find(srs), std::string::npos);

    const std::string fifo = files.dir().file("grid-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = files.dir().writeFile("grid.gsb", {'x'});
    struct Form {
        const char* name;
        std::string (*srsName)(const std::string& path);
    };
    const Form forms[] = {
        {"URN with +init",
         [](const std::string& p) { return "urn:ogc:def:crs:EPSG::32633 +init=" + p + ":x"; }},
        {"URN with an escaped '='",
         [](const std::string& p) { return "urn:ogc:def:crs:EPSG::32633 +init&#x3D;" + p + ":x"; }},
        {"old style with +nadgrids",
         [](const std::string& p) { return "EPSG:32633 +proj=longlat +nadgrids=" + p; }},
    };
    const Bytes file = fileBytes(plain);
    const std::string codestreamType = "jp2c";
    const auto codestream =
        std::search(file.begin(), file.end(), codestreamType.begin(), codestreamType.end());
    ASSERT_NE(codestream, file.end());
    for (const Form& form : forms) {
        for (const std::string& target : {fifo, regular}) {
            SCOPED_TRACE(std::string(form.name) + ", " + target);
            std::string hostile = coverage;
            std::size_t at = 0;
            while ((at = hostile.find(srs, at)) != std::string::npos) {
                const std::string replaced = "\"" + form.srsName(target) + "\"";
                hostile.replace(at, srs.size(), replaced);
                at += replaced.size();
            }
            const Bytes box = formats_test::jp2Box(
                "asoc",
                joined(
                    formats_test::jp2Box("lbl ", bytesOf("gml.data")),
                    formats_test::jp2Box(
                        "asoc", joined(formats_test::jp2Box("lbl ", bytesOf("gml.root-instance")),
                                       formats_test::jp2Box("xml ", bytesOf(hostile))))));
            Bytes bytes(file.begin(), codestream - 4);
            bytes.insert(bytes.end(), box.begin(), box.end());
            bytes.insert(bytes.end(), codestream - 4, file.end());
            const std::string path = files.dir().writeFile("hostile.jp2", bytes);

            test::FileOpenWatch watch(target);
            const Opened o = openGml(path, false);
            EXPECT_FALSE(watch.opened());
            ASSERT_EQ(o.status, Status::Ok);
            const PXIGeoCoordinates* geo = o.reader->geoCoordinates();
            ASSERT_NE(geo, nullptr);
            ASSERT_NE(geo->wkt(), nullptr);
            EXPECT_EQ(screenCoordinateSystem(geo->wkt()), Status::GeoSystemNamesFile);
        }
    }
}

// The coverage wins over a GeoJP2 box at another place; the plain manager reads only the latter.
TEST_F(GeoFiles, GmlWinsOverGeoJp2AndAWorldFileOverGml) {
    const std::string gml = jp2("gml.jp2", kUtm, "-co GeoJP2=NO");
    const std::string geojp2 =
        jp2("geojp2.jp2", "-a_srs EPSG:32633 -a_ullr 0 1000 640 520", "-co GMLJP2=NO");
    ASSERT_FALSE(gml.empty());
    ASSERT_FALSE(geojp2.empty());
    Bytes both = fileBytes(gml);
    const Bytes geoBox = uuidBoxOf(fileBytes(geojp2), GeoJp2Uuid);
    ASSERT_FALSE(geoBox.empty());
    both.insert(both.end(), geoBox.begin(), geoBox.end());
    const std::string path = files.dir().writeFile("both.jp2", both);

    const Opened withGml = openGml(path);
    ASSERT_EQ(withGml.status, Status::Ok);
    expectGeo(*withGml.reader, {500005, 5599995, 10, -10, 0, 0}, "gml manager");
    const Opened plain = openPlain(path);
    ASSERT_EQ(plain.status, Status::Ok);
    expectGeo(*plain.reader, {5, 995, 10, -10, 0, 0}, "plain manager");

    char extension[4] = {};
    ASSERT_EQ(worldFileExtension(pathOf(path), extension), Status::Ok);
    std::ofstream(files.path(std::string("both.") + extension)) << "2\n0\n0\n-3\n100.5\n200.5\n";
    const Opened withWorld = openGml(path);
    ASSERT_EQ(withWorld.status, Status::Ok);
    expectGeo(*withWorld.reader, {100.5, 200.5, 2, -3, 0, 0}, "world file");
}

TEST(Jpeg2000Manager, AFileWithoutGeoreferencingHasImplicitGeoCoordinates) {
    fixtures::TempDir dir;
    const std::string path = dir.file("plain.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(40, 30, 3, 8, false), path, "-n 3"));
    const auto gml = GMLJP2ReaderManager::create();
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    ASSERT_EQ(source->openFile(pathOf(path), true), Status::Ok);
    ASSERT_EQ(gml->initialize(std::move(source)), Status::Ok);
    EXPECT_FALSE(gml->gmlGeoCoordinates().has_value());
    PXIImageStage* stage = nullptr;
    ASSERT_EQ(gml->createStage(0, stage), Status::Ok);
    const auto reader = StageRef<PXIImageStage>::adopt(stage);
    EXPECT_TRUE(reader->isGeoCoordinatesImplicit());
    EXPECT_EQ(reader->width(), 40u);

    auto again = std::make_unique<Jpeg2000ReaderStreamSource>();
    ASSERT_EQ(again->openFile(pathOf(path), false), Status::Ok);
    EXPECT_EQ(gml->initialize(std::move(again)), Status::JP2ManagerInitialized);
    EXPECT_EQ(gml->createStage(1, stage), Status::JP2CodestreamIndex);
}

// Readers are persistent unless the codestream's options say otherwise. A codestream open for
// another reader keeps that reader's setting, so each reader here has the codestream alone.
TEST(Jpeg2000Manager, CodestreamOptionsReachLaterReaders) {
    fixtures::TempDir dir;
    const std::string path = dir.file("o.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(24, 24, 1, 8, false), path, "-n 2"));
    Opened o = openPlain(path);
    ASSERT_EQ(o.status, Status::Ok);
    for (const bool persistent : {true, false}) {
        o.reader.reset();
        EXPECT_EQ(o.manager->setCodestreamOptions(0, persistent, -1.0f), Status::Ok);
        PXIImageStage* stage = nullptr;
        ASSERT_EQ(o.manager->createStage(0, stage), Status::Ok);
        o.reader = StageRef<PXIImageStage>::adopt(stage);
        PXIBandBuffer buffer(*o.reader->pixelProps(), 24, 24);
        EXPECT_EQ(o.reader->read(PXISceneRect(0, 0, 24, 24, 1.0), buffer), Status::Ok);
        EXPECT_EQ(o.reader->read(PXISceneRect(0, 0, 24, 24, 1.0), buffer),
                  persistent ? Status::Ok : Status::JP2SecondDecode);
    }
}

// The bytes of an MSIG payload with one geo chunk of the six terms (little-endian).
Bytes msigPayload(const std::array<double, 6>& terms, std::uint32_t chunkLength = 48) {
    Bytes out = {'M', 'S', 'I', 'G', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    out.push_back(0); // geo chunk
    out.push_back(0);
    put32(chunkLength);
    for (std::uint32_t i = 0; i < chunkLength / 8; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(terms[i]);
        for (int b = 0; b < 8; ++b)
            out.push_back(std::uint8_t(bits >> (8 * b)));
    }
    out.insert(out.end(), 6, 0);
    return out;
}

// The maker's metadata and the MSIG geo chunk reach the reader; a box that does not parse is
// passed over and the image still opens.
TEST(Jpeg2000Manager, MetadataBoxesReachTheReader) {
    fixtures::TempDir dir;
    const std::string raw = dir.file("c.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(32, 32, 1, 8, false), raw, "-n 2"));
    const Bytes file = formats_test::wrapInJp2(fileBytes(raw), 32, 32, 1, 17, {});
    const std::array<double, 6> terms = {2, 0, 0, 2, 1000, 5000};

    fixtures::ClassicalMetadataWriter classical;
    classical.header().textRecord("MAKER_NOTE", {"made by hand"}).end();
    Bytes good = file;
    for (const Bytes& box :
         {uuidBox(MakerMetadataUuid, classical.bytes()), uuidBox(MsigUuid, msigPayload(terms))})
        good.insert(good.end(), box.begin(), box.end());
    const Opened o = openPlain(dir.writeFile("good.jp2", good));
    ASSERT_EQ(o.status, Status::Ok);
    expectGeo(*o.reader, {1000, 5000, 2, -2, 0, 0}, "msig");
    ASSERT_NE(o.reader->metadata(), nullptr);
    EXPECT_TRUE(o.reader->metadata()->hasName("MAKER_NOTE"));

    Bytes damaged = file;
    const Bytes shortChunk = uuidBox(MsigUuid, msigPayload(terms, 40));
    damaged.insert(damaged.end(), shortChunk.begin(), shortChunk.end());
    const Opened d = openPlain(dir.writeFile("damaged.jp2", damaged));
    ASSERT_EQ(d.status, Status::Ok);
    EXPECT_TRUE(d.reader->isGeoCoordinatesImplicit());
}

// A codestream whose code-block sizes OpenJPEG refuses: it opens, and every decode fails in the
// kit.
std::string undecodable(fixtures::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name + ".j2k");
    if (!fixtures::opjCompress(fixtures::patternImage(32, 32, 1, 8, false), path, "-n 2"))
        return {};
    Bytes bytes = fileBytes(path);
    const std::uint8_t cod[] = {0xFF, 0x52};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(cod), std::end(cod));
    if (at == bytes.end())
        return {};
    at[10] = 8; // both code-block exponents 10: far beyond 2^12 samples
    at[11] = 8;
    return dir.writeFile(name + "_bad.j2k", bytes);
}

// The kit keeps the handlers of the last manager initialised even when that manager is gone;
// each error's text is its own.
TEST(Jpeg2000Manager, ErrorsAfterTheOtherManagerIsGoneFailTheReadWithTheirOwnText) {
    fixtures::TempDir dir;
    const std::string bad = undecodable(dir, "k");
    ASSERT_FALSE(bad.empty());
    for (const bool destroyInstalled : {false, true}) {
        SCOPED_TRACE(destroyInstalled ? "installed manager gone" : "earlier manager gone");
        Opened first = openPlain(bad);
        Opened second = openPlain(bad);
        ASSERT_EQ(first.status, Status::Ok);
        ASSERT_EQ(second.status, Status::Ok);
        Opened& gone = destroyInstalled ? second : first;
        Opened& kept = destroyInstalled ? first : second;
        gone = Opened();

        PXIBandBuffer buffer(*kept.reader->pixelProps(), 32, 32);
        EXPECT_EQ(kept.reader->read(PXISceneRect(0, 0, 32, 32, 1.0), buffer), Status::JP2KitError);
        if (destroyInstalled)
            continue;
        const std::string firstText = kept.manager->errorHandler()->text();
        EXPECT_FALSE(firstText.empty());
        EXPECT_EQ(kept.reader->read(PXISceneRect(0, 0, 16, 16, 0.5), buffer), Status::JP2KitError);
        EXPECT_EQ(kept.manager->errorHandler()->text(), firstText);
    }
}

} // namespace
} // namespace Parvix
