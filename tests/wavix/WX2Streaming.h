/*
 * Helpers for streamed-image tests. makeFixture builds one coded stream from an ImageCase and
 * exposes it twice: served by a WX2TestServer with metadata items, and as a file whose classical
 * metadata states the same records. openStreamed fetches the schema through a DirectConnection,
 * which answers requests straight from the server in memory, and opens a WX2letImageReader on it.
 * openFile opens the file copy with kPassword. downloadScene then repeats dataForScene until the
 * streamed reader reports best quality, so the two readers can be compared.
 */
#pragma once

#include "WX2Decode.h"

#include "core/PXStatus.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/StreamBytes.h"
#include "support/server/PXIImageServerConnection.h"
#include "support/url/PXUrl.h"
#include "testenc/LockEncoder.h"
#include "testserver/WX2TestServer.h"
#include "wavix/lock/KeyProvider.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2letImageReader.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix::test {

// The image server's carrier without a socket: each request goes straight to the test server,
// with what HTTP would do to its reply (a refusal fails, a truncated body arrives cut).
class DirectConnection : public PXIImageServerConnection {
public:
    // The URL names catalogue c and image i, the name makeFixture serves under. A failed
    // expectation here is recorded but construction continues.
    explicit DirectConnection(testserver::WX2TestServer& server) : m_server(server) {
        EXPECT_EQ(setServerUrl(PXUrl("http://127.0.0.1/getimage?cat=c&img=i")), Status::Ok);
    }
    int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) override {
        // Every request is counted, refused ones included, so tests can check how many round trips
        // a read cost.
        ++downloads;
        auto answer = m_server.answer("/" + url.pathAndQuery(false));
        // Any answer other than 200 fails with Status::Failure and leaves reply unset.
        if (answer.status != 200)
            return Status::Failure;
        // When the server asks for truncation, the body is cut to that many bytes, imitating a
        // transfer that ended early.
        if (answer.truncateAfter)
            answer.body.resize(*answer.truncateAfter);
        reply = fixtures::memoryStreamWith(fixtures::Bytes(answer.body.begin(), answer.body.end()));
        return Status::Ok;
    }
    int downloads = 0;

private:
    testserver::WX2TestServer& m_server;
};

// A package of these sections, as bytes.
inline fixtures::Bytes packageBytes(const WX2Msg& package) {
    auto out = fixtures::memoryStreamWith({});
    EXPECT_TRUE(package.write(*out, std::uint32_t(-1)));
    return fixtures::contentOf(*out);
}

// A reader opened on the server's schema of image "i".
inline StageRef<WX2letImageReader> openStreamed(testserver::WX2TestServer& server,
                                                std::uint32_t cacheEntries = 10000) {
    // The connection lives only for this function. The reader is opened without one, so later data
    // must arrive through the connection passed to dataForScene.
    DirectConnection connection(server);
    std::unique_ptr<PXIOStreamInf> schema;
    EXPECT_EQ(connection.requestSchema(schema), Status::Ok);
    StageRef<WX2letImageReader> reader = WX2letImageReader::create();
    // Without a schema the unopened reader is returned, leaving the earlier expectation to report
    // the failure.
    if (!schema)
        return reader;
    // The stream is rewound so open reads the schema from its first byte.
    EXPECT_EQ(schema->seek(0, PXSeekBegin), Status::Ok);
    EXPECT_EQ(reader->open(nullptr, *schema, nullptr, 1, 3, cacheEntries), Status::Ok);
    return reader;
}

// The same password locks every locked fixture and unlocks openFile's reader.
inline constexpr const char* kPassword = "streamed garden";

struct ImageCase {
    const char* name;
    int bands;
    int width;
    int height;
    int levels;
    int codeBlock;
    bool dither;
    bool locked;
};

// A served image and the same stream as a file, with the metadata that says what the schema
// says (no dither, the lock).
struct Fixture {
    testserver::WX2ServedImage served;
    fixtures::Bytes file;
    testenc::WX2Picture picture;
    testenc::WX2EncodeOptions options;
};

