#pragma once

// An image served by the test server and opened as the streaming client opens it, beside the
// same container read as a file: the reference every streamed decode must equal.
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/download/SimpleDownloader.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/StreamBytes.h"
#include "support/server/PXIImageServerConnection.h"
#include "support/url/PXUrl.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/LockEncoder.h"
#include "testenc/SourceImages.h"
#include "testserver/TestServer.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/lock/WavixImageReaderInterface.h"
#include "wavix/net/WX3NetSimpleContainer.h"
#include "wavix/reader/WX3letSingleImageReader.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Parvix::streamtest {

using fixtures::Bytes;

// The transport of the tests: every exchange is fetched afresh, so that a request repeated after
// a served fault reaches the server again instead of the cached faulty reply.
class Connection : public PXIImageServerConnection {
public:
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        SimpleDownloader downloader;
        const int status = downloader.openStream(url, reply);
        (void)downloader.removeFromCache(url);
        return status;
    }
};

inline testenc::EncodeOptions options(int levels, std::uint16_t subblock) {
    testenc::EncodeOptions o;
    o.levels = levels;
    o.subblock = subblock;
    return o;
}

inline void lockWithPassword(testenc::EncodeOptions& o, const char* password) {
    o.lock = testenc::LockRecipe{
        1, 0, 0, {}, {testenc::LockKey{1, testenc::seededBytes(3, 24), password}}, false};
    o.keyIndexWidth = 1;
}

inline testenc::ContainerImage encoded(std::uint32_t width, std::uint32_t height, std::size_t bands,
                                       const testenc::EncodeOptions& o, std::uint32_t seed = 7) {
    const std::int32_t hi = o.sampleCode == 7 ? 65535 : 255;
    const testenc::SourceImage source = testenc::generatedImage(width, height, bands, seed, 0, hi);
    return {testenc::encodeImage(source, o), std::nullopt, std::nullopt};
}

// Pixels of a scene, band after band, as the stage wrote them; status when the read failed.
struct Pixels {
    int status = Status::Ok;
    std::vector<Bytes> bands;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

inline Pixels readScene(PXIImageStage& stage, const PXISceneRect& scene, int stripHeight) {
    Pixels out;
    (void)stage.setStripHeight(stripHeight);
    const PXIPixel& pixel = *stage.pixelProps();
    PXIBandBuffer buffer(pixel, std::uint32_t(scene.numColumns()), std::uint32_t(scene.numRows()));
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        std::memset(buffer.bandData(b), 0xA5,
                    std::size_t(buffer.rowStride()) * buffer.height() * buffer.sampleBytes(b));
    out.status = stage.read(scene, buffer);
    if (out.status != Status::Ok)
        return out;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b) {
        Bytes band;
        const std::size_t row = std::size_t(buffer.width()) * buffer.sampleBytes(b);
        for (std::uint32_t y = 0; y < buffer.height(); ++y)
            band.insert(band.end(), buffer.rowData(b, y), buffer.rowData(b, y) + row);
        out.bands.push_back(std::move(band));
    }
    return out;
}

// The whole image at a level.
inline PXISceneRect wholeAt(const PXIImageStage& stage, int level) {
    std::uint32_t w = 0, h = 0;
    const double m = std::ldexp(1.0, -level);
    EXPECT_EQ(stage.dimensionsAtMagnification(m, w, h), Status::Ok);
    return PXISceneRect(0, 0, w, h, m);
}

// Only the password part of a reader: the key scope a file image's lock is bound to.
struct PasswordScope : WavixImageReaderInterface {
    int resolutionLevels() const override { return 0; }
    bool isLocked() const override { return true; }
};

// The container file read as a file: the reference decoder of one of its images.
struct FileImage {
    std::unique_ptr<PXIODynamicMemStream> stream;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> image;
    std::unique_ptr<WX3FileSimplePlaneSource> planes;
    WX3FileSimpleDecoderTool tool;
    PasswordScope keys;

    FileImage(const Bytes& file, std::uint32_t id, const char* password = nullptr)
        : stream(fixtures::memoryStreamWith(file)) {
        container = std::make_unique<WX3FileSimpleContainer>(*stream, true);
        EXPECT_EQ(container->open(), Status::Ok);
        image = std::make_unique<WX3FileSimpleImageSource>(*container, id);
        EXPECT_EQ(image->open(), Status::Ok);
        planes = std::make_unique<WX3FileSimplePlaneSource>(*image, kWX3MemoryModelFull);
        EXPECT_EQ(planes->open(), Status::Ok);
        if (password != nullptr && planes->security() != nullptr) {
            EXPECT_EQ(keys.setPassword(password), Status::Ok);
            planes->security()->lock()->bindScope(keys.keyScope());
        }
        EXPECT_EQ(tool.attach(*planes), Status::Ok);
    }
};

// A served container, its schema opened as a net container, and readers of its images.
struct Served {
    fixtures::HttpTestEnvironment environment;
    testserver::TestServer server;
    fixtures::LoopbackHttpServer http;
    Connection connection;
    std::unique_ptr<PXIOStreamInf> schema;
    std::unique_ptr<WX3NetSimpleContainer> container;

    Served(std::vector<testenc::ContainerImage> images, testserver::ServerOptions options = {})
        : server(std::move(images), options) {
        server.attach(http, "/getimage");
        EXPECT_EQ(connection.setServerUrl(PXUrl(http.url("/getimage?cat=c"))), Status::Ok);
        EXPECT_EQ(connection.requestSchema(schema), Status::Ok);
        if (!schema)
            return;
        container = std::make_unique<WX3NetSimpleContainer>(*schema);
        EXPECT_EQ(container->open(), Status::Ok);
    }

    // The reader of the image's type, as the stage manager makes it.
    StageRef<WX3letSingleImageReader>
    reader(std::uint32_t id, std::uint64_t entries = WX3letSingleImageReader::kCacheEntries) {
        // Thrown rather than returned: every caller goes on to use the reader, and the test
        // framework turns the exception into this test's failure where a null reader would crash
        // the whole program.
        if (!container)
            throw std::runtime_error("the served container did not open");
        WX3ImageDesc image;
        EXPECT_EQ(container->findImage(id, image), Status::Ok);
        StageRef<WX3letSingleImageReader> out;
        if (image.imageType == WX3ImageTypeWX4)
            out.assign(WX4letSingleImageReader::create().get());
        else
            out = WX3letSingleImageReader::create();
        if (!out)
            throw std::runtime_error("no reader was made");
        EXPECT_EQ(out->init(nullptr, *container, id, nullptr, 1, 3, entries,
                            WX3letSingleImageReader::kHashBuckets),
                  Status::Ok);
        return out;
    }
};

// Downloads until an exchange stores nothing; the number of exchanges that stored, or -1 when
// one failed or the download did not end.
inline int downloadAll(WX3letSingleImageReader& reader, PXIServerConnection& connection,
                       const PXISceneRect& scene, int limit = 64) {
    for (int round = 0; round < limit; ++round) {
        bool gotData = false;
        const int status = reader.dataForScene(scene, connection, gotData);
        EXPECT_EQ(status, Status::Ok);
        if (status != Status::Ok)
            return -1;
        if (!gotData)
            return round;
    }
    ADD_FAILURE() << "the download did not end";
    return -1;
}

} // namespace Parvix::streamtest
