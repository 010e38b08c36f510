/*
 * Tests PXIImageServerDelegate and PXIImageletReader against a loopback HTTP server. The server
 * answers its browse page with an XML record and its getimage page with a picture file. On
 * initialize, the delegate fetches the browse page once to learn the image's size, levels, colour
 * space and geo region, and then builds getimage URLs for scenes. The reader uses the same
 * downloader to fetch a picture for each scene read, keeps it in the cache only while that scene
 * is read, and decodes it with a reader chosen by format code. Locale fixtures run the request and
 * geo checks again under a decimal-comma locale and a Turkish locale, and parameterised suites go
 * through colour spaces and damaged records.
 */
#include "core/PXStatus.h"
#include "formats/imagelet/PXIImageServerDelegate.h"
#include "formats/imagelet/PXIImageletReader.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/TurkishLocale.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::GdalFiles;
using fixtures::GdalPicture;
using fixtures::LoopbackHttpServer;

// Reads the whole file in binary; a file that cannot be opened gives an empty string, because the
// iterator over a failed stream starts at its end.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The attributes are pasted in as they are, so callers write their own quotes; the record always
// names catalogue c1 and holds exactly one Image element.
std::string imageRecord(const std::string& attributes) {
    return "<?xml version=\"1.0\"?>\n<Browse><Catalog name=\"c1\"/><Image " + attributes +
           "/></Browse>\n";
}

// A loopback image server: its browse page answers a record, its getimage page a picture. The
// image URL names catalogue c1 and item i7, as the viewer's page would.
class ImageServer {
public:
    // Starts with a valid 1024 x 1024 record of 3 levels, so tests that never call browse can
    // still open a delegate.
    ImageServer() {
        // As the viewer does at start-up; "srs" needs GDAL's data.
        geoConfigured = fixtures::configureGeoLibraries();
        browse(imageRecord("width=\"1024\" height=\"1024\" numlevels=\"3\""));
    }

    // The delegate fetches the browse page during initialize, so a record must be set before open
    // to take effect.
    void browse(std::string body) {
        server.setReply("/is/browse", {200, std::move(body), "text/xml"});
    }
    // The file's bytes are read once, here, and sent as the reply to every getimage request,
    // labelled as JPEG whatever the file's format.
    void picture(const std::string& path) {
        server.setReply("/is/getimage", {200, fileBytes(path), "image/jpeg"});
    }
    // The URL uses item=i7 and an extra x=1; the delegate is expected to turn item into img and
    // drop x in its base URL.
    PXUrl imageUrl() const { return PXUrl(server.url("/is/getimage?cat=c1&item=i7&x=1")); }
    std::string root() const { return server.url(""); }

    // The ref is replaced by a new delegate even when initialize fails, so callers can still query
    // it after a failed open.
    int open(StageRef<PXIImageServerDelegate>& delegate) {
        delegate = PXIImageServerDelegate::create();
        return delegate->initialize(imageUrl(), downloader);
    }

    // Gives the cacheFiles() listing through which the reader tests see pictures enter and leave
    // the cache.
    fixtures::HttpTestEnvironment environment;
    LoopbackHttpServer server;
    // Shared by the delegate and by any reader built on it, so all requests go to the same
    // loopback server.
    SimpleDownloader downloader;
    bool geoConfigured = false;
};