inline Fixture makeFixture(const ImageCase& c) {
    testenc::WX2EncodeOptions o;
    o.levels = c.levels;
    o.step = 1.0f;
    // For example, codeBlock 16 gives 35×21 blocks and 16×8 code blocks, so blocks are not whole
    // multiples of code blocks.
    o.blockWidth = 2 * c.codeBlock + 3;
    o.blockHeight = c.codeBlock + 5;
    o.codeBlockWidth = c.codeBlock;
    o.codeBlockHeight = c.codeBlock / 2;
    o.dither = c.dither;
    // items become the served metadata and classical becomes the file's metadata; each record is
    // added to both, so schema and file agree.
    std::vector<testserver::WX2MetadataItem> items;
    fixtures::ClassicalMetadataWriter classical;
    classical.header();
    if (!c.dither) {
        items.push_back({"IMAGE::NO_DITHER", {1}, false});
        classical.record<std::uint8_t>("IMAGE::NO_DITHER", fixtures::ClassicalMetadataWriter::UInt8,
                                       {1});
    }
    if (c.locked) {
        // Seed 5 gives a different image key from lockWX2's seed 11.
        const testenc::Bytes imageKey = testenc::seededBytes(5, 16);
        const testenc::ImageKeyFixture key =
            testenc::imageKeyFixture(testenc::passwordKeyText(kPassword), imageKey);
        o.tableKey = imageKey;
        items.push_back({"IMAGE::FILE_IS_LOCKED", {std::uint8_t(KeyProviderPassword)}, false});
        items.push_back({"IMAGE::KEY", key.blob, false});
        items.push_back({"IMAGE::SIGNATURE", key.signature, false});
        classical
            .record<std::uint8_t>("IMAGE::FILE_IS_LOCKED", fixtures::ClassicalMetadataWriter::UInt8,
                                  {std::uint8_t(KeyProviderPassword)})
            .record<std::uint8_t>("IMAGE::KEY", fixtures::ClassicalMetadataWriter::UInt8, key.blob)
            .record<std::uint8_t>("IMAGE::SIGNATURE", fixtures::ClassicalMetadataWriter::UInt8,
                                  key.signature);
    }
    // File metadata is written only when at least one record was added; otherwise o.metadata keeps
    // its default and classical is never ended.
    if (!items.empty())
        o.metadata = classical.end().bytes();
    const auto picture = wx2Picture(c.width, c.height, c.bands);
    // The file is the served image's own file bytes, so the file and the stream are one encoding.
    Fixture f{testserver::wx2ServedImage("i", picture, o, items), {}, picture, o};
    f.file = f.served.file;
    return f;
}

inline StageRef<WX2ImageReader> openFile(const fixtures::Bytes& file) {
    StageRef<WX2ImageReader> reader = WX2ImageReader::create();
    EXPECT_EQ(reader->open(nullptr, fixtures::memoryStreamWith(file), true, nullptr, 1, 1),
              Status::Ok);
    // The password is set and expected to succeed even for unlocked cases.
    EXPECT_EQ(reader->setPassword(kPassword), Status::Ok);
    return reader;
}

// Rounds of dataForScene until the scene is at best quality: the status that ended them, and
// Status::WvxletNothingMissing for a round that stored nothing while the scene still lacks data
// (a download that would end incomplete).
inline int downloadScene(WX2letImageReader& reader, PXIServerConnection& connection,
                         const PXISceneRect& scene) {
    // The 1000-round cap ends with Failure, so a reader that keeps storing data without reaching
    // best quality cannot loop forever.
    for (int round = 0; round < 1000; ++round) {
        if (reader.isBestQuality(scene))
            return Status::Ok;
        bool got = false;
        // Any non-zero status from dataForScene ends the rounds and is returned unchanged.
        if (const int status = reader.dataForScene(scene, connection, got))
            return status;
        if (!got)
            return Status::WvxletNothingMissing;
    }
    return Status::Failure;
}

// Builds the same whole-image scene that readAll builds, but returns the scene instead of reading
// it.
inline PXISceneRect wholeAt(WX2ImageReader& reader, int level) {
    std::uint32_t w = 0, h = 0;
    const double m = magnificationOfLevel(level);
    EXPECT_EQ(reader.dimensionsAtMagnification(m, w, h), Status::Ok);
    return PXISceneRect(0, 0, w, h, m);
}

} // namespace Parvix::test
