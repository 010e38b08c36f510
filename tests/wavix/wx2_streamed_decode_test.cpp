// A streamed WX2 image decoded strip by strip from a block cache too small for the view: before
// each strip other downloads evict all they can, and then what the strip is first to need
// arrives. The code blocks a strip stops inside, and the headers of the blocks the decode has
// met, must still be there for the strips below, or the decode resumes into other bytes.
#include "WX2Decode.h"
#include "WX2Streaming.h"

#include "image/metadata/PXIMetadataDatabase.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2Subband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace Parvix::test {
namespace {

using KeyTuple = std::tuple<std::uint16_t, std::uint16_t, std::int32_t>;
using KeySet = std::set<KeyTuple>;

WX2BlockKey keyOfTuple(const KeyTuple& t) {
    return {std::get<0>(t), std::get<1>(t), std::get<2>(t)};
}

WX2Rect meetOf(const WX2Rect& a, const WX2Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// What the leaves of a strip's tree read: for every block meeting a leaf its header, and the
// code blocks meeting the leaf.
KeySet keysOfStrip(WX2WvxletDBInfo& db, const WX2Rect& strip) {
    KeySet keys;
    const auto tree =
        buildSubbandTree({db.width(), db.height(), db.levels(), db.bands()}, strip, 0);
    for (WX2Subband* leaf = firstLeaf(*tree); leaf; leaf = nextLeaf(*leaf)) {
        WX2WvxletSubbandInfo* info = db.streamedSubband(std::size_t(leaf->leafNumber));
        if (!info || leaf->regionEmpty())
            continue;
        const auto [cw, ch] = info->codeBlockSize();
        const auto subband = std::uint16_t(info->number());
        for (std::uint32_t j = 0; j < info->blockCount(); ++j) {
            const WX2Rect& block = info->blockRect(j);
            const WX2Rect r = meetOf(block, leaf->region);
            if (r.x1 < r.x0 || r.y1 < r.y0)
                continue;
            keys.insert({subband, std::uint16_t(j), kWX2HeaderCodeBlock});
            const std::int64_t across = (block.width() + cw - 1) / cw;
            for (std::int64_t row = (r.y0 - block.y0) / ch; row <= (r.y1 - block.y0) / ch; ++row)
                for (std::int64_t col = (r.x0 - block.x0) / cw; col <= (r.x1 - block.x0) / cw;
                     ++col)
                    keys.insert({subband, std::uint16_t(j), std::int32_t(row * across + col)});
        }
    }
    return keys;
}

std::size_t codeBlocksIn(const KeySet& keys) {
    return std::size_t(std::count_if(keys.begin(), keys.end(), [](const KeyTuple& k) {
        return std::get<2>(k) != kWX2HeaderCodeBlock;
    }));
}

// Another download: `count` entries of a subband no image has, each evicting what it can.
void fillWithOthers(WX2BlockCache& cache, std::uint32_t count, std::int32_t round) {
    for (std::uint32_t n = 0; n < count; ++n)
        (void)cache.insert({0xFFFF, std::uint16_t(n), round},
                           std::make_shared<WX2BlockHeaderValue>(), true);
}

// The image served, all of it downloaded into an ample cache, and the schema to open the same
// image over another cache.
struct ServedImage {
    explicit ServedImage(const ImageCase& image)
        : fixture(makeFixture(image)), server({fixture.served}), connection(server),
          ample(openStreamed(server)) {
        EXPECT_EQ(downloadScene(*ample, connection, wholeAt(*ample, 0)), Status::Ok);
        std::unique_ptr<PXIOStreamInf> stream;
        EXPECT_EQ(connection.requestSchema(stream), Status::Ok);
        EXPECT_EQ(stream->seek(0, PXSeekBegin), Status::Ok);
        EXPECT_EQ(schema.read(*stream), Status::Ok);
    }
    std::shared_ptr<WX2WvxletDBInfo> databaseOver(WX2BlockCache& cache) {
        auto db = std::make_shared<WX2WvxletDBInfo>(cache, metadata);
        EXPECT_EQ(db->loadSchema(schema), Status::Ok);
        return db;
    }
    // Copies from the ample cache: it lacks only what the server does not have (code blocks of
    // blocks without data).
    void copyInto(WX2BlockCache& cache, const KeySet& keys) {
        for (const KeyTuple& k : keys) {
            if (auto value = ample->blockCache()->find(keyOfTuple(k))) {
                EXPECT_TRUE(cache.insert(keyOfTuple(k), std::move(value), true));
            }
        }
    }
    static WX2Rect viewOf(const WX2DBInfo& db) { return {0, 0, db.width() - 1, db.height() - 1}; }

    Fixture fixture;
    testserver::WX2TestServer server;
    DirectConnection connection;
    StageRef<WX2letImageReader> ample;
    WX2Msg schema;
    PXIMetadataDatabase metadata;
};

// How many of the keys another download, as large as the cache, leaves there: those pinned.
std::size_t heldThroughADownload(WX2BlockCache& cache, const KeySet& keys) {
    fillWithOthers(cache, cache.capacity(), -2);
    return std::size_t(std::count_if(keys.begin(), keys.end(), [&](const KeyTuple& k) {
        return cache.findIndex(keyOfTuple(k)) >= 0;
    }));
}

struct EvictionCase {
    const char* name;
    ImageCase image;
    int stripHeight;
};

void PrintTo(const EvictionCase& c, std::ostream* os) {
    *os << c.name;
}

class WX2StreamedDecode : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(WX2StreamedDecode, EvictionsBetweenStripsLeaveTheStartedBlocksAndTheFilesPixels) {
    const EvictionCase c = GetParam();
    ServedImage served(c.image);
    WX2BlockCache probeCache(16);
    const auto probe = served.databaseOver(probeCache);
    const WX2Rect view = ServedImage::viewOf(*probe);
    // The keys of each strip that no earlier strip reads.
    std::vector<KeySet> fresh;
    KeySet seen;
    std::size_t widest = 0;
    KeySet previous;
    for (std::int64_t y0 = 0; y0 <= view.y1; y0 += c.stripHeight) {
        const KeySet keys =
            keysOfStrip(*probe, {view.x0, y0, view.x1, std::min(y0 + c.stripHeight - 1, view.y1)});
        KeySet both = keys;
        both.insert(previous.begin(), previous.end());
        widest = std::max(widest, codeBlocksIn(both));
        KeySet added;
        for (const KeyTuple& k : keys)
            if (seen.insert(k).second)
                added.insert(k);
        fresh.push_back(std::move(added));
        previous = keys;
    }
    // Room for the headers of the whole view and the code blocks of two strips, which holds
    // what the decode has pinned and what a strip is first to need, but not the view.
    const std::size_t headers = seen.size() - codeBlocksIn(seen);
    const auto capacity = std::uint32_t(headers + widest);
    ASSERT_LT(capacity, seen.size());

    WX2BlockCache cache(capacity);
    const auto db = served.databaseOver(cache);
    const auto beforeStrip = [&](int strip) {
        fillWithOthers(cache, capacity, strip);
        served.copyInto(cache, fresh[std::size_t(strip)]);
    };
    WX2Decoder decoder(*db);
    const WX2Pixels got = wx2DecodeRect(decoder, *db, view, 0, c.stripHeight, nullptr, beforeStrip);
    const WX2Pixels want = wx2DecodeAll(*wx2Database(served.fixture.file), 0, c.stripHeight);
    ASSERT_EQ(got.status, Status::Ok);
    ASSERT_EQ(want.status, Status::Ok);
    EXPECT_TRUE(got.samples == want.samples);
    EXPECT_GT(wx2Psnr(got.samples, served.fixture.picture.samples), 30.0);
    EXPECT_EQ(heldThroughADownload(cache, seen), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, WX2StreamedDecode,
    ::testing::Values(EvictionCase{"grey_rows_of_1", {"grey", 1, 65, 41, 2, 8, true, false}, 1},
                      EvictionCase{"grey_rows_of_3", {"grey", 1, 65, 41, 2, 8, true, false}, 3},
                      EvictionCase{"rgb_rows_of_7", {"rgb", 3, 41, 53, 3, 8, true, false}, 7},
                      EvictionCase{
                          "rgb_wide_rows_of_5", {"rgb", 3, 97, 33, 1, 16, true, false}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// However a scene stops, what it pinned goes with it: interrupted and ended, or with its decoder
// destroyed in the middle.
TEST(WX2StreamedDecodeEnd, EveryWayOutOfASceneLetsGoOfItsPins) {
    ServedImage served({"grey", 1, 65, 41, 2, 8, true, false});
    WX2BlockCache probeCache(16);
    const auto probe = served.databaseOver(probeCache);
    const WX2Rect view = ServedImage::viewOf(*probe);
    const KeySet keys = keysOfStrip(*probe, view);
    for (const bool interrupted : {true, false}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "destroyed");
        WX2BlockCache cache(std::uint32_t(keys.size()));
        served.copyInto(cache, keys);
        const auto db = served.databaseOver(cache);
        StopAt interrupt(60);
        auto decoder = std::make_unique<WX2Decoder>(*db);
        ASSERT_EQ(decoder->setScene(view, 0, 3, interrupted ? &interrupt : nullptr), Status::Ok);
        PXIBandBuffer buffer(PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8),
                             std::uint32_t(view.width()), 3);
        int status = Status::Ok;
        for (int strip = 0; strip < 4 && status == Status::Ok; ++strip)
            status = decoder->decodeStrip(buffer);
        EXPECT_EQ(status, interrupted ? Status::WX2Interrupted : Status::Ok);
        EXPECT_GT(decoder->resumeEntries(), 0u);
        EXPECT_GT(heldThroughADownload(cache, keys), 0u);
        if (interrupted)
            EXPECT_EQ(decoder->endScene(), Status::Ok);
        else
            decoder.reset();
        EXPECT_EQ(heldThroughADownload(cache, keys), 0u);
    }
}

} // namespace
} // namespace Parvix::test