// The requests of the examples: the base and browse URLs of an image URL with extra parameters,
// and a 256 x 256 scene from column 0 at 1/2 of a 1024-pixel image (centre column 127 of 512).
void checkRequestExamples() {
    ImageServer server;
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), Status::Ok);
    // The base URL keeps cat, renames item to img and drops x=1.
    EXPECT_EQ(delegate->baseUrl().toString(), server.root() + "/is/getimage?cat=c1&img=i7");
    EXPECT_EQ(delegate->browseUrl().toString(), server.root() + "/is/browse?cat=c1&img=i7&page=0");
    // initialize sends exactly one request, the browse page at page=0.
    ASSERT_EQ(server.server.requests().size(), 1u);
    EXPECT_EQ(server.server.requests()[0].target, "/is/browse?cat=c1&img=i7&page=0");

    PXUrl url;
    // At magnification 1/2 the 1024-pixel image is 512 wide, so the level is 1. The centre is
    // origin + (size − 1) / 2 in integers: 0 + 255 / 2 = 127, and 127 / 512 = 0.248046875, printed
    // with 14 decimals whatever the locale.
    ASSERT_EQ(delegate->makeRequest(PXISceneRect(0, 0, 256, 256, 0.5), ImageletFormat::Jpeg, url),
              Status::Ok);
    EXPECT_EQ(url.toString(), server.root() +
                                  "/is/getimage?cat=c1&img=i7&cp=0.24804687500000,0.24804687500000"
                                  "&lev=1&wid=256&hei=256&oif=jpeg&cs=rgb");
    // At magnification 1 the level is 0. The centre is 512 + 99 / 2 = 561 and 256 + 49 / 2 = 280,
    // which over 1024 give 0.5478515625 and 0.2734375.
    ASSERT_EQ(
        delegate->makeRequest(PXISceneRect(512, 256, 100, 50, 1.0), ImageletFormat::Jpeg, url),
        Status::Ok);
    EXPECT_EQ(url.toString(), server.root() +
                                  "/is/getimage?cat=c1&img=i7&cp=0.54785156250000,0.27343750000000"
                                  "&lev=0&wid=100&hei=50&oif=jpeg&cs=rgb");
    // A scene request in PNG is refused with a status of its own.
    EXPECT_EQ(delegate->makeRequest(PXISceneRect(0, 0, 256, 256, 1.0), ImageletFormat::Png, url),
              Status::ImageletFormatUnknown);
}

// georgn read as the server writes it, whatever the user's locale.
void checkGeoRegion() {
    ImageServer server;
    // Without GDAL data and PROJ the srs attribute cannot be resolved, so the check is skipped
    // rather than failed.
    if (!server.geoConfigured)
        GTEST_SKIP() << "GDAL data or PROJ not installed";
    // georgn gives the corners (100.5, 200.25) and (500.5, −199.75) over 400 x 200 pixels: (500.5
    // − 100.5) / 400 = 1.0 across and (−199.75 − 200.25) / 200 = −2.0 down.
    server.browse(imageRecord("width=\"400\" height=\"200\" georgn=\"100.5,200.25,500.5,-199.75\" "
                              "srs=\"EPSG:4326\""));
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), Status::Ok);
    const PXIGeoCoordinates* geo = delegate->geoCoordinates();
    ASSERT_NE(geo, nullptr);
    // A record with a georgn yields coordinates that are not implicit.
    EXPECT_FALSE(delegate->isGeoCoordinatesImplicit());
    EXPECT_DOUBLE_EQ(geo->x(), 100.5);
    EXPECT_DOUBLE_EQ(geo->y(), 200.25);
    EXPECT_DOUBLE_EQ(geo->xResolution(), 1.0);
    EXPECT_DOUBLE_EQ(geo->yResolution(), -2.0);
    EXPECT_DOUBLE_EQ(geo->xRotation(), 0.0);
    ASSERT_NE(geo->wkt(), nullptr);
    EXPECT_NE(std::string(geo->wkt()).find("4326"), std::string::npos);
}

TEST(ImageServerDelegate, RequestsAreTheExamplesExactly) {
    checkRequestExamples();
}

TEST(ImageServerDelegate, GeoRegionGivesCornerAndResolution) {
    checkGeoRegion();
}

// Runs both checks again under a locale whose decimal separator is a comma.
class ImageServerDelegateDecimalComma : public fixtures::DecimalCommaLocaleTest {};

TEST_F(ImageServerDelegateDecimalComma, RequestsKeepTheirDecimalPoint) {
    checkRequestExamples();
}

TEST_F(ImageServerDelegateDecimalComma, GeoRegionReadsWithADecimalPoint) {
    checkGeoRegion();
}

// The default record has no georgn, so the delegate falls back to implicit coordinates.
TEST(ImageServerDelegate, NoRecordTakenWithoutGeoRegionGivesTheDefaultGrid) {
    ImageServer server;
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), Status::Ok);
    EXPECT_TRUE(delegate->isGeoCoordinatesImplicit());
}

// The attributes are appended after an 8 x 8 size. bands, scheme and type are checked only when
// status is Ok.
struct ColorCase {
    const char* attributes;
    int status;
    std::uint16_t bands;
    PXColorScheme scheme;
    PXSampleType type;
};

class ImageServerColorSpaces : public testing::TestWithParam<ColorCase> {};

