#include "WX2Decode.h"
#include "WX2Streaming.h"

#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "testenc/LockEncoder.h"
#include "wavix/lock/KeyProvider.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Parvix::test {
namespace {

using fixtures::Bytes;
using testserver::WX2Fault;
using testserver::WX2TestServer;

void expectSameScene(WX2ImageReader& streamed, WX2ImageReader& file, const PXISceneRect& scene) {
    for (const int strip : {1, 7, 64}) {
        SCOPED_TRACE(strip);
        ASSERT_EQ(streamed.setStripHeight(strip), Status::Ok);
        ASSERT_EQ(file.setStripHeight(strip), Status::Ok);
        const WX2Pixels got = readScene(streamed, scene);
        const WX2Pixels want = readScene(file, scene);
        ASSERT_EQ(got.status, Status::Ok);
        ASSERT_EQ(want.status, Status::Ok);
        EXPECT_TRUE(got.samples == want.samples);
    }
}

class WX2letDownload : public ::testing::TestWithParam<ImageCase> {};

// Each scene is fetched to best quality and then decodes as the file does: a window first, so
// that one missing code block of what it needs shows.
TEST_P(WX2letDownload, BestQualityEqualsTheFileAtEveryLevelAndWindow) {
    const ImageCase c = GetParam();
    const Fixture f = makeFixture(c);
    WX2TestServer server({f.served});
    DirectConnection connection(server);
    StageRef<WX2letImageReader> streamed = openStreamed(server);
    ASSERT_EQ(streamed->setPassword(kPassword), Status::Ok);
    StageRef<WX2ImageReader> file = openFile(f.file);
    EXPECT_EQ(streamed->width(), file->width());
    EXPECT_EQ(streamed->isLocked(), c.locked);

    const double half = magnificationOfLevel(1);
    std::vector<PXISceneRect> scenes = {
        PXISceneRect(c.width / 8, c.height / 5, c.width / 4, c.height / 4, half),
        PXISceneRect(c.width / 3, c.height / 4, c.width / 2, c.height / 3, 1.0)};
    for (int level = c.levels; level >= 0; --level)
        scenes.push_back(wholeAt(*file, level));
    for (const PXISceneRect& scene : scenes) {
        SCOPED_TRACE(::testing::Message()
                     << scene.x() << "," << scene.y() << " " << scene.width() << "x"
                     << scene.height() << " m " << scene.magnification());
        ASSERT_EQ(downloadScene(*streamed, connection, scene), Status::Ok);
        expectSameScene(*streamed, *file, scene);
    }
    bool got = true;
    const int before = connection.downloads;
    EXPECT_EQ(streamed->dataForScene(scenes.back(), connection, got), Status::Ok);
    EXPECT_FALSE(got);
    EXPECT_EQ(connection.downloads, before);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WX2letDownload,
    ::testing::Values(ImageCase{"grey", 1, 2 * 8 * 4 + 1, 8 * 3 + 1, 3, 8, true, false},
                      ImageCase{"rgb_no_dither", 3, 4 * 5 + 1, 4 * 7 + 1, 2, 16, false, false},
                      ImageCase{"cmyk", 4, 2 * 9 + 1, 2 * 6 + 1, 1, 64, true, false},
                      ImageCase{"rgb_locked", 3, 8 * 7 + 1, 8 * 5 + 1, 3, 32, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

const ImageCase kSmall{"small", 3, 41, 33, 2, 8, true, false};
const ImageCase kLocked{"locked", 1, 41, 33, 2, 8, true, true};

// The file the test writer makes of the image with what the cache lacks left out: blocks whose
// header did not arrive without data, code blocks that did not arrive coded as zeros.
Bytes fileOfWhatArrived(const Fixture& f, WX2BlockCache& cache) {
    testenc::WX2EncodeOptions o = f.options;
    const auto& subbands = f.served.layout.subbands;
    for (std::size_t s = 0; s < subbands.size(); ++s) {
        for (std::size_t b = 0; b < subbands[s].blocks.size(); ++b) {
            const auto key = [&](std::int32_t k) {
                return WX2BlockKey{std::uint16_t(s), std::uint16_t(b), k};
            };
            if (cache.findIndex(key(kWX2HeaderCodeBlock)) < 0) {
                o.blocksWithoutData.push_back({int(s), int(b)});
                continue;
            }
            const auto& bands = subbands[s].blocks[b].bands;
            const std::size_t count = bands.empty() ? 0 : bands[0].codeBlocks.size();
            for (std::size_t k = 0; k < count; ++k) {
                if (cache.findIndex(key(std::int32_t(k))) < 0)
                    o.codeBlocksCodedZero.push_back({int(s), int(b), int(k)});
            }
        }
    }
    return testenc::wx2EncodeFile(f.picture, o);
}

// Between rounds the image decodes from what has arrived, as zeros where nothing has: rounds
// for the coarse levels, then a window, then the rest.
TEST(WX2letReader, EachRoundDecodesAsTheFileOfWhatArrived) {
    const Fixture f = makeFixture({"rounds", 3, 41, 33, 2, 8, false, false});
    WX2TestServer server({f.served});
    DirectConnection connection(server);
    StageRef<WX2letImageReader> reader = openStreamed(server);
    const PXISceneRect full = wholeAt(*reader, 0);
    for (const PXISceneRect& scene :
         {wholeAt(*reader, 2), wholeAt(*reader, 1), PXISceneRect(9, 5, 17, 12, 1.0), full}) {
        bool got = false;
        ASSERT_EQ(reader->dataForScene(scene, connection, got), Status::Ok);
        ASSERT_TRUE(got);
        StageRef<WX2ImageReader> file = openFile(fileOfWhatArrived(f, *reader->blockCache()));
        const WX2Pixels streamed = readScene(*reader, full);
        const WX2Pixels want = readScene(*file, full);
        ASSERT_EQ(streamed.status, Status::Ok);
        ASSERT_EQ(want.status, Status::Ok);
        EXPECT_TRUE(streamed.samples == want.samples)
            << "after the scene at " << scene.x() << "," << scene.y() << " m "
            << scene.magnification();
    }
    EXPECT_TRUE(reader->isBestQuality(full));
}

TEST(WX2letReader, ServerFaultsGiveTheirStatusAndStoreNothing) {
    struct Case {
        WX2Fault fault;
        int status;
    };
    const Case cases[] = {
        {WX2Fault::NotFound, Status::Failure},
        {WX2Fault::Truncated, Status::WvxletPackageUnreadable},
        {WX2Fault::BadSignature, Status::WvxletPackageUnreadable},
        {WX2Fault::MissingMark, Status::WvxletPackageUnreadable},
        {WX2Fault::UnknownType, Status::WvxletPackageUnreadable},
        {WX2Fault::ShortSection, Status::WvxletPackageUnreadable},
        {WX2Fault::LengthPastEnd, Status::WvxletPackageUnreadable},
        {WX2Fault::HugePairRange, Status::WvxletPackageUnreadable},
        // Replies that store nothing answer none of the request: taken as answers, the view
        // stayed black for good.
        {WX2Fault::IndexOutsideSchema, Status::WvxletPackageUnreadable},
        {WX2Fault::EmptyReply, Status::WvxletPackageUnreadable},
    };
    const Fixture f = makeFixture(kSmall);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        WX2TestServer server({f.served});
        StageRef<WX2letImageReader> reader = openStreamed(server);
        server.setFault(c.fault);
        DirectConnection connection(server);
        bool got = true;
        EXPECT_EQ(reader->dataForScene(wholeAt(*reader, 0), connection, got), c.status);
        EXPECT_FALSE(got);
        EXPECT_EQ(reader->blockCache()->count(), 0u);
        EXPECT_EQ(connection.downloads, 1);
        auto copy = fixtures::memoryStreamWith({});
        EXPECT_EQ(reader->saveLocalCopy(*copy), Status::Ok);
        EXPECT_EQ(copy->tell(), 0);
    }
}

// What a reader saves as its local copy after the whole image came.
Bytes wholeCopy(WX2TestServer& server) {
    DirectConnection connection(server);
    StageRef<WX2letImageReader> reader = openStreamed(server);
    EXPECT_EQ(downloadScene(*reader, connection, wholeAt(*reader, 0)), Status::Ok);
    auto copy = fixtures::memoryStreamWith({});
    EXPECT_EQ(reader->saveLocalCopy(*copy), Status::Ok);
    return fixtures::contentOf(*copy);
}

// The copy an older build kept from replies that did not decode: `sound` (a whole copy) with each
// code block's bytes those of `other` (a whole copy of another image of the same layout), or,
// without it, every byte after FF A3 turned into FF 00 pairs.
Bytes poisonedCopy(const Bytes& sound, const Bytes* other, std::uint32_t bands) {
    WX2Msg copy(bands);
    WX2Msg donor(bands);
    auto in = fixtures::memoryStreamWith(sound);
    EXPECT_EQ(copy.read(*in), Status::Ok);
    if (other) {
        auto otherIn = fixtures::memoryStreamWith(*other);
        EXPECT_EQ(donor.read(*otherIn), Status::Ok);
        EXPECT_EQ(donor.sections().size(), copy.sections().size());
    }
    for (std::size_t i = 0; i < copy.sections().size(); ++i) {
        if (copy.sections()[i]->sectionType() != kWX2SecRecData)
            continue;
        auto& codeBlock = static_cast<WX2MsgSecRecData&>(*copy.sections()[i]);
        if (other) {
            codeBlock.bands = static_cast<const WX2MsgSecRecData&>(*donor.sections()[i]).bands;
            continue;
        }
        for (auto& bytes : codeBlock.bands)
            for (std::size_t k = 2; k < bytes.size(); ++k)
                bytes[k] = k % 2 == 0 ? 0xFF : 0x00;
    }
    return packageBytes(copy);
}

enum class Poisoned { no, otherImage, garbled };

struct KeptCase {
    std::string name;
    bool emptyBlocks;
    WX2Fault fault;
    Poisoned copy;
};

// A cache keeps only what decodes, whichever way it came. A server whose replies carry another
// image's code blocks, or code blocks that do not decode, under the image's headers, is told as
// a malformed reply and leaves nothing in the cache that fails to decode; a copy kept by an older
// build from such replies is refused. Either way, once the server is
// sound, the image comes whole, equal to its file, and the copy then saved reloads to it. Beside
// them, sound servers and an image whose blocks are really empty (blocks without data, blocks
// and code blocks coding only zeros) come whole at once.
TEST(WX2letReader, ACacheKeepsOnlyWhatDecodes) {
    std::vector<KeptCase> cases;
    for (const auto& [copyName, copy] :
         {std::pair{"", Poisoned::no},
          std::pair{", a copy of another image's code blocks", Poisoned::otherImage},
          std::pair{", a copy of code blocks that do not decode", Poisoned::garbled}})
        for (const auto& [faultName, empty, fault] :
             {std::tuple{"sound", false, WX2Fault::None},
              std::tuple{"another image's code blocks", false, WX2Fault::OtherImageCodeBlocks},
              std::tuple{"code blocks that do not decode", false, WX2Fault::GarbledCodeBlocks},
              std::tuple{"really empty blocks", true, WX2Fault::None}})
            cases.push_back({std::string(faultName) + copyName, empty, fault, copy});
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Tables fitted to each block's symbols, as an image's encoder makes them: under one
        // table for every block, another image's code blocks would decode as well as its own.
        Fixture f = makeFixture(kSmall);
        f.options.fittedTables = true;
        if (c.emptyBlocks) {
            f.options.blocksWithoutData = {{1, 0}, {4, 1}};
            f.options.blocksCodedZero = {{2, 0}};
            f.options.codeBlocksCodedZero = {{3, 0, 0}, {5, 0, 1}};
        }
        f.served = testserver::wx2ServedImage("i", f.picture, f.options);
        f.file = f.served.file;
        auto other = std::make_shared<testserver::WX2ServedImage>(testserver::wx2ServedImage(
            "i", wx2Picture(kSmall.width, kSmall.height, kSmall.bands, 3.0), f.options));
        f.served.other = other;
        WX2TestServer server({f.served});
        DirectConnection connection(server);
        StageRef<WX2letImageReader> reader = openStreamed(server);
        if (c.copy != Poisoned::no) {
            WX2TestServer otherServer({*other});
            const Bytes otherCopy = wholeCopy(otherServer);
            const Bytes copy = poisonedCopy(wholeCopy(server),
                                            c.copy == Poisoned::otherImage ? &otherCopy : nullptr,
                                            std::uint32_t(kSmall.bands));
            // Refused whole: it holds blocks that do not decode.
            auto in = fixtures::memoryStreamWith(copy);
            EXPECT_EQ(reader->loadLocalCopy(*in), Status::WvxletPackageUnreadable);
            EXPECT_EQ(reader->blockCache()->count(), 0u);
        }
        const PXISceneRect full = wholeAt(*reader, 0);
        server.setFault(c.fault);
        EXPECT_EQ(downloadScene(*reader, connection, full),
                  c.fault == WX2Fault::None ? Status::Ok : Status::WvxletPackageUnreadable);
        EXPECT_EQ(readScene(*reader, full).status, Status::Ok);

        server.setFault(WX2Fault::None);
        ASSERT_EQ(downloadScene(*reader, connection, full), Status::Ok);
        StageRef<WX2ImageReader> file = openFile(f.file);
        const WX2Pixels want = readScene(*file, full);
        const WX2Pixels got = readScene(*reader, full);
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_TRUE(got.samples == want.samples);

        auto saved = fixtures::memoryStreamWith({});
        ASSERT_EQ(reader->saveLocalCopy(*saved), Status::Ok);
        auto in = fixtures::memoryStreamWith(fixtures::contentOf(*saved));
        StageRef<WX2letImageReader> fresh = openStreamed(server);
        ASSERT_EQ(fresh->loadLocalCopy(*in), Status::Ok);
        EXPECT_TRUE(fresh->isBestQuality(full));
        EXPECT_EQ(fresh->blockCache()->count(), reader->blockCache()->count());
        const WX2Pixels reloaded = readScene(*fresh, full);
        ASSERT_EQ(reloaded.status, Status::Ok);
        EXPECT_TRUE(reloaded.samples == want.samples);
    }
}

TEST(WX2letReader, ASchemaThatDoesNotReadFailsTheOpen) {
    const Fixture f = makeFixture(kSmall);
    for (const WX2Fault fault : {WX2Fault::BadSignature, WX2Fault::ShortSection}) {
        WX2TestServer server({f.served});
        server.setFault(fault, true);
        DirectConnection connection(server);
        std::unique_ptr<PXIOStreamInf> schema;
        ASSERT_EQ(connection.requestSchema(schema), Status::Ok);
        StageRef<WX2letImageReader> reader = WX2letImageReader::create();
        EXPECT_EQ(reader->open(nullptr, *schema, nullptr, 1, 3), Status::WavixDatabaseException);
    }
}

// Every exchange is one GET of the server URL with cat, img, txn and oif in this order.
TEST(WX2letReader, EachExchangeIsOneRequestOfTheServerUrl) {
    const Fixture f = makeFixture(kSmall);
    WX2TestServer server({f.served});
    StageRef<WX2letImageReader> reader = openStreamed(server);
    DirectConnection connection(server);
    bool got = false;
    ASSERT_EQ(reader->dataForScene(wholeAt(*reader, 2), connection, got), Status::Ok);
    EXPECT_TRUE(got);
    const auto log = server.exchanges();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, "schema");
    EXPECT_EQ(log[1].kind, "transaction");
    EXPECT_EQ(log[1].target.rfind("/getimage?cat=c&img=i&txn=", 0), 0u);
    EXPECT_NE(log[1].target.find("&oif=wvxlet"), std::string::npos);
}

TEST(WX2letReader, ARequestPastTheMaximumSizeIsFetchedCoarserOrNotAtAll) {
    const Fixture f = makeFixture(kSmall);
    WX2TestServer server({f.served});
    StageRef<WX2letImageReader> reader = openStreamed(server);
    DirectConnection connection(server);
    const PXISceneRect full = wholeAt(*reader, 0);
    bool got = false;
    ASSERT_EQ(reader->setMaxRequestSize(21), Status::Ok);
    EXPECT_EQ(reader->dataForScene(full, connection, got), Status::Failure);
    EXPECT_EQ(connection.downloads, 0);
    // Room for the coarsest level's request only.
    ASSERT_EQ(reader->setMaxRequestSize(80), Status::Ok);
    ASSERT_EQ(reader->dataForScene(full, connection, got), Status::Ok);
    EXPECT_TRUE(got);
    EXPECT_TRUE(reader->isBestQuality(wholeAt(*reader, 2)));
    EXPECT_FALSE(reader->isBestQuality(full));
}

// The largest request the server was sent since its first `skipped` exchanges.
std::uint64_t largestRequest(const WX2TestServer& server, std::size_t skipped = 0) {
    std::uint64_t largest = 0;
    const auto log = server.exchanges();
    for (std::size_t i = skipped; i < log.size(); ++i)
        largest = std::max(largest, log[i].requestBytes);
    return largest;
}

// What a scene lacks beyond one request of the maximum size (a list of headers or code blocks
// longer than the request holds among them) comes over several, each shorter than the maximum.
TEST(WX2letReader, AViewLackingMoreThanOneRequestHoldsComesOverSeveral) {
    const Fixture f = makeFixture(kSmall);
    StageRef<WX2ImageReader> file = openFile(f.file);
    for (const std::int32_t size : {41, 64, 100, 768}) {
        SCOPED_TRACE(size);
        WX2TestServer server({f.served});
        DirectConnection connection(server);
        StageRef<WX2letImageReader> reader = openStreamed(server);
        ASSERT_EQ(reader->setMaxRequestSize(size), Status::Ok);
        const PXISceneRect full = wholeAt(*reader, 0);
        ASSERT_EQ(downloadScene(*reader, connection, full), Status::Ok);
        EXPECT_LT(largestRequest(server), std::uint64_t(size));
        for (int level = 0; level <= kSmall.levels; ++level) {
            SCOPED_TRACE(level);
            const WX2Pixels got = readScene(*reader, wholeAt(*reader, level));
            const WX2Pixels want = readScene(*file, wholeAt(*file, level));
            ASSERT_EQ(got.status, Status::Ok);
            EXPECT_TRUE(got.samples == want.samples);
        }
    }
}

// Room for a block's headers but not for one of its code blocks (with the section naming its
// subband): the coarser levels, already held, must not pass for the scene being complete.
TEST(WX2letReader, ADownloadThatCannotGoOnFailsInsteadOfEndingIncomplete) {
    const Fixture f = makeFixture(kSmall);
    WX2TestServer server({f.served});
    DirectConnection connection(server);
    StageRef<WX2letImageReader> reader = openStreamed(server);
    ASSERT_EQ(downloadScene(*reader, connection, wholeAt(*reader, 1)), Status::Ok);
    ASSERT_EQ(reader->setMaxRequestSize(32), Status::Ok);
    const std::size_t before = server.exchanges().size();
    const PXISceneRect full = wholeAt(*reader, 0);
    EXPECT_EQ(downloadScene(*reader, connection, full), Status::Failure);
    EXPECT_FALSE(reader->isBestQuality(full));
    EXPECT_GT(server.exchanges().size(), before);
    EXPECT_LT(largestRequest(server, before), 32u);
}

// A locked image stores nothing before its password is known: its replies could not be
// deciphered.
TEST(WX2letReader, NothingIsFetchedOrLoadedBeforeThePassword) {
    const Fixture f = makeFixture(kLocked);
    WX2TestServer server({f.served});
    StageRef<WX2letImageReader> reader = openStreamed(server);
    DirectConnection connection(server);
    bool got = false;
    EXPECT_EQ(reader->dataForScene(wholeAt(*reader, 0), connection, got), Status::LockNoProvider);
    EXPECT_EQ(connection.downloads, 0);

    StageRef<WX2letImageReader> donor = openStreamed(server);
    ASSERT_EQ(donor->setPassword(kPassword), Status::Ok);
    ASSERT_EQ(downloadScene(*donor, connection, wholeAt(*donor, 0)), Status::Ok);
    auto copy = fixtures::memoryStreamWith({});
    ASSERT_EQ(donor->saveLocalCopy(*copy), Status::Ok);
    ASSERT_EQ(copy->seek(0, PXSeekBegin), Status::Ok);
    EXPECT_EQ(reader->loadLocalCopy(*copy), Status::LockNoProvider);
    EXPECT_EQ(reader->blockCache()->count(), 0u);
}

// A copy saved after a partial and after a full download reloads in a fresh reader, with no
// server, to the same pixels.
TEST(WX2letReader, LocalCopiesReloadToTheSamePixels) {
    for (const ImageCase& c : {kSmall, kLocked}) {
        SCOPED_TRACE(c.name);
        const Fixture f = makeFixture(c);
        WX2TestServer server({f.served});
        DirectConnection connection(server);
        StageRef<WX2letImageReader> reader = openStreamed(server);
        ASSERT_EQ(reader->setPassword(kPassword), Status::Ok);
        const PXISceneRect window(5, 4, 20, 16, 1.0);
        for (const PXISceneRect& scene : {window, wholeAt(*reader, 0)}) {
            ASSERT_EQ(downloadScene(*reader, connection, scene), Status::Ok);
            auto copy = fixtures::memoryStreamWith({});
            ASSERT_EQ(reader->saveLocalCopy(*copy), Status::Ok);
            const Bytes bytes = fixtures::contentOf(*copy);
            auto in = fixtures::memoryStreamWith(bytes);

            StageRef<WX2letImageReader> fresh = openStreamed(server);
            ASSERT_EQ(fresh->setPassword(kPassword), Status::Ok);
            ASSERT_EQ(fresh->loadLocalCopy(*in), Status::Ok);
            EXPECT_TRUE(fresh->isBestQuality(scene));
            EXPECT_EQ(fresh->blockCache()->count(), reader->blockCache()->count());
            const WX2Pixels got = readScene(*fresh, wholeAt(*fresh, 0));
            const WX2Pixels want = readScene(*reader, wholeAt(*reader, 0));
            ASSERT_EQ(got.status, Status::Ok);
            EXPECT_TRUE(got.samples == want.samples);
        }
    }
}

TEST(WX2letReader, AFailedLoadEmptiesTheCacheAndANewReaderSavesNothing) {
    const Fixture f = makeFixture(kSmall);
    WX2TestServer server({f.served});
    DirectConnection connection(server);
    StageRef<WX2letImageReader> reader = openStreamed(server);
    auto empty = fixtures::memoryStreamWith({});
    EXPECT_EQ(reader->saveLocalCopy(*empty), Status::Ok);
    EXPECT_EQ(empty->tell(), 0);
    ASSERT_EQ(downloadScene(*reader, connection, wholeAt(*reader, 1)), Status::Ok);
    auto copy = fixtures::memoryStreamWith({});
    ASSERT_EQ(reader->saveLocalCopy(*copy), Status::Ok);
    Bytes cut = fixtures::contentOf(*copy);
    cut.resize(cut.size() / 2);
    auto in = fixtures::memoryStreamWith(cut);
    EXPECT_EQ(reader->loadLocalCopy(*in), Status::WvxletPackageUnreadable);
    EXPECT_EQ(reader->blockCache()->count(), 0u);
    auto after = fixtures::memoryStreamWith({});
    EXPECT_EQ(reader->saveLocalCopy(*after), Status::Ok);
    EXPECT_EQ(after->tell(), 0);
}

} // namespace
} // namespace Parvix::test