TEST_P(ImageServerColorSpaces, GiveTheirLayout) {
    ImageServer server;
    server.browse(imageRecord(std::string("width=\"8\" height=\"8\" ") + GetParam().attributes));
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), GetParam().status);
    if (GetParam().status != Status::Ok)
        return;
    EXPECT_EQ(delegate->numBands(), GetParam().bands);
    EXPECT_EQ(delegate->colorScheme(), GetParam().scheme);
    EXPECT_EQ(delegate->sampleType(), GetParam().type);
}

constexpr PXSampleType U8 = PXSampleTypeUInt8;
constexpr PXSampleType U16 = PXSampleTypeUInt16;

// Colour-space names match in any case. With no colorspace the layout is 8-bit RGB, and any
// bitspersample above 8 (9 or 16) gives 16-bit samples. lab reads as RGB. Multispectral gives 1
// grey band for 1, 2 or 65537 samples per pixel and RGB for 3. It is refused for 0, for 65536, and
// when samplesperpixel is absent.
INSTANTIATE_TEST_SUITE_P(
    Records, ImageServerColorSpaces,
    testing::Values(
        ColorCase{"", 0, 3, PXColorSchemeRGB, U8},
        ColorCase{"colorspace=\"RGB\" bitspersample=\"8\"", 0, 3, PXColorSchemeRGB, U8},
        ColorCase{"colorspace=\"cmyk\" bitspersample=\"16\"", 0, 4, PXColorSchemeCMYK, U16},
        ColorCase{"colorspace=\"gs\" bitspersample=\"9\"", 0, 1, PXColorSchemeGray, U16},
        ColorCase{"colorspace=\"GrayScale\"", 0, 1, PXColorSchemeGray, U8},
        ColorCase{"colorspace=\"rgbk\"", 0, 4, PXColorSchemeRGBK, U8},
        ColorCase{"colorspace=\"YIQ\"", 0, 3, PXColorSchemeYIQ, U8},
        ColorCase{"colorspace=\"yiqk\"", 0, 4, PXColorSchemeYIQK, U8},
        ColorCase{"colorspace=\"lab\"", 0, 3, PXColorSchemeRGB, U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"1\"", 0, 1, PXColorSchemeGray,
                  U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"2\"", 0, 1, PXColorSchemeGray,
                  U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"3\"", 0, 3, PXColorSchemeRGB, U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"65537\"", 0, 1, PXColorSchemeGray,
                  U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"0\"", Status::InvalidArgument, 0,
                  0, U8},
        ColorCase{"colorspace=\"multispectral\" samplesperpixel=\"65536\"", Status::InvalidArgument,
                  0, 0, U8},
        ColorCase{"colorspace=\"Multispectral\"", Status::InvalidArgument, 0, 0, U8}));

// A Turkish user's locale folds 'I' to no ASCII letter; colour-space names must match anyway.
using ImageServerTurkishUser = fixtures::TurkishLocaleTest;

// All three cases open, so numBands and colorScheme are checked with no status guard. Each case
// builds its own server so that no record carries over.
TEST_F(ImageServerTurkishUser, ColorSpaceNamesFoldInAsciiCase) {
    const ColorCase cases[] = {
        {"colorspace=\"MULTISPECTRAL\" samplesperpixel=\"1\"", 0, 1, PXColorSchemeGray, U8},
        {"colorspace=\"YIQ\"", 0, 3, PXColorSchemeYIQ, U8},
        {"colorspace=\"Yiqk\"", 0, 4, PXColorSchemeYIQK, U8},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        ImageServer server;
        server.browse(imageRecord(std::string("width=\"8\" height=\"8\" ") + c.attributes));
        StageRef<PXIImageServerDelegate> delegate;
        ASSERT_EQ(server.open(delegate), c.status);
        EXPECT_EQ(delegate->numBands(), c.bands);
        EXPECT_EQ(delegate->colorScheme(), c.scheme);
    }
}

TEST(ImageServerDelegate, NumLevelsGiveTheMagnificationRange) {
    struct Case {
        const char* levels;
        double minimum;
    };
    // The minimum is 2^−(levels − 1): 5 levels give 1/16 and 32 give 2^−31, while 1, 0 and
    // negative counts give 1. The maximum stays 16 in every case.
    for (const Case& c : {Case{"5", 1.0 / 16}, Case{"1", 1.0}, Case{"0", 1.0}, Case{"-3", 1.0},
                          Case{"32", std::ldexp(1.0, -31)}}) {
        ImageServer server;
        server.browse(imageRecord(std::string("width=\"1000\" height=\"600\" numlevels=\"") +
                                  c.levels + "\""));
        StageRef<PXIImageServerDelegate> delegate;
        ASSERT_EQ(server.open(delegate), Status::Ok) << c.levels;
        EXPECT_EQ(delegate->minMagnification(), c.minimum) << c.levels;
        EXPECT_EQ(delegate->maxMagnification(), 16.0) << c.levels;
    }

    ImageServer server;
    server.browse(imageRecord("width=\"1000\" height=\"600\" numlevels=\"5\""));
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), Status::Ok);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // At 1/16, 1000 × 1/16 = 62.5 and 600 × 1/16 = 37.5, both rounded up. At 16 the width is
    // 16000. 1/32 lies below the range and 32 above it.
    ASSERT_EQ(delegate->dimensionsAtMagnification(1.0 / 16, width, height), Status::Ok);
    EXPECT_EQ(width, 63u); // 62.5 rounded up
    EXPECT_EQ(height, 38u);
    ASSERT_EQ(delegate->dimensionsAtMagnification(16, width, height), Status::Ok);
    EXPECT_EQ(width, 16000u);
    EXPECT_EQ(delegate->dimensionsAtMagnification(1.0 / 32, width, height), Status::OutOfRange);
    EXPECT_EQ(delegate->dimensionsAtMagnification(32, width, height), Status::OutOfRange);
}

// name becomes the test's name, so it must be a valid gtest identifier.
struct DamagedCase {
    const char* name;
    std::string body;
    int status;
};

class DamagedBrowseReplies : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBrowseReplies, AnswerTheirStatus) {
    ImageServer server;
    server.browse(GetParam().body);
    StageRef<PXIImageServerDelegate> delegate;
    EXPECT_EQ(server.open(delegate), GetParam().status);
}

std::vector<DamagedCase> damagedCases() {
    const std::string size = "width=\"64\" height=\"64\" ";
    // A record longer than one 1024-byte piece, broken in the second piece.
    std::string longRecord =
        "<Browse><Note text=\"" + std::string(1500, 'x') + "\"/><Image " + size + "/><Bad</Browse>";
    // Every case fails at open. The width 2147483648 is 2^31. Decimal commas in georgn are
    // refused, as are inf, nan and a value that overflows a double. An srs that names a file path
    // gets GeoUserInputInvalid rather than Failure.
    return {
        {"NotXml", "width=64 height=64", Status::Failure},
        {"Empty", "", Status::Failure},
        {"CutOff", imageRecord(size).substr(0, 40), Status::Failure},
        {"BrokenInSecondPiece", longRecord, Status::Failure},
        {"NoImageElement", "<Browse><Picture width=\"64\" height=\"64\"/></Browse>",
         Status::Failure},
        {"NoWidth", imageRecord("height=\"64\""), Status::Failure},
        {"NoHeight", imageRecord("width=\"64\""), Status::Failure},
        {"ZeroWidth", imageRecord("width=\"0\" height=\"64\""), Status::Failure},
        {"NegativeHeight", imageRecord("width=\"64\" height=\"-5\""), Status::Failure},
        {"WidthPast31Bits", imageRecord("width=\"2147483648\" height=\"64\""), Status::Failure},
        {"HeightPast64Bits", imageRecord("width=\"64\" height=\"99999999999999999999\""),
         Status::Failure},
        {"WidthNoNumber", imageRecord("width=\"wide\" height=\"64\""), Status::Failure},
        {"NumLevels33", imageRecord(size + "numlevels=\"33\""), Status::Failure},
        {"GeoThreeNumbers", imageRecord(size + "georgn=\"1,2,3\""), Status::Failure},
        {"GeoSemicolons", imageRecord(size + "georgn=\"1;2;3;4\""), Status::Failure},
        {"GeoDecimalComma", imageRecord(size + "georgn=\"1,5;2,5;3,5;4,5\""), Status::Failure},
        {"GeoInfinity", imageRecord(size + "georgn=\"1,2,inf,4\""), Status::Failure},
        {"GeoNaN", imageRecord(size + "georgn=\"nan,2,3,4\""), Status::Failure},
        {"GeoOverflow", imageRecord(size + "georgn=\"1,2,3,1e999\""), Status::Failure},
        {"SrsAFileName", imageRecord(size + "georgn=\"0,0,64,64\" srs=\"/etc/passwd\""),
         Status::GeoUserInputInvalid},
    };
}

// Names each instance after its case, in place of its index.
INSTANTIATE_TEST_SUITE_P(Records, DamagedBrowseReplies, testing::ValuesIn(damagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImageServerDelegate, MissingBrowsePageAnswersTheDownload) {
    ImageServer server;
    server.server.setReply("/is/browse", {404, "gone", "text/plain"});
    StageRef<PXIImageServerDelegate> delegate;
    // Only a non-Ok status is required, since the status comes from the download of the 404 reply.
    EXPECT_NE(server.open(delegate), Status::Ok);
}

// An imagelet reader over a delegate whose record the test gives and whose pictures the server
// renders with GDAL.
struct ImageletRig {
    // Failures are recorded with EXPECT rather than ASSERT because a constructor cannot return
    // early; the rig is built even when open or initialize fails.
    explicit ImageletRig(const std::string& record) {
        server.browse(record);
        EXPECT_EQ(server.open(delegate), Status::Ok);
        reader = PXIImageletReader::create();
        EXPECT_EQ(reader->initialize(delegate.get(), &server.downloader, ImageletFormat::Jpeg),
                  Status::Ok);
    }
    // GDAL encodes synthetic samples as a JPEG, which the server then sends for every getimage
    // request. The path is returned so that tests can decode the same bytes with GDAL and get the
    // expected samples.
    std::string serve(int width, int height, int bands) {
        GdalPicture picture;
        picture.image = fixtures::syntheticSamples(width, height, bands, GDT_Byte);
        const std::string path = files.make("scene.jpg", "JPEG", picture);
        server.picture(path);
        return path;
    }

    ImageServer server;
    StageRef<PXIImageServerDelegate> delegate;
    StageRef<PXIImageletReader> reader;
    GdalFiles files;
};

TEST(ImageletReader, SceneIsGdalsDecodeOfThePictureServed) {
    ImageletRig rig(imageRecord("width=\"70\" height=\"45\" colorspace=\"rgb\""));
    const std::string path = rig.serve(70, 45, 3);
    // The expected samples come from GDAL's decode of the very bytes that are served, so JPEG loss
    // does not affect the comparison.
    const fixtures::GdalSamples expected = fixtures::gdalRead(path);
    const std::vector<std::string> cachedBefore = rig.server.environment.cacheFiles();

    // Both reads must give the same samples, each after a new request, and each leaves the cache
    // as it found it.
    for (int read = 1; read <= 2; ++read) {
        fixtures::GdalSamples got;
        ASSERT_EQ(fixtures::stageSamples(*rig.reader, 16, got), Status::Ok);
        EXPECT_EQ(got.samples, expected.samples);
        // Every read asks the server again, and its picture leaves the cache when it ends.
        EXPECT_EQ(rig.server.server.requestCount("/is/getimage"), std::size_t(read));
        EXPECT_EQ(rig.server.environment.cacheFiles(), cachedBefore);
    }
    const auto requests = rig.server.server.requests();
    // The last request asks for the whole 70 x 45 image as JPEG in RGB.
    EXPECT_NE(requests.back().target.find("&wid=70&hei=45&oif=jpeg&cs=rgb"), std::string::npos);
}

TEST(ImageletReader, PictureStaysCachedOnlyWhileItsSceneIsRead) {
    ImageletRig rig(imageRecord("width=\"32\" height=\"32\" colorspace=\"gs\""));
    rig.serve(32, 32, 1);
    const std::size_t before = rig.server.environment.cacheFiles().size();
    const PXISceneRect scene(0, 0, 32, 32, 1.0);
    // readBegin fetches the picture and adds exactly one cache file, and readEnd removes it.
    ASSERT_EQ(rig.reader->readBegin(*rig.reader->pixelProps(), scene), Status::Ok);
    EXPECT_EQ(rig.server.environment.cacheFiles().size(), before + 1);
    EXPECT_EQ(rig.reader->readEnd(), Status::Ok);
    EXPECT_EQ(rig.server.environment.cacheFiles().size(), before);
}

TEST(ImageletReader, PictureOfAnotherLayoutIsRefused) {
    struct Case {
        const char* record;
        int pictureBands;
        int status;
    };
    // A picture whose layout differs from the record is refused at read time, and the fetched file
    // leaves the cache even when the read fails.
    for (const Case& c : {
             // A grey picture for an RGB image.
             Case{"width=\"16\" height=\"16\" colorspace=\"rgb\"", 1, Status::BandCountsDiffer},
             // An 8-bit picture for a 16-bit image.
             Case{"width=\"16\" height=\"16\" colorspace=\"gs\" bitspersample=\"16\"", 1,
                  Status::SampleTypesDiffer},
         }) {
        ImageletRig rig(imageRecord(c.record));
        rig.serve(16, 16, c.pictureBands);
        const std::size_t before = rig.server.environment.cacheFiles().size();
        fixtures::GdalSamples got;
        EXPECT_EQ(fixtures::stageSamples(*rig.reader, 16, got), c.status) << c.record;
        EXPECT_EQ(rig.server.environment.cacheFiles().size(), before) << c.record;
    }
}

TEST(ImageletReader, StripWithoutASceneFails) {
    ImageletRig rig(imageRecord("width=\"16\" height=\"16\""));
    PXIBandBuffer buffer(*rig.reader->pixelProps(), 16, 16);
    // decodeStrip without a prior readBegin has no picture to decode and fails.
    EXPECT_EQ(rig.reader->decodeStrip(buffer, PXISceneRect(0, 0, 16, 16, 1.0)), Status::Failure);
}

TEST(ImageletReader, FormatsOtherThanJpegAreNotAskedFor) {
    ImageServer server;
    StageRef<PXIImageServerDelegate> delegate;
    ASSERT_EQ(server.open(delegate), Status::Ok);
    StageRef<PXIImageletReader> reader = PXIImageletReader::create();
    // initialize accepts PNG; the refusal comes only when a scene is fetched, and no request
    // reaches the server.
    ASSERT_EQ(reader->initialize(delegate.get(), &server.downloader, ImageletFormat::Png),
              Status::Ok);
    PXFilePath path;
    EXPECT_EQ(reader->fetchScene(PXISceneRect(0, 0, 16, 16, 1.0), path),
              Status::ImageletFormatUnknown);
    EXPECT_EQ(server.server.requestCount("/is/getimage"), 0u);
}

TEST(ImageletReader, OpenFetchedPicksTheReaderOfTheCode) {
    GdalFiles files;
    GdalPicture picture;
    picture.image = fixtures::syntheticSamples(24, 10, 3, GDT_Byte);
    const std::string png = files.make("a.png", "PNG", picture);
    const std::string tiff = files.make("a.tif", "GTiff", picture);
    const std::string bmp = files.make("a.bmp", "BMP", picture);
    const std::string jpeg = files.make("a.jpg", "JPEG", picture);
    struct Case {
        int code;
        std::string path;
        bool opens;
    };
    // Code 0 opens JPEG, codes 1 and 3 open PNG, 2 opens TIFF and 5 opens BMP. A file that does
    // not match its code fails to open and leaves the reader null.
    for (const Case& c :
         {Case{0, jpeg, true}, Case{1, png, true}, Case{3, png, true}, Case{2, tiff, true},
          Case{5, bmp, true}, Case{0, png, false}, Case{5, tiff, false}}) {
        StageRef<PXIImageReader> reader;
        const int status =
            PXIImageletReader::openFetched(c.code, PXFilePath(c.path.c_str(), PXPathUtf8), reader);
        EXPECT_EQ(status == Status::Ok, c.opens) << c.code << " " << c.path << " " << status;
        EXPECT_EQ(bool(reader), c.opens) << c.code << " " << c.path;
        if (!c.opens)
            continue;
        fixtures::GdalSamples got;
        ASSERT_EQ(fixtures::stageSamples(*reader, 4, got), Status::Ok) << c.code;
        // A reader that opens must give GDAL's decode of the same file.
        EXPECT_EQ(got.samples, fixtures::gdalRead(c.path).samples) << c.code;
    }
    // Codes 4, 6 and −1 are unknown and leave the reader null.
    for (int code : {4, 6, -1}) {
        StageRef<PXIImageReader> reader;
        EXPECT_EQ(PXIImageletReader::openFetched(code, PXFilePath(png.c_str(), PXPathUtf8), reader),
                  Status::ImageletFormatUnknown);
        EXPECT_FALSE(reader);
    }
}

} // namespace
} // namespace Parvix
